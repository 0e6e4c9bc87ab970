#pragma once
// The key store file: the device's sync key pair record, SM4-ECB under a key derived from the
// device identity, with an SM3 digest of the record; one file per device identity.
#include <string>

#include "GMCrypto/sm2.h"

#pragma pack(push, 1)
struct GMKeyPair {
  ECCrefPublicKey P;
  ECCrefPrivateKey d1;
  unsigned int valid;
  unsigned char reserved[4];
};
#pragma pack(pop)
static_assert(sizeof(GMKeyPair) == 208, "key pair record is 208 bytes");

#define GM_KEYSTORE_FILE_LEN 248

// dir: the configuration directory (no trailing separator needed).
std::string gm_keystore_path(const std::string& dir, const char* deviceIdentity);
// 0; -1 the file cannot be created; -2 the write fails.
int gm_keystore_write(const std::string& dir, const GMKeyPair* rec, const char* deviceIdentity);
// 0; -1 cannot be opened; -2 wrong length or short read; -3 digest mismatch. rec untouched on failure.
int gm_keystore_read(const std::string& dir, GMKeyPair* rec, const char* deviceIdentity);
// Reads a file image (for the reader's fuzz target and read).
int gm_keystore_decode(const unsigned char* data, size_t len, GMKeyPair* rec, const char* deviceIdentity);
void gm_keystore_remove(const std::string& dir, const char* deviceIdentity);
// Removes every key store file (and left-over temporary file) this library wrote in dir, and
// nothing else; false when one could not be removed.
bool gm_keystore_remove_all(const std::string& dir);
