// The model's fixed sizes.
#pragma once

namespace tavik {

// Audio is cut into frames. A chunk is the rows of its frames followed by one summary row.
inline constexpr int kFrameSamples = 256;
inline constexpr int kFrameDim = 2 * kFrameSamples;  // both channels, side by side
inline constexpr int kChunkFrames = 16;
inline constexpr int kChunkSamples = kChunkFrames * kFrameSamples;
inline constexpr int kChunkRows = kChunkFrames + 1;
inline constexpr int kLatentDim = 256;  // output values per chunk

inline constexpr int kBlocks = 12;
inline constexpr int kHeads = 24;
inline constexpr int kHeadDim = 64;
inline constexpr int kDim = kHeads * kHeadDim;  // 1536

// A row of the queries-keys-values matrix is five slices of kDim columns, which start here.
inline constexpr int kQ1 = 0 * kDim;
inline constexpr int kK1 = 1 * kDim;
inline constexpr int kV = 2 * kDim;
inline constexpr int kQ2 = 3 * kDim;
inline constexpr int kK2 = 4 * kDim;
inline constexpr int kSlices = 5;
inline constexpr int kQkvDim = kSlices * kDim;  // 7680

inline constexpr int kHalfWindow = 17;  // rows that a query sees on each side of its own
inline constexpr int kRopePairs = 16;   // rotated pairs of columns in each head

inline constexpr int kHiddenDim = 3 * kDim;     // 4608
inline constexpr int kGluDim = 2 * kHiddenDim;  // 9216: the linear half, then the gate half

}  // namespace tavik
