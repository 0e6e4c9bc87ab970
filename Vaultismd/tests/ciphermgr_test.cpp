// The data file (cross-checked with `openssl enc` and zlib) and the cipher manager.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "CipherManager/CipherManager.h"
#include "CipherManager/CipherManagerImpl.h"
#include "CipherManager/ReadCipherFile.h"
#include "Tessel/Error.h"
#include "crypto_fixture.h"

using Velmora::Memory::CPacket;
using Velmora::Vaultis::CCipherManager;

namespace {

// Derives a file key from a fix part through source 1 and copies it out as a 32-character string,
// so callers need not free anything. The buffer comes from getEncryptKeyImpl and is released with
// free, which makes this helper its owner after the call.
std::string keyFor(const std::string& fix) {
  unsigned char* k = nullptr;
  EXPECT_EQ(getEncryptKeyImpl(fix.c_str(), 1, &k), 32);
  std::string s(reinterpret_cast<char*>(k), 32);
  free(k);
  return s;
}

std::string hexOf(const std::string& s) { return toHex(u8(s), s.size()); }

// Header of a version 1 file: four 0x22 bytes, four 0x11 bytes, then the number 1 in little-endian
// order. The explicit length 12 is needed because the text ends in NUL bytes; without it the
// string would stop after nine bytes.
const std::string kHeadV1("\x22\x22\x22\x22\x11\x11\x11\x11\x01\x00\x00\x00", 12);

}  // namespace

TEST(DataFile, KeyFromFixPart) {
  const std::string fix = "key fix part of slot";
  Bytes mixed(fix.begin(), fix.end());
  // Each byte is XORed with its position counted from 1 before hashing, so the leading 'k' (0x6b)
  // becomes 0x6a and the 'e' after it (0x65) becomes 0x67.
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] ^= static_cast<unsigned char>(i + 1);
  std::string expect = toHex(osslDigest("MD5", mixed));
  // The key is the digest written as 32 lower-case hex characters, used as text. An upper-case
  // digest would be a different AES key.
  for (char& c : expect) c = static_cast<char>(tolower(c));
  EXPECT_EQ(keyFor(fix), expect);
  // A non-null start value makes the next check meaningful: a failing call has to set the pointer
  // to null itself.
  unsigned char* k = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(getEncryptKeyImpl(fix.c_str(), 3, &k), -1);
  EXPECT_EQ(k, nullptr);
  LogCapture log;
  EXPECT_EQ(getEncryptKeyImpl(fix.c_str(), 2, &k), -1);
  EXPECT_TRUE(log.contains("tee is not support"));
  EXPECT_EQ(getEncryptKeyImpl("", 1, &k), -1);
  // Source -1 counts as success but hands out no key, so a return of 0 does not promise a usable
  // pointer.
  EXPECT_EQ(Vlts_GetEncryptKey(fix.c_str(), -1, &k), 0);
  EXPECT_EQ(k, nullptr);
  char str[16];
  // The factor string is the first 15 hex digits of the SHA-512 digest plus a NUL, which fills 16
  // bytes exactly. A buffer of 15 is refused rather than given a shortened string.
  ASSERT_EQ(makeKeyfactStr("factor", str, sizeof str), 0);
  EXPECT_EQ(std::string(str), toHex(osslDigest("SHA512", strBytes("factor"))).substr(0, 15));
  EXPECT_EQ(makeKeyfactStr("factor", str, 15), -1);
}

TEST(DataFile, LayoutAndOpensslReadsIt) {
  TempDir dir;
  const std::string key = keyFor("fix"), path = dir.at("five.dat");
  ASSERT_GE(Vlts_WriteCipherFile(path.c_str(), u8(key), 32, u8(std::string("hello")), 5), 0);
  std::string file = readAll(path);
  // The zlib stream of "hello" takes 13 bytes, padding brings it to one 16-byte block, and the
  // 12-byte header makes 28.
  ASSERT_EQ(file.size(), 28u);
  EXPECT_EQ(file.substr(0, 12), kHeadV1);
  // The body is AES-256-CBC with a zero IV over a zlib stream.
  const Bytes data = randomBytes(5000, 1);
  ASSERT_GE(Vlts_WriteCipherFile(path.c_str(), u8(key), 32, data.data(), 5000), 0);
  file = readAll(path);
  // The tool knows nothing of the 12-byte header, so it is cut off first. What remains must be
  // bare ciphertext.
  std::string body = dir.file("body.bin", file.substr(12)), inner = dir.at("inner.z");
  int st = -1;
  // The key's 32 characters are passed as 64 hex digits, one pair per character, and the 32 zeros
  // stand for a 16-byte IV. With -K the tool derives nothing from a password.
  runCmd("openssl enc -d -aes-256-cbc -K " + hexOf(key) + " -iv " + std::string(32, '0') + " -in " + body + " -out " +
             inner,
         &st);
  ASSERT_EQ(st, 0);
  // Inside is a plain zlib stream.
  const std::string z = readAll(inner);
  Bytes out(data.size() + 64);
  // uncompress takes the capacity in this variable and replaces it with the real length, which the
  // resize below relies on.
  uLongf outLen = static_cast<uLongf>(out.size());
  ASSERT_EQ(uncompress(out.data(), &outLen, u8(z), static_cast<uLong>(z.size())), Z_OK);
  out.resize(outLen);
  EXPECT_EQ(out, data);
}

// The opposite direction: the test builds a file from zlib, the command line tool and the header
// constant, and the reader must accept it. Together with the layout test this pins the format from
// both sides.
TEST(DataFile, ReadsWhatOpensslWrites) {
  TempDir dir;
  const std::string key = keyFor("other fix"), plain = std::string(3000, 'z') + "tail";
  uLongf zLen = compressBound(static_cast<uLong>(plain.size()));
  Bytes z(zLen);
  ASSERT_EQ(compress(z.data(), &zLen, u8(plain), static_cast<uLong>(plain.size())), Z_OK);
  // compress lowers zLen to the bytes it used, while the vector keeps its worst-case size. Only
  // that front part may go into the file, since trailing filler would become part of the encrypted
  // body.
  std::string src = dir.file("plain.z", std::string(z.begin(), z.begin() + static_cast<long>(zLen))),
              enc = dir.at("enc.bin");
  int st = -1;
  runCmd("openssl enc -aes-256-cbc -K " + hexOf(key) + " -iv " + std::string(32, '0') + " -in " + src + " -out " + enc,
         &st);
  ASSERT_EQ(st, 0);
  std::string path = dir.file("file.dat", kHeadV1 + readAll(enc));
  unsigned char* out = nullptr;
  ASSERT_EQ(Vlts_ReadCipherFile(path.c_str(), u8(key), 32, &out), static_cast<int>(plain.size()));
  // The string is built without a length, so this passes only if the reader puts a zero byte after
  // the data it returns.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), plain);  // NUL after the data
  free(out);
  int version = 0;
  EXPECT_EQ(Vlts_GetCipherFileVersion(path.c_str(), &version), 0);
  EXPECT_EQ(version, 1);
}

TEST(DataFile, VersionsAndKeyFactor) {
  TempDir dir;
  const std::string key = keyFor("fix"), v1 = dir.at("v1.dat"), v2 = dir.at("v2.dat");
  const std::string data = "version two data";
  // Version 2 takes a key factor, which is stored in the header in hashed form and can be compared
  // when the file is read.
  ASSERT_GE(Vlts_WriteFileImpl(v2.c_str(), u8(key), 32, u8(data), static_cast<int>(data.size()), 2, "factor"), 0);
  std::string file = readAll(v2);
  char str[16];
  makeKeyfactStr("factor", str, sizeof str);
  // Bytes 4 to 7 tell the versions apart: 0x22 here, 0x11 in a version 1 file.
  EXPECT_EQ(file.substr(4, 4), std::string(4, '\x22'));
  // After the common 12 bytes come 16 more holding the factor string with its closing NUL, so the
  // encrypted body of a version 2 file starts at offset 28.
  EXPECT_EQ(file.substr(12, 16), std::string(str, 16));
  unsigned char* out = nullptr;
  EXPECT_EQ(Vlts_ReadFileImpl(v2.c_str(), u8(key), 32, 2, "factor", &out), static_cast<int>(data.size()));
  free(out);
  // Reset after free, so that the failing read below does not start from a dangling pointer.
  out = nullptr;
  {
    LogCapture log;
    // The key is right here and just the factor differs, which shows that the factor is checked
    // separately from decryption.
    EXPECT_EQ(Vlts_ReadFileImpl(v2.c_str(), u8(key), 32, 2, "another", &out), -1);
    EXPECT_TRUE(log.contains("key factor cmp fail"));
  }
  // A null factor skips the comparison, and the file still opens with the key alone.
  EXPECT_EQ(Vlts_ReadFileImpl(v2.c_str(), u8(key), 32, 2, nullptr, &out), static_cast<int>(data.size()));
  free(out);
  out = nullptr;
  int version = 0;
  EXPECT_EQ(getFileVerImpl(v2.c_str(), &version), 0);
  EXPECT_EQ(version, 2);
  // Version 0 writes the version 1 layout, as the header values logged by the refused read below
  // confirm.
  ASSERT_GE(Vlts_WriteFileImpl(v1.c_str(), u8(key), 32, u8(data), static_cast<int>(data.size()), 0, nullptr), 0);
  {
    LogCapture log;
    // Asking for version 2 on a version 1 file is an error. The reader does not fall back to the
    // version it finds.
    EXPECT_EQ(Vlts_ReadFileImpl(v1.c_str(), u8(key), 32, 2, nullptr, &out), -1);
    EXPECT_TRUE(log.contains("verify fail, version:0x01, lowMagic:0x11111111, isTeeKey:true"));
  }
  // Three refused writes: version 2 without a factor, a key of 16 bytes instead of 32, and empty
  // data.
  EXPECT_EQ(Vlts_WriteFileImpl(v1.c_str(), u8(key), 32, u8(data), 3, 2, nullptr), -1);
  EXPECT_EQ(Vlts_WriteFileImpl(v1.c_str(), u8(key), 16, u8(data), 3, 1, nullptr), -1);
  EXPECT_EQ(Vlts_WriteFileImpl(v1.c_str(), u8(key), 32, u8(data), 0, 1, nullptr), -1);
  // A wrong key is an error (its padding does not fit), not garbage data.
  const std::string wrong = keyFor("wrong");
  EXPECT_EQ(Vlts_ReadFileImpl(v1.c_str(), u8(wrong), 32, 1, nullptr, &out), -1);
  EXPECT_EQ(out, nullptr);
}

// Content without a complete known header is handed back unchanged and reported as version -1.
// Reading a plain file is therefore a success, and callers that care must look at the version.
TEST(DataFile, PlainAndShortFiles) {
  TempDir dir;
  const std::string key = keyFor("fix");
  struct Case {
    const char* name;
    std::string content;
    int version;
  };
  // The short cases sit just under a limit: 11 bytes is one less than the common header, and 12 +
  // 3 = 15 bytes is less than the 28 that a version 2 header occupies.
  const std::vector<Case> cases = {
      {"text", "8 bytes!", -1},
      {"empty", "", -1},
      {"short header", kHeadV1.substr(0, 11), -1},
      {"unknown magic", std::string(40, 'q'), -1},
      {"v2 magic but short", std::string("\x22\x22\x22\x22\x22\x22\x22\x22\x01\x00\x00\x00", 12) + "abc", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name is reused for each case; opening it for output truncates what the previous
    // case left.
    std::string path = dir.file("f", c.content);
    int version = 0;
    EXPECT_EQ(getFileVerImpl(path.c_str(), &version), 0);
    EXPECT_EQ(version, c.version);
    unsigned char* out = nullptr;
    // The return value is the byte count, so an empty file gives 0 with a null pointer, which is
    // distinct from the -1 of an error.
    EXPECT_EQ(Vlts_ReadCipherFile(path.c_str(), u8(key), 32, &out), static_cast<int>(c.content.size()));
    if (c.content.empty()) {
      EXPECT_EQ(out, nullptr);
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.content.size()), c.content);
    }
    free(out);
  }
  int version = 0;
  // A file that cannot be opened gives -1, whereas an unrecognised one gives 0 and puts -1 in the
  // version.
  EXPECT_EQ(getFileVerImpl(dir.at("missing").c_str(), &version), -1);
  // A body that is not a multiple of the block or not zlib inside is an error.
  std::string bad = dir.file("bad", kHeadV1 + std::string(20, 'x'));
  unsigned char* out = nullptr;
  // The valid version 1 header commits the reader to decrypting, so a damaged body is not passed
  // through as plain text the way a damaged header is.
  EXPECT_EQ(Vlts_ReadCipherFile(bad.c_str(), u8(key), 32, &out), -1);
  EXPECT_EQ(out, nullptr);
}

TEST(DataFile, InflationSizesAndBound) {
  const size_t MiB = 1048576;
  // The output buffer doubles up to 8 MiB and then grows by 1 MiB at a time, so 4 MiB leads to 8
  // MiB but 8 MiB leads to 9 MiB.
  const std::vector<std::pair<size_t, size_t>> steps = {
      {MiB, 2 * MiB}, {2 * MiB, 4 * MiB}, {4 * MiB, 8 * MiB}, {8 * MiB, 9 * MiB}, {9 * MiB, 10 * MiB}};
  for (auto& s : steps) EXPECT_EQ(Vlts_UncompressNextSize(s.first), s.second);
  TempDir dir;
  const std::string key = keyFor("fix"), path = dir.at("big.dat");
  Bytes big = randomBytes(3 * MiB, 2);
  // Zeroing every seventh byte gives zlib something to compress in otherwise random data.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = 0;
  ASSERT_GE(Vlts_WriteCipherFile(path.c_str(), u8(key), 32, big.data(), static_cast<int>(big.size())), 0);
  unsigned char* out = nullptr;
  ASSERT_EQ(Vlts_ReadCipherFile(path.c_str(), u8(key), 32, &out), static_cast<int>(big.size()));
  EXPECT_EQ(memcmp(out, big.data(), big.size()), 0);
  free(out);
  out = nullptr;
  // The settings outlive this test, so the old ones are kept and put back below. The checks in
  // between are EXPECT and not ASSERT, so a failed one still reaches the restore.
  const VltsDataFileSettings saved = Vlts_GetDataFileSettings();
  VltsDataFileSettings bounded = saved;
  bounded.maxInflated = 2 * MiB;
  Vlts_SetDataFileSettings(bounded);
  LogCapture log;
  EXPECT_EQ(Vlts_ReadCipherFile(path.c_str(), u8(key), 32, &out), -1);
  EXPECT_EQ(out, nullptr);
  // The 3 MiB file that was just read without trouble now exceeds the bound of 2 * 1048576 =
  // 2097152 bytes.
  EXPECT_TRUE(log.contains("inflates past 2097152 bytes"));
  Vlts_SetDataFileSettings(saved);
  // A zlib bomb: 64 MiB of zeros in a few kilobytes stops at the bound.
  Bytes zeros(65 * MiB, 0);
  uLongf zl = compressBound(static_cast<uLong>(zeros.size()));
  Bytes z(zl);
  compress(z.data(), &zl, zeros.data(), static_cast<uLong>(zeros.size()));
  zeros.clear();
  // clear alone keeps the capacity. The 65 MiB source is given up here so that it does not sit in
  // memory next to the inflated output.
  zeros.shrink_to_fit();
  // Inflation is called directly, without a file or cipher, so the refusal can come from nothing
  // but the bound.
  EXPECT_EQ(Vlts_UncompressImpl(z.data(), static_cast<int>(zl), &out), -1);
  EXPECT_EQ(out, nullptr);
}

// ---- cipher manager ----
TEST(CipherManager, ConfigAndSlots) {
  // The manager is one shared instance, so slots set by one test are still there in the next.
  // Tests that need particular slots configure them first.
  CCipherManager* m = CCipherManager::instance();
  EXPECT_EQ(m->getVersion().name(), "Vaultis::CipherManager");
  int v = 0;
  EXPECT_TRUE(m->getCurrentVersion(v));
  EXPECT_EQ(v, 1);
  const char* threeWithEmpty[] = {"first", "", "third"};
  EXPECT_FALSE(m->config(threeWithEmpty, 3));
  // An empty entry stops the configuration with false, but the slot before it has already been
  // taken over. A false result does not mean that the old slots are intact.
  EXPECT_EQ(m->slotCount(), 1u);
  EXPECT_FALSE(m->config(nullptr, 1));
  EXPECT_FALSE(m->config(threeWithEmpty, 0));
  const char* two[] = {"slot zero", "slot one"};
  ASSERT_TRUE(m->config(two, 2));
  struct Case {
    int index;
    int version;
    bool ok;
    const char* log;
  };
  // Versions 0 and 1 lead to the same key, since both are compared with keyFor, which uses source
  // 1. Valid indexes are 0 and 1 for two slots, and versions 2 and 3 fail even with a good index.
  const std::vector<Case> cases = {
      {0, 0, true, nullptr},
      {1, 0, true, nullptr},
      {1, 1, true, nullptr},
      {2, 0, false, "the cipherIndex is invaild the index:2."},
      {-1, 0, false, "the cipherIndex is invaild the index:-1."},
      {0, 2, false, "tee is not support"},
      {0, 3, false, "param invalid, pKey:"},
  };
  for (const Case& c : cases) {
    // Folds both inputs into one number for the trace, for example 11 for slot 1 with version 1
    // and -10 for index -1.
    SCOPED_TRACE(c.index * 10 + c.version);
    CPacket key;
    LogCapture log;
    EXPECT_EQ(m->getEncryptKey(c.index, key, c.version), c.ok);
    if (c.ok) {
      EXPECT_EQ(key.getSize(), 32u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(key.getBuffer()), 32), keyFor(two[c.index]));
    } else {
      EXPECT_TRUE(log.contains(c.log));
    }
  }
}

TEST(CipherManager, FilesUnderSlotKeys) {
  CCipherManager* m = CCipherManager::instance();
  const char* two[] = {"slot zero", "slot one secret"};
  ASSERT_TRUE(m->config(two, 2));
  TempDir dir;
  const std::string data = "stored settings";
  const std::string path = dir.at("s.dat");
  {
    LogCapture log;
    // This overload names no slot. The direct read further down shows that it uses slot 1, so at
    // least two slots must be configured.
    ASSERT_TRUE(m->writeFile(path.c_str(), u8(data), static_cast<int>(data.size())));
    CPacket out;
    ASSERT_TRUE(m->readFile(path.c_str(), out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.getBuffer()), out.getSize()), data);
    // Neither the fix part nor the key it gives shows in the log.
    for (const std::string& l : log.lines) {
      EXPECT_EQ(l.find("slot one secret"), std::string::npos) << l;
      EXPECT_EQ(l.find(keyFor("slot one secret")), std::string::npos) << l;
    }
  }
  // The file is slot 1's: it opens with that key directly.
  unsigned char* raw = nullptr;
  EXPECT_EQ(Vlts_ReadCipherFile(path.c_str(), u8(keyFor("slot one secret")), 32, &raw),
            static_cast<int>(data.size()));
  free(raw);
  CPacket out;
  int version = 0;
  // Slot 0's key does not open a file of slot 1, and the packet stays empty instead of holding
  // badly decrypted bytes.
  EXPECT_FALSE(m->readFile(path.c_str(), 0, version, out));
  EXPECT_EQ(out.getSize(), 0u);
  EXPECT_FALSE(m->readFile(path.c_str(), 5, version, out));
  // A plain file needs no key to match and passes through, and the version tells the caller that
  // it was not encrypted.
  EXPECT_TRUE(m->readFile(dir.file("plain", "as is").c_str(), 0, version, out));
  EXPECT_EQ(version, -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.getBuffer()), out.getSize()), "as is");
  EXPECT_TRUE(m->readFile(dir.file("empty", "").c_str(), 0, version, out));
  // The packet still held "as is" from the read before, so size 0 shows that a successful read of
  // an empty file clears it.
  EXPECT_EQ(out.getSize(), 0u);
  EXPECT_FALSE(m->readFile(dir.at("missing").c_str(), 0, version, out));
  // Slot 2 does not exist, and the next call asks for version 2, whose key source is not
  // supported.
  EXPECT_FALSE(m->writeFile(path.c_str(), 2, 0, u8(data), 3));
  EXPECT_FALSE(m->writeFile(path.c_str(), 0, 2, u8(data), 3));
  const char* one[] = {"only"};
  ASSERT_TRUE(m->config(one, 1));
  // With one slot configured, the overload that relies on slot 1 has no key and must fail.
  EXPECT_FALSE(m->writeFile(path.c_str(), u8(data), 3));
}

TEST(CipherManager, ScorePassword) {
  CCipherManager* m = CCipherManager::instance();
  struct Case {
    const char* pw;
    int score;
  };
  // The scores fit a sum of parts. "Abcdefg1" gets 25 for eight characters, 20 for mixed case, 10
  // for one digit and 2 for combining letters with digits, which makes 57. Zero marks refused
  // input: empty text, a space, certain punctuation such as quotes and colons, the 0x7f control
  // character and bytes above ASCII.
  const std::vector<Case> cases = {
      {"abc", 15},       {"abcdefgh", 35},  {"12345678", 45},   {"Abcdefg1", 57},  {"AAbb11!!", 95},
      {"ab cd", 0},      {"", 0},           {"abc\"d", 0},      {"a&b", 0},        {"a'b", 0},
      {"a:b", 0},        {"a;b", 0},        {"abc\x7f", 0},     {"abc\xc3\xa9", 0}, {"!", 15},
      {"!!!!!", 35},     {"1", 15},         {"ABCDE", 20},      {"abcde1", 32},    {"abcde1!", 43},
      {"ABCdef", 30},    {"abcd12", 42},    {"abcdefgh!", 45},  {"aB1!", 50},
  };
  for (const Case& c : cases) {
    // Starts at a value that is not in the table, so a refused password must actively write 0.
    unsigned char s = 99;
    EXPECT_EQ(m->scorePassword(c.pw, s), c.score != 0) << c.pw;
    EXPECT_EQ(s, c.score) << c.pw;
  }
}

TEST(CipherManager, Registration) {
  initVaultisCipherManagerComponentLibrary();
  // The second call checks that registering twice is harmless: the factory lookup below must still
  // work.
  initVaultisCipherManagerComponentLibrary();
  Velmora::Component::IClient* client = nullptr;
  auto* f = Velmora::Component::getComponentFactory("Vaultis::CipherManager", Velmora::Component::ClassID::local,
                                                    Velmora::Component::ServerInfo::none, client);
  auto* mf = dynamic_cast<Velmora::Vaultis::ICipherManager::IFactory*>(f);
  ASSERT_NE(mf, nullptr);
  // create returns the shared instance and not a new object, so the caller has nothing to delete.
  EXPECT_EQ(mf->create(), CCipherManager::instance());
  client->release();
  // Cleared first, so the code read afterwards must have been set by the call in between.
  Velmora::Tessel::setLastError(0);
  EXPECT_FALSE(CCipherManager::instance()->rev_func24());
  EXPECT_EQ(Velmora::Tessel::getLastError(), 0x10030010u);
}

// Slots change under readers: every key handed out belongs to one complete configuration.
TEST(CipherManager, ConfigWhileReading) {
  CCipherManager* m = CCipherManager::instance();
  const char* a[] = {"set a slot 0", "set a slot 1"};
  const char* b[] = {"set b slot 0", "set b slot 1"};
  ASSERT_TRUE(m->config(a, 2));
  // Both expected keys are worked out before the threads start, so the readers merely compare. Any
  // value other than these two would be a mix of configurations.
  const std::string ka = keyFor(a[0]), kb = keyFor(b[0]);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // The parity differs between the two writers: at the same step one installs set a while the
      // other installs set b, which makes real changes under the readers frequent.
      for (int i = 0; i < 200; ++i) m->config((i + t) % 2 ? a : b, 2);
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        CPacket key;
        // A failed lookup is skipped and not counted as bad. The test is about wrong keys, not
        // about availability.
        if (!m->getEncryptKey(0, key, 0)) continue;
        std::string k(reinterpret_cast<char*>(key.getBuffer()), key.getSize());
        if (k != ka && k != kb) ++bad;
      }
    });
  // The threads hold references to the locals above, so they must end before the counter is read
  // and the scope closes.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}
