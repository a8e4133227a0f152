/*
 * Updates the residual stream x in place, first by attention and then by the feed-forward layers.
 * Each half normalises x into h, widens it into another buffer of the slot's arena, projects back
 * into h and adds h to x. The arena and the rotary tables must already cover `rows`, since nothing
 * here grows them.
 */
#include "encoder/block.h"

#include <cstdio>
#include <string>

#include "core/arena.h"
#include "core/model.h"
#include "kernels/attention.h"
#include "kernels/pointwise.h"
#include "kernels/rope.h"
#include "linear/gemm.h"
#include "weights/store.h"

namespace tavik {

void run_block(int block, int slot, int rows, bool par) {
  Arena& a = AR[slot];
  float *x = a.x.data(), *h = a.h.data(), *qkv = a.qkv.data();
  float *att = a.att.data(), *ff = a.ff.data(), *act = a.act.data();

  // The longest prefix, "b11.", takes five bytes with its terminator.
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "b%d.", block);
  const auto block_name = [&](const std::string& suffix) { return prefix + suffix; };

  struct DytParams {
    const unaligned_float *beta, *gamma;
    float alpha;
  };
  const auto dyt_params = [&](const std::string& layer) {
    // Alpha is a single value, read out here, while beta and gamma stay pointers into the mapped
    // weights.
    return DytParams{tensor(block_name(layer + ".beta")), tensor(block_name(layer + ".gamma")),
                     *tensor(block_name(layer + ".alpha"))};
  };
  const auto norm = [&](const char* layer) {
    const DytParams p = dyt_params(layer);
    dyt(x, h, rows, kDim, p.alpha, p.gamma, p.beta, par);
  };
  const auto norm_heads = [&](const char* layer, int col) {
    const DytParams p = dyt_params(layer);
    dyt_slice(qkv, rows, kQkvDim, col, p.alpha, p.gamma, p.beta, par);
  };
  const auto linear = [&](const char* weight, const float* src, int K, float* dst, int N) {
    gemm(slot, src, block_name(weight).c_str(), rows, N, K, dst, par);
  };

  // x += attention(norm(x))
  norm("pre");
  linear("qkv.w", h, kDim, qkv, kQkvDim);
  // Both query slices share one set of parameters, and both key slices another. The value slice is
  // neither normalised nor rotated.
  for (const int col : {kQ1, kQ2}) norm_heads("qn", col);
  for (const int col : {kK1, kK2}) norm_heads("kn", col);
  for (const int col : {kQ1, kK1, kQ2, kK2}) rope_slice(qkv, rows, kQkvDim, col, par);
  diff_attn_banded(qkv, rows, att, par);
  linear("out.w", att, kDim, h, kDim);
  resadd(x, h, rows, par);

  // x += feed_forward(norm(x))
  norm("ff");
  linear("glu.w", h, kDim, ff, kGluDim);
  addbias(ff, tensor(block_name("glu.b")), rows, kGluDim, par);
  // Halves the width from 9216 to 4608, which is what proj.w takes.
  glu_silu(ff, act, rows, par);
  linear("proj.w", act, kHiddenDim, h, kDim);
  addbias(h, tensor(block_name("proj.b")), rows, kDim, par);
  resadd(x, h, rows, par);
}

}  // namespace tavik
