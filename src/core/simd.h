#pragma once

// Marks a function that is compiled for AVX-512.
//
// Everything else is built for plain x86-64, so any processor can load the library and be told
// that it will not do. Building whole files with -mavx512f would not be safe: the linker may pick
// such a file's copy of an inline function or a template instance for the start-up code.
#define TAVIK_AVX512 [[gnu::target("avx512f,avx512bw,avx512dq,avx512vl,fma,prfchw")]]

// Marks a piece of a loop's body, which has to be inlined for the loop to be vectorised.
#define TAVIK_INLINE [[gnu::always_inline]] inline

namespace tavik {

// Whether functions marked TAVIK_AVX512 can run here.
inline bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("fma");
}

}  // namespace tavik
