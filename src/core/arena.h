#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"

namespace tavik {

// Every intermediate matrix of a forward pass. No pass depends on what an earlier one left here.
struct Arena {
  int cap = 0;               // rows that every buffer holds
  Buffer<float> x;           // residual stream
  Buffer<float> emb;         // projected frames
  Buffer<float> h;           // a block's work matrix; after the blocks, the summary rows
  Buffer<float> qkv;         // queries, keys and values; after the blocks, the output projection
  Buffer<float> att;         // attention output
  Buffer<float> ff;          // feed-forward projection
  Buffer<float> act;         // gated activation; before the blocks, the framed audio
  Buffer<std::uint16_t> bf;  // bf16 copy of the current linear layer's input
};

extern std::vector<Arena> AR;  // one for each slot

// If `rows` exceeds the capacity, replaces every buffer by a zero-filled one of exactly that many
// rows. After std::bad_alloc the arena still serves its old capacity.
void grow(Arena& arena, int rows);

}  // namespace tavik
