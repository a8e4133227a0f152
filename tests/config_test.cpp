/*
 * Runs tables of arguments and environment values through the two resolvers and compares the
 * settings they choose.
 */
#include "encoder/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

namespace tavik::test {
namespace {

struct Case {
  int argument;
  const char* variable;  // null for unset
  int want;
};

void check(int (*resolve)(int), const char* name, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // Clears what the previous case set, so that null really means unset.
    unsetenv(name);
    if (c.variable) setenv(name, c.variable, 1);
    EXPECT_EQ(resolve(c.argument), c.want) << "case " << &c - cases.begin();
  }
  unsetenv(name);
}

// A positive argument wins over the variable. Otherwise its leading number counts, read as
// decimal: " 010 cores" is 10, not 8.
TEST(Config, Threads) {
  check(resolve_threads, "OMP_NUM_THREADS",
        {{1, "8", 1},
         {0, nullptr, 16},
         {-5, "8", 8},
         {0, " 010 cores", 10},
         {0, "", 0},
         {0, "many", 0},
         {0, "-2", -2}});
}

// Only a negative argument defers to the variable. 4294967296 is 2^32, whose low 32 bits are zero,
// and gives 0.
TEST(Config, Precision) {
  check(resolve_precision, "TAVIK_ENC_PREC",
        {{0, "1", 0},
         {7, "0", 1},
         {-1, nullptr, 0},
         {-1, "1", 1},
         {-1, "-1", 1},
         {-1, "0", 0},
         {-1, "fp32", 0},
         {-1, "4294967296", 0}});
}

}  // namespace
}  // namespace tavik::test
