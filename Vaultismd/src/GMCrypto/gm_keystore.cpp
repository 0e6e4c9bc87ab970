/*
 * Stores one device's key pair record in a file bound to the device identity. The SM3 digest of
 * the identity supplies both the file name, from its first 8 bytes, and the SM4 key, from its last
 * 16, so reading needs the same identity as writing. The file holds four zero bytes, the SM3
 * digest of the plain record at 4, the file length at 36 and the encrypted record at 40. Reading
 * decrypts first and then accepts the record only if its digest matches.
 */
#include "GMCrypto/gm_keystore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/sm4.h"

namespace {
const char kPrefix[] = "key.store.";


// A null identity is hashed as zero bytes, so it shares its file and key with an empty one.
void identityDigest(const char* id, unsigned char d[32]) {
  sm3(reinterpret_cast<const unsigned char*>(id ? id : ""), id ? (int)strlen(id) : 0, d);
}

// Accepts upper case only, matching the %02X used to build the names.
bool isHex16(const char* s) {
  for (int i = 0; i < 16; ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F'))) return false;
  return true;
}
}  // namespace

std::string gm_keystore_path(const std::string& dir, const char* deviceIdentity) {
  unsigned char d[32];
  identityDigest(deviceIdentity, d);
  char hex[17];
  // Each step writes two digits and a terminator that the next step overwrites; the last one lands
  // in hex[16].
  for (int i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02X", d[i]);
  std::string p = dir;
  if (!p.empty() && p.back() != '/') p += '/';
  return p + kPrefix + hex;
}

// Returns -1 without a record or when no temporary file can be made, and -2 when writing, syncing
// or renaming fails.
int gm_keystore_write(const std::string& dir, const GMKeyPair* rec, const char* deviceIdentity) {
  if (rec == nullptr) return -1;
  const std::string path = gm_keystore_path(dir, deviceIdentity);
  unsigned char id[32];
  identityDigest(deviceIdentity, id);
  unsigned char block[GM_KEYSTORE_FILE_LEN] = {0};
  // The digest covers the raw struct, so a change to the layout of GMKeyPair makes existing files
  // unreadable.
  sm3(reinterpret_cast<const unsigned char*>(rec), (int)sizeof *rec, block + 4);
  const unsigned int len = GM_KEYSTORE_FILE_LEN;
  memcpy(block + 36, &len, 4);  // little-endian on every target we build for
  sm4_ctx ctx;
  sm4_setup_encrypt(&ctx, id + 16);
  sm4_ecb(&ctx, SM4_ENCRYPT, (int)sizeof *rec, reinterpret_cast<const unsigned char*>(rec), block + 40);
  Vlts_Cleanse(&ctx, sizeof ctx);
  Vlts_Cleanse(id, sizeof id);
  // Written beside its final name and renamed over it: a crash leaves the old file or the new one.
  std::string tmp = path + ".tmpXXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  fchmod(fd, 0600);
  ssize_t w = write(fd, block, sizeof block);
  // Synced before the rename, so the final name doesn't come to point at data that has not reached
  // the disk.
  const bool ok = w == (ssize_t)sizeof block && fsync(fd) == 0;
  close(fd);
  if (!ok || rename(name.data(), path.c_str()) != 0) {
    unlink(name.data());
    return -2;
  }
  return 0;
}

// Returns -2 for a wrong length and -3 when the digest differs, as with another identity or
// altered data. rec is left untouched unless the digest matches.
int gm_keystore_decode(const unsigned char* data, size_t len, GMKeyPair* rec, const char* deviceIdentity) {
  if (data == nullptr || rec == nullptr || len != GM_KEYSTORE_FILE_LEN) return -2;
  unsigned char id[32];
  identityDigest(deviceIdentity, id);
  GMKeyPair plain;
  sm4_ctx ctx;
  sm4_setup_decrypt(&ctx, id + 16);
  sm4_ecb(&ctx, SM4_DECRYPT, (int)sizeof plain, data + 40, reinterpret_cast<unsigned char*>(&plain));
  Vlts_Cleanse(&ctx, sizeof ctx);
  Vlts_Cleanse(id, sizeof id);
  unsigned char d[32];
  sm3(reinterpret_cast<const unsigned char*>(&plain), (int)sizeof plain, d);
  if (!Vlts_ConstTimeEqual(d, data + 4, 32)) {  // a digest: compared in constant time
    Vlts_Cleanse(&plain, sizeof plain);
    return -3;
  }
  memcpy(rec, &plain, sizeof plain);
  Vlts_Cleanse(&plain, sizeof plain);
  return 0;
}

// Returns -1 if the file can't be opened, -2 if it isn't a regular file of the exact size or ends
// early, and otherwise the result of decoding.
int gm_keystore_read(const std::string& dir, GMKeyPair* rec, const char* deviceIdentity) {
  const std::string path = gm_keystore_path(dir, deviceIdentity);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  unsigned char block[GM_KEYSTORE_FILE_LEN + 1];
  int rc = -2;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == GM_KEYSTORE_FILE_LEN) {
    size_t got = 0;
    // read may deliver fewer bytes than asked for, so it repeats until the block is full.
    while (got < GM_KEYSTORE_FILE_LEN) {
      const ssize_t r = read(fd, block + got, GM_KEYSTORE_FILE_LEN - got);
      if (r <= 0) break;
      got += (size_t)r;
    }
    if (got == GM_KEYSTORE_FILE_LEN) rc = gm_keystore_decode(block, got, rec, deviceIdentity);
  }
  close(fd);
  Vlts_Cleanse(block, sizeof block);
  return rc;
}

void gm_keystore_remove(const std::string& dir, const char* deviceIdentity) {
  unlink(gm_keystore_path(dir, deviceIdentity).c_str());
}

// Goes on after a failed unlink, so one stubborn file doesn't keep the others; the result is then
// false.
bool gm_keystore_remove_all(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool ok = true;
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    const size_t pl = sizeof kPrefix - 1;
    // The prefix has 10 characters, so a name needs at least 26. "key.store.backup" is skipped as
    // too short, and "key.store.0123456789ABCDEF.bak" passes here but is left alone because of its
    // ending.
    if (strncmp(n, kPrefix, pl) != 0 || strlen(n) < pl + 16 || !isHex16(n + pl)) continue;
    const char* rest = n + pl + 16;
    // Our files: the store itself and the temporary files of an interrupted write.
    if (*rest != '\0' && strncmp(rest, ".tmp", 4) != 0) continue;
    if (unlink((base + n).c_str()) != 0) ok = false;
  }
  closedir(d);
  return ok;
}
