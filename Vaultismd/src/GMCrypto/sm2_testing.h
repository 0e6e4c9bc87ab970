#pragma once
// Test control of SM2's random values; product code never includes this header.
#include <vector>

// The next draws of k (and of any other SM2 random scalar) take these 32-byte big-endian values in
// order, before the random source is used again. An empty list restores normal draws.
void sm2_testing_fix_k(const std::vector<std::vector<unsigned char>>& values);
