/*
 * Tests grow(), which enlarges the arena's eight buffers and records in cap how many rows they
 * hold. rows_held() turns the buffer sizes back into rows, to be compared with cap after normal
 * growth and after an allocation that fails partway.
 */
#include "core/arena.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/failing_allocation.h"

namespace tavik::test {
namespace {

// The rows that each buffer holds.
std::vector<std::size_t> rows_held(const Arena& a) {
  return {a.x.size() / 1536,   a.emb.size() / 1536, a.h.size() / 1536,   a.qkv.size() / 7680,
          a.att.size() / 1536, a.ff.size() / 9216,  a.act.size() / 9216, a.bf.size() / 9216};
}

TEST(Arena, GrowsToExactlyTheRowsAskedAndNeverShrinks) {
  Arena arena;
  grow(arena, 0);
  EXPECT_TRUE(arena.x.empty());

  grow(arena, 34);
  // A mark that has to survive requests for fewer or equally many rows. Real growth to 51 replaces
  // it with zero, as old contents are not carried over.
  arena.x[5] = 1.0f;
  for (const int rows : {17, 34}) grow(arena, rows);
  EXPECT_EQ(arena.cap, 34);
  EXPECT_EQ(arena.x[5], 1.0f);

  grow(arena, 51);
  EXPECT_EQ(arena.cap, 51);
  EXPECT_EQ(rows_held(arena), std::vector<std::size_t>(8, 51));
  EXPECT_EQ(arena.x.capacity(), arena.x.size());
  EXPECT_EQ(arena.x[5], 0.0f);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arena.bf.data()) % 64, 0U);
}

TEST(Arena, NeverClaimsRowsThatABufferLacks) {
  for (int successes = 0; successes < 8; ++successes) {
    Arena arena;
    grow(arena, 17);
    const FailingAllocation failing(successes);
    EXPECT_THROW(grow(arena, 34), std::bad_alloc);
    EXPECT_EQ(arena.cap, 17);
    // Some buffers may already have grown to 34 rows, so cap has to follow the smallest, which
    // still holds 17.
    const auto held = rows_held(arena);
    EXPECT_EQ(*std::min_element(held.begin(), held.end()), 17U);
  }
}

}  // namespace
}  // namespace tavik::test
