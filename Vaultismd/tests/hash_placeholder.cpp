/*
 * Registers one empty test, so the test binary builds and runs.
 */
#include <gtest/gtest.h>
TEST(Placeholder_hash, Builds) {}
