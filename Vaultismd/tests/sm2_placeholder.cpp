/*
 * An empty test that passes once this source compiles and links.
 */
#include <gtest/gtest.h>
TEST(Placeholder_sm2, Builds) {}
