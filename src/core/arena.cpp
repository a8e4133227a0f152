#include "core/arena.h"

#include <cstddef>

#include "core/model.h"

namespace tavik {

std::vector<Arena> AR;

void grow(Arena& arena, int rows) {
  if (rows <= arena.cap) return;
  // One at a time, so that at most one buffer exists twice.
  const auto replace = [rows]<class T>(Buffer<T>& buffer, std::size_t width) {
    buffer = Buffer<T>(rows * width);
  };
  replace(arena.x, kDim);
  replace(arena.emb, kDim);
  replace(arena.h, kDim);
  replace(arena.qkv, kQkvDim);
  replace(arena.att, kDim);
  replace(arena.ff, kGluDim);
  replace(arena.bf, kGluDim);
  replace(arena.act, kGluDim);
  arena.cap = rows;  // last, so that it never claims rows that a buffer lacks
}

}  // namespace tavik
