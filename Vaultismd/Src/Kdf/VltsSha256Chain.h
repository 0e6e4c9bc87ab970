#pragma once
// SHA-256 whose finalisation leaves the context usable: the chaining value becomes the digest just
// produced and the byte count keeps counting from the single start. ECE1's key composition relies on it.
#include <cstddef>
#include <cstdint>

class VltsSha256Chain {
 public:
  VltsSha256Chain();
  void update(const unsigned char* data, size_t len);
  void final(unsigned char out[32]);

 private:
  void compress(const unsigned char block[64]);
  uint32_t h_[8];
  uint64_t bytes_ = 0;
  unsigned char buf_[64];
  size_t num_ = 0;
};
