if(PROJECT_IS_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(WARNING "tavik_enc is written for GCC, and this compiler is ${CMAKE_CXX_COMPILER_ID}. "
    "With Clang 14 the pointwise kernels run many times slower, and the library loads a second "
    "OpenMP runtime beside oneDNN's.")
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# Results are defined bit for bit, so the compiler may neither fuse nor reorder arithmetic. These
# options follow a packager's flags on the command line and override them. The linker gets them
# too, or it adds start-up code that flushes subnormals to zero in the whole host process; no
# option takes that back after -Ofast, which is therefore read as -O3.
set(exact_arithmetic -fno-fast-math -fno-unsafe-math-optimizations -ffp-contract=off)
add_compile_options(${exact_arithmetic})
add_link_options(${exact_arithmetic})
string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
foreach(flags CMAKE_CXX_FLAGS CMAKE_SHARED_LINKER_FLAGS CMAKE_EXE_LINKER_FLAGS)
  string(REPLACE "-Ofast" "-O3" ${flags} "${${flags}}")
  string(REPLACE "-Ofast" "-O3" ${flags}_${config} "${${flags}_${config}}")
endforeach()

# The rotary frequencies are the math library's, whether or not the compiler could fold them.
add_compile_options(-fno-builtin-powf)

# These change no value. Without them loops that compare or round are not vectorised, and at -O2
# the attention's short fixed loops keep their vectors in memory.
# There is no -march: the kernels ask for AVX-512 one by one (src/core/simd.h).
add_compile_options(-fno-trapping-math -fno-math-errno -mprefer-vector-width=512 -fpeel-loops)

if(TAVIK_ENC_SANITIZE)
  set(sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
  add_compile_options(${sanitizers} -fno-omit-frame-pointer)
  add_link_options(${sanitizers})
endif()
