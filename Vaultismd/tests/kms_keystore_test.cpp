// The key store file: layout, tamper checks, atomic private writes, and removal of our files only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "GMCrypto/gm_keystore.h"
#include "GMCrypto/sm3.h"
#include "kms_fixture.h"

namespace {

// Builds a fixed key pair record and runs it through the key store functions, comparing the bytes
// on disk with digests and ciphertexts made by OpenSSL. The tests write a record, find its file
// through gm_keystore_path, then read it back intact, damaged, swapped between identities or
// removed. The identity matters twice: its SM3 digest supplies both the file name and the SM4 key,
// so the same identity must be given to write, path and read. Each test works in its own temporary
// directory.
GMKeyPair samplePair() {
  GMKeyPair k;
  memset(&k, 0, sizeof k);
  Bytes r = randomBytes(200, 9);
  memcpy(&k, r.data(), 200);
  k.P.bits = 512;
  k.valid = 1;
  memset(k.reserved, 0, 4);
  return k;
}

Bytes readFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void writeFile(const std::string& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

TEST(KmsKeyStore, LayoutMatchesOpenSsl) {
  TempDirs d;
  const GMKeyPair k = samplePair();
  ASSERT_EQ(gm_keystore_write(d.config, &k, "SN-0001"), 0);
  const std::string path = gm_keystore_path(d.config, "SN-0001");
  const Bytes id = osslDigest("SM3", strBytes("SN-0001"));
  // The first 8 digest bytes give 16 hex digits after the prefix, so the identity itself does not
  // appear in the name.
  EXPECT_EQ(std::filesystem::path(path).filename().string(), "key.store." + toHex(Bytes(id.begin(), id.begin() + 8)));
  const Bytes f = readFile(path);
  // The size adds up as 4 zero bytes, a 32-byte digest, a 4-byte length and the 208-byte record.
  // 208 is 13 blocks of 16, so the ciphertext needs no padding.
  ASSERT_EQ(f.size(), 248u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), Bytes(4, 0));
  const Bytes rec(reinterpret_cast<const unsigned char*>(&k), reinterpret_cast<const unsigned char*>(&k) + 208);
  // The digest covers the plain record, so a reader must decrypt before it can check it.
  EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 36), osslDigest("SM3", rec));
  // The length is little-endian and counts the whole file, header included.
  EXPECT_EQ(Bytes(f.begin() + 36, f.begin() + 40), (Bytes{248, 0, 0, 0}));
  EXPECT_EQ(Bytes(f.begin() + 40, f.end()), osslCipher("SM4-ECB", true, Bytes(id.begin() + 16, id.end()), {}, rec));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(d.files(d.config), 1u);  // no temporary file left

  GMKeyPair back;
  ASSERT_EQ(gm_keystore_read(d.config, &back, "SN-0001"), 0);
  EXPECT_EQ(memcmp(&back, &k, sizeof k), 0);
}

TEST(KmsKeyStore, DamagedFilesReadAsFailureAndLeaveTheRecord) {
  TempDirs d;
  const GMKeyPair k = samplePair();
  ASSERT_EQ(gm_keystore_write(d.config, &k, "SN-1"), 0);
  const std::string path = gm_keystore_path(d.config, "SN-1");
  const Bytes good = readFile(path);
  struct Case {
    const char* what;
    Bytes content;
    int rc;
  };
  Bytes shortF(good.begin(), good.end() - 1), longF = good, bit40 = good, bit247 = good, lead = good, lenF = good;
  longF.push_back(0);
  // Byte 40 is the first ciphertext byte and byte 247 the last, so the two flips test both ends of
  // the encrypted record.
  bit40[40] ^= 1;
  bit247[247] ^= 0x80;
  lead[0] ^= 1;
  lenF[36] ^= 1;
  for (const Case& c : {Case{"247 bytes", shortF, -2}, Case{"249 bytes", longF, -2}, Case{"bit 40", bit40, -3},
                        Case{"bit 247", bit247, -3}, Case{"lead byte", lead, 0}, Case{"length field", lenF, 0}}) {
    writeFile(path, c.content);
    GMKeyPair out;
    // The filler shows whether a failed read touched the caller's record: valid must still hold
    // 0xEE in its four bytes.
    memset(&out, 0xEE, sizeof out);
    EXPECT_EQ(gm_keystore_read(d.config, &out, "SN-1"), c.rc) << c.what;
    if (c.rc != 0) {
      EXPECT_EQ(out.valid, 0xEEEEEEEEu) << c.what;
    }
  }
}

TEST(KmsKeyStore, IdentitiesKeepApartAndRemove) {
  TempDirs d;
  GMKeyPair a = samplePair(), b = samplePair();
  b.d1.K[63] ^= 1;
  ASSERT_EQ(gm_keystore_write(d.config, &a, "A"), 0);
  ASSERT_EQ(gm_keystore_write(d.config, &b, "B"), 0);
  EXPECT_NE(gm_keystore_path(d.config, "A"), gm_keystore_path(d.config, "B"));
  GMKeyPair out;
  ASSERT_EQ(gm_keystore_read(d.config, &out, "B"), 0);
  EXPECT_EQ(memcmp(&out, &b, sizeof b), 0);
  // A's file under B's name is not B's.
  std::filesystem::copy_file(gm_keystore_path(d.config, "A"), gm_keystore_path(d.config, "B"),
                             std::filesystem::copy_options::overwrite_existing);
  // The key comes from the identity, so A's record decrypted with B's key is noise and its digest
  // does not match.
  EXPECT_EQ(gm_keystore_read(d.config, &out, "B"), -3);
  gm_keystore_remove(d.config, "A");
  EXPECT_EQ(gm_keystore_read(d.config, &out, "A"), -1);
}

// A failed key fetch clears the library's files only: what the host keeps there stays.
TEST(KmsKeyStore, RemoveAllTakesOnlyOurFiles) {
  TempDirs d;
  GMKeyPair a = samplePair();
  ASSERT_EQ(gm_keystore_write(d.config, &a, "A"), 0);
  ASSERT_EQ(gm_keystore_write(d.config, &a, "B"), 0);
  // A leftover of an interrupted write, the store name plus a .tmp suffix, counts as the library's
  // own and must go too.
  writeFile(gm_keystore_path(d.config, "A") + ".tmpAbC123", {1});
  writeFile(d.config + "/host.ini", {1, 2, 3});
  writeFile(d.config + "/key.store.notours", {1});
  // Sixteen hex digits alone do not make a file ours; the extra ending keeps this one.
  writeFile(d.config + "/key.store.0123456789ABCDEF.bak", {1});
  std::filesystem::create_directories(d.config + "/hostdir");
  ASSERT_TRUE(gm_keystore_remove_all(d.config));
  std::set<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(d.config)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"host.ini", "key.store.notours", "key.store.0123456789ABCDEF.bak", "hostdir"}));
}

}  // namespace
