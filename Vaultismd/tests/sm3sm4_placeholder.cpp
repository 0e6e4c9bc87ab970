/*
 * Passes without checking anything, provided this source compiles and links.
 */
#include <gtest/gtest.h>
TEST(Placeholder_sm3sm4, Builds) {}
