#pragma once
// Test view of the SM4 cache and path; product code never includes this header.
#include <cstdint>

struct Sm4CacheView {
  bool cached;            // the key has an entry
  uint32_t streamBlocks;  // keystream blocks the entry holds
  unsigned char iv[16];   // the IV of the held keystream
};
Sm4CacheView sm4_cache_view(const unsigned char key[16]);
// Counts the keystream blocks that sm4_ofb_cached computed rather than took from the cache.
uint64_t sm4_cache_computed_blocks();
// The S-box path in use: "gfni", "aesni" or "portable".
const char* sm4_impl_name();
