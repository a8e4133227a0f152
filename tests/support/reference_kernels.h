// What the kernels must compute, one scalar operation at a time. Nothing here comes from the
// library, not even a size.
#pragma once

#include <vector>

namespace tavik::test::reference {

float exp(float x);
float dyt(float x, float alpha, float gamma, float beta);
float silu(float z);

// Rotates the 1536 values of one row of a slice.
void rotate(float* slice, int position);

// rows x 7680 in, rows x 1536 out.
std::vector<float> attention(const std::vector<float>& qkv);

}  // namespace tavik::test::reference

// The mathematics that those approximate, in double precision.
namespace tavik::test::exact {

void rotate(double* slice, int position);
std::vector<double> attention(const std::vector<double>& qkv);

}  // namespace tavik::test::exact
