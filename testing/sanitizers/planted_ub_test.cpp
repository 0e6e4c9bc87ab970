// A test with planted undefined behaviour: under the address build (with UndefinedBehaviorSanitizer)
// it must fail, although every assertion in it holds.
#include <climits>

#include <gtest/gtest.h>

namespace {
__attribute__((noinline)) int plantedOverflow(int a, int b) { return a + b; }

TEST(PlantedUndefinedBehaviour, SignedOverflowFailsTheTest) {
  volatile int big = INT_MAX;
  volatile int one = 1;
  int sum = plantedOverflow(big, one);
  EXPECT_NE(sum, 0);
}
}  // namespace
