/*
 * An empty test body passes once this source builds against GoogleTest.
 */
#include <gtest/gtest.h>
TEST(Placeholder_kdf, Builds) {}
