// Cipher records, the handle interface, key wrap and the cipher component.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BaseApp/VltsBase.h"
#include "BaseApp/openssl/Crypto.h"
#include "Cipher/Cipher.h"
#include "Cipher/CipherExport.h"
#include "Cipher/CipherHelper.h"
#include "CipherManager/CipherManager.h"
#include "Random/VltsRandTesting.h"
#include "Tessel/Error.h"
#include "crypto_fixture.h"

using Velmora::Memory::CPacket;
using Velmora::Vaultis::CCipher;

namespace {
// Owns one cipher record for the length of a test. A copy would hold the same pointer and destroy
// the record a second time, so use it in place.
struct Info {
  VltsCipherInfo* p = Vlts_CreateCipherInfo(nullptr, nullptr, nullptr, 0);
  ~Info() { Vlts_DestroyCipherInfo(p); }
};

// The salt for a key: RSA-encrypted to the fixture's key, as hex text.
std::string makeSalt(const RsaFixture& f, const Bytes& key, int padding = 1) {
  EVP_PKEY* pub = nullptr;
  // The public key is rebuilt from the fixture's ne text. The key object and the encrypted buffer
  // both belong to this function, and both are released before the hex text is returned.
  Vlts_GetPublicKeyByNE(f.ne.c_str(), &pub);
  unsigned char* enc = nullptr;
  int n = Vlts_RsaEncode(pub, key.data(), static_cast<unsigned>(key.size()), padding, &enc);
  EVP_PKEY_free(pub);
  std::string hex = toHex(enc, static_cast<size_t>(n));
  free(enc);
  return hex;
}
const unsigned char* kIvForStreaming() {
  // Static storage keeps the pointer valid after the return. It also lets two calls be used as the
  // start and end of one range, since both point into the same array.
  static const unsigned char iv[16] = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xAF};
  return iv;
}
}  // namespace

TEST(CipherInfo, DefaultsAndOptions) {
  Info i;
  ASSERT_NE(i.p, nullptr);
  EXPECT_EQ(i.p->bits, 256);
  EXPECT_STREQ(i.p->mode, "CBC");
  EXPECT_EQ(i.p->padding, 2);
  EXPECT_EQ(i.p->ivLen, 16);
  EXPECT_EQ(i.p->rsaPadding, 1);
  const Bytes key16(16, 3), data(32, 9);
  unsigned char out[64];
  {
    LogCapture log;
    // The key length must match the record's bits: 256 bits need 32 bytes, so 16 are refused and
    // the log names both numbers.
    EXPECT_EQ(Vlts_AesEncryptWithKey(i.p, data.data(), 32, key16.data(), 16, out, sizeof out), -1);
    EXPECT_TRUE(log.contains("len:16(==32)"));
  }
  // Padding 3 adds nothing, so 32 bytes of input stay 32 bytes. The same 16-byte key is accepted
  // now that the record is set to 128 bits.
  ASSERT_EQ(Vlts_ResetAesOption(i.p, "ECB", 128, nullptr, 0, 3), 0);
  EXPECT_EQ(Vlts_AesEncryptWithKey(i.p, data.data(), 32, key16.data(), 16, out, sizeof out), 32);
  const unsigned char iv8[8] = {0};
  struct Bad {
    const char* mode;
    int bits;
    const unsigned char* iv;
    int ivLen;
    int padding;
  };
  // Each row breaks one rule. Mode names must match exactly, in case and without a trailing space;
  // 512 is no key size, an 8-byte IV is too short, padding 4 is out of range and CTR is not
  // supported.
  for (const Bad& b : {Bad{"cbc", 128, nullptr, 0, 2}, Bad{"CBC ", 128, nullptr, 0, 2}, Bad{"CBC", 512, nullptr, 0, 2},
                       Bad{"CBC", 128, iv8, 8, 2}, Bad{"CBC", 128, nullptr, 0, 4}, Bad{"CTR", 128, nullptr, 0, 2}}) {
    EXPECT_EQ(Vlts_ResetAesOption(i.p, b.mode, b.bits, b.iv, b.ivLen, b.padding), -1) << b.mode;
  }
  // None of the refused calls changed the mode set before them.
  EXPECT_STREQ(i.p->mode, "ECB");
  // A null mode keeps the current one while the bits and the padding are replaced.
  ASSERT_EQ(Vlts_ResetAesOption(i.p, nullptr, 192, nullptr, 0, 1), 0);
  EXPECT_STREQ(i.p->mode, "ECB");
  EXPECT_EQ(i.p->bits, 192);
  EXPECT_EQ(i.p->padding, 1);
}

TEST(CipherInfo, UnknownModeRefused) {
  Info i;
  const Bytes key(32, 1), data(16, 2);
  unsigned char out[64];
  // A record whose mode text was damaged never falls back to ECB.
  strcpy(i.p->mode, "XYZ");
  LogCapture log;
  // Both directions must refuse the record. Key and data have valid lengths, so the mode text is
  // the only thing wrong.
  EXPECT_EQ(Vlts_AesEncryptWithKey(i.p, data.data(), 16, key.data(), 32, out, sizeof out), -1);
  EXPECT_EQ(Vlts_AesDecryptWithKey(i.p, data.data(), 16, key.data(), 32, out, sizeof out), -1);
  EXPECT_TRUE(log.contains("cipher mode is unknown"));
}

TEST(CipherInfo, DefaultIvIsASetting) {
  unsigned char saved[16];
  // The default IV outlives a single record, so it is saved here and put back at the end for the
  // tests that follow.
  Vlts_CipherDefaultIv(saved);
  Info before;
  const Bytes key(32, 5), data = strBytes("same data, same key");
  unsigned char a[64], b[64], c[64];
  int n = Vlts_AesEncryptWithKey(before.p, data.data(), static_cast<int>(data.size()), key.data(), 32, a, sizeof a);
  ASSERT_EQ(n, 32);
  // The IV is not carried forward between calls.
  ASSERT_EQ(Vlts_AesEncryptWithKey(before.p, data.data(), static_cast<int>(data.size()), key.data(), 32, b, sizeof b), 32);
  EXPECT_EQ(toHex(a, 32), toHex(b, 32));
  // It is the named default, and OpenSSL with that IV agrees.
  Bytes plainPadded = data;
  // The text has 19 bytes, so 13 bytes of value 13 fill it to 32. The padding is done by hand
  // here, and the result has to equal what the record produced with its own padding.
  plainPadded.resize(32, 32 - static_cast<unsigned char>(data.size()));
  EXPECT_EQ(toHex(osslCipher("AES-256-CBC", true, key, Bytes(saved, saved + 16), plainPadded)), toHex(a, 32));
  const unsigned char other[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  Vlts_SetCipherDefaultIv(other);
  // This record is made after the default was changed and picks up the new IV. The key and the
  // data are the same as before, so the IV alone explains the different output.
  Info after;
  ASSERT_EQ(Vlts_AesEncryptWithKey(after.p, data.data(), static_cast<int>(data.size()), key.data(), 32, c, sizeof c), 32);
  EXPECT_NE(toHex(a, 32), toHex(c, 32));
  Vlts_SetCipherDefaultIv(saved);
}

TEST(CipherInfo, SaltKeys) {
  const RsaFixture& f = RsaFixture::get(2048);
  TempDir dir;
  VltsCipherInfo* i = Vlts_CreateCipherInfo(dir.file("c.pem", f.cert).c_str(), dir.file("k.pem", f.privPkcs8).c_str(),
                                            nullptr, 0);
  ASSERT_NE(i, nullptr);
  Bytes key16 = randomBytes(16, 4);
  const Bytes data = strBytes("data under a salt key");
  unsigned char enc[64], dec[64];
  int n = Vlts_AesEncryptWithSalt(i, data.data(), static_cast<int>(data.size()), makeSalt(f, key16).c_str(), 1, enc,
                                  sizeof enc);
  // The 21 bytes of text are padded to two blocks.
  ASSERT_EQ(n, 32);
  // A 16-byte plaintext becomes a 32-byte key whose last 16 bytes are zero.
  Bytes key32 = key16;
  key32.resize(32, 0);
  EXPECT_EQ(Vlts_AesDecryptWithKey(i, enc, n, key32.data(), 32, dec, sizeof dec), static_cast<int>(data.size()));
  // The same key wrapped with padding 2 opens data written under the padding 1 salt: the padding
  // protects the salt and has no part in the AES key.
  EXPECT_EQ(Vlts_AesDecryptWithSalt(i, enc, n, makeSalt(f, key16, 2).c_str(), 2, dec, sizeof dec),
            static_cast<int>(data.size()));
  LogCapture log;
  // 33 bytes are one more than the largest AES key, so the salt decrypts but its content is
  // refused. The text "zz" below already fails as hex.
  EXPECT_EQ(Vlts_AesDecryptWithSalt(i, enc, n, makeSalt(f, Bytes(33, 1)).c_str(), 1, dec, sizeof dec), -1);
  EXPECT_TRUE(log.contains("decode salt key length is invaild, the len:33"));
  EXPECT_EQ(Vlts_AesDecryptWithSalt(i, enc, n, "zz", 1, dec, sizeof dec), -1);
  Vlts_DestroyCipherInfo(i);
}

TEST(CipherInfo, EncryptInfoSizes) {
  const RsaFixture& f = RsaFixture::get(2048);
  Info i;
  char asym[17], ne[1025], list[129];
  {
    LogCapture log;
    // The buffers are large enough, but no certificate has been read yet, so there is no public
    // key to describe.
    EXPECT_EQ(Vlts_GetEncryptInfo(i.p, asym, 17, ne, 1025, list, 129), -1);
  }
  ASSERT_EQ(Vlts_RsaReadBuf_Inner(i.p, u8(f.cert), static_cast<int>(f.cert.size()), 0, nullptr, 0), 0);
  // The ne text has 523 characters and needs a 524th position for its terminator. The call with
  // 523 further down fails for that one missing byte.
  ASSERT_EQ(Vlts_GetEncryptInfo(i.p, asym, 17, ne, 524, list, 129), 0);
  EXPECT_STREQ(asym, "RSA");
  EXPECT_STREQ(list, "AES\tRPAC");
  EXPECT_EQ(strlen(ne), 523u);
  EXPECT_EQ(std::string(ne), f.ne);
  LogCapture log;
  EXPECT_EQ(Vlts_GetEncryptInfo(i.p, asym, 17, ne, 523, list, 129), -1);
  EXPECT_TRUE(log.contains("buf is too small, the need Len:523."));
  // "RSA" needs 4 positions with its terminator, and "AES", a tab and "RPAC" need 9, so 3 and 8
  // are each one short.
  EXPECT_EQ(Vlts_GetEncryptInfo(i.p, asym, 3, ne, 1025, list, 129), -1);
  EXPECT_EQ(Vlts_GetEncryptInfo(i.p, asym, 17, ne, 1025, list, 8), -1);
}

TEST(CipherInfo, KeyReplacement) {
  const RsaFixture& f = RsaFixture::get(2048);
  Info i;
  ASSERT_EQ(Vlts_RsaReadBuf_Inner(i.p, u8(f.privEncrypted), static_cast<int>(f.privEncrypted.size()), 1,
                                  u8(std::string(RsaFixture::kPassword)), static_cast<int>(strlen(RsaFixture::kPassword))),
            0);
  ASSERT_NE(i.p->privateKey, nullptr);
  // A failed read does not leave the former key in place. The record ends up with no private key,
  // so a caller cannot go on working with the old one by mistake.
  EXPECT_EQ(Vlts_RsaReadBuf_Inner(i.p, u8(f.privEncrypted), static_cast<int>(f.privEncrypted.size()), 1, u8(std::string("bad")), 3),
            -1);
  EXPECT_EQ(i.p->privateKey, nullptr);
}

TEST(CipherInfo, Streaming) {
  Info i;
  ASSERT_EQ(Vlts_ResetAesOption(i.p, "CBC", 128, kIvForStreaming(), 16, 2), 0);
  const Bytes key(16, 0x11), data = randomBytes(20, 5);
  unsigned char out[64], back[64];
  ASSERT_EQ(Vlts_AesCipherInitImp_Inner(i.p, 1, key.data(), 16), 0);
  // Of the 20 bytes one full block comes out and 4 bytes wait in the record. The capacity of 36 is
  // the input plus one block, the least that the update accepts in CBC.
  EXPECT_EQ(Vlts_AesCipherUpdateImp_Inner(i.p, data.data(), 20, out, 36), 16);
  // The 4 waiting bytes and 12 bytes of padding make the second block.
  EXPECT_EQ(Vlts_AesCipherFinalImp_Inner(i.p, out + 16, 16), 16);
  EXPECT_EQ(toHex(out, 32), toHex(osslCipher("AES-128-CBC", true, key, Bytes(kIvForStreaming(), kIvForStreaming() + 16),
                                             [&] {
                                               Bytes p = data;
                                               p.resize(32, 12);
                                               return p;
                                             }())));
  ASSERT_EQ(Vlts_AesCipherInitImp_Inner(i.p, 0, key.data(), 16), 0);
  // All 32 bytes go in, but the last block is held back because it may contain padding. The final
  // call strips 12 bytes from it and returns the other 4, which completes the 20.
  EXPECT_EQ(Vlts_AesCipherUpdateImp_Inner(i.p, out, 32, back, 48), 16);
  EXPECT_EQ(Vlts_AesCipherFinalImp_Inner(i.p, back + 16, 16), 4);
  EXPECT_EQ(Bytes(back, back + 20), data);
  // The output must have room for a released block besides the input.
  ASSERT_EQ(Vlts_AesCipherInitImp_Inner(i.p, 0, key.data(), 16), 0);
  EXPECT_EQ(Vlts_AesCipherUpdateImp_Inner(i.p, out, 32, back, 32), -1);
  // The final call needs room for a whole block, even where fewer bytes would remain after the
  // padding is removed.
  EXPECT_EQ(Vlts_AesCipherFinalImp_Inner(i.p, back, 15), -1);
  // Wrong padding at the end is a failure.
  Bytes garbage(32, 0x5A);
  ASSERT_EQ(Vlts_AesCipherInitImp_Inner(i.p, 0, key.data(), 16), 0);
  // The result of the update is left unchecked, as the padding is looked at in the final call.
  // Key, IV and input are fixed, so the outcome is the same on each run.
  Vlts_AesCipherUpdateImp_Inner(i.p, garbage.data(), 32, back, 48);
  EXPECT_EQ(Vlts_AesCipherFinalImp_Inner(i.p, back, 16), -1);
  // OFB streams exactly the input.
  ASSERT_EQ(Vlts_ResetAesOption(i.p, "OFB", 128, nullptr, 0, 3), 0);
  ASSERT_EQ(Vlts_AesCipherInitImp_Inner(i.p, 1, key.data(), 16), 0);
  // OFB works as a stream: nothing is held back, so 20 bytes of room are enough for 20 bytes of
  // input.
  EXPECT_EQ(Vlts_AesCipherUpdateImp_Inner(i.p, data.data(), 20, out, 20), 20);
  ASSERT_EQ(Vlts_ResetAesOption(i.p, "CBC", 128, nullptr, 0, 1), 0);
  // Padding 1 can be stored in the record but is not accepted for streaming, so the refusal comes
  // at the start and not at the final block.
  EXPECT_EQ(Vlts_AesCipherInitImp_Inner(i.p, 1, key.data(), 16), -1);
  EXPECT_EQ(Vlts_AesCipherInitImp_Inner(i.p, 1, key.data(), 24), -1);
}

TEST(CipherWrap, Rfc3394) {
  struct Case {
    Bytes kek;
    Bytes key;
    const char* wrapped;
  };
  const std::vector<Case> cases = {
      {hexBytes("000102030405060708090A0B0C0D0E0F"), hexBytes("00112233445566778899AABBCCDDEEFF"),
       "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
      {hexBytes("000102030405060708090A0B0C0D0E0F1011121314151617"), hexBytes("00112233445566778899AABBCCDDEEFF"),
       "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
      {hexBytes("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
       hexBytes("00112233445566778899AABBCCDDEEFF"), "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
      {hexBytes("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
       hexBytes("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F"),
       "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
  };
  for (const Case& c : cases) {
    unsigned char out[64], back[64];
    const int kl = static_cast<int>(c.kek.size()), n = static_cast<int>(c.key.size());
    // The first argument selects the direction, 1 to wrap and 0 to unwrap. Wrapping adds an 8-byte
    // check value, so 16 bytes become 24 and 32 become 40. The capacity passed is exact in both
    // directions.
    ASSERT_EQ(Vlts_WrapKey(1, c.kek.data(), kl, c.key.data(), n, out, n + 8), n + 8);
    EXPECT_EQ(toHex(out, static_cast<size_t>(n + 8)), c.wrapped);
    EXPECT_EQ(Vlts_WrapKey(0, c.kek.data(), kl, out, n + 8, back, n), n);
    EXPECT_EQ(Bytes(back, back + n), c.key);
    Bytes other = c.kek;
    // One changed bit in the wrapping key spoils the check value. The unwrap then reports a
    // failure instead of handing back a wrong key.
    other[0] ^= 1;
    LogCapture log;
    EXPECT_EQ(Vlts_WrapKey(0, other.data(), kl, out, n + 8, back, n), -1);
    EXPECT_TRUE(log.contains("unwrap key failed"));
  }
  unsigned char out[64];
  const Bytes k(16, 1);
  // In turn: 20 bytes are not a multiple of 8, 8 bytes are fewer than the two 8-byte halves the
  // method needs, 23 bytes of room are one short of 24, and 20 bytes are no AES key size.
  EXPECT_EQ(Vlts_WrapKey(1, k.data(), 16, k.data(), 20, out, 64), -1);
  EXPECT_EQ(Vlts_WrapKey(1, k.data(), 16, k.data(), 8, out, 64), -1);
  EXPECT_EQ(Vlts_WrapKey(1, k.data(), 16, k.data(), 16, out, 23), -1);
  EXPECT_EQ(Vlts_WrapKey(1, k.data(), 20, k.data(), 16, out, 64), -1);
}

TEST(CipherExport, AesHandles) {
  const Bytes iv(16, 1);
  // Without a handle the call creates one, which the test has to destroy. Mode number 1 stands for
  // CBC, as the check of the mode text further down shows.
  VltsAesCipher* h = Vlts_SetAesOption(nullptr, 1, 128, iv.data(), 16, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->info->bits, 128);
  {
    LogCapture log;
    EXPECT_EQ(Vlts_SetAesOption(nullptr, 3, 128, iv.data(), 16, 2), nullptr);
    EXPECT_TRUE(log.contains("cipherMode is undefined. mode:3"));
  }
  {
    LogCapture log;
    // Null here reports the failure and does not mean that the handle is gone. It keeps its old
    // options and still belongs to the caller, who destroys it below.
    EXPECT_EQ(Vlts_SetAesOption(h, 0, 100, nullptr, 0, 2), nullptr);
    EXPECT_TRUE(log.contains("reset aes option failed."));
    EXPECT_EQ(h->info->bits, 128);
    EXPECT_STREQ(h->info->mode, "CBC");
  }
  Vlts_DestroyAesCipher(h);
  VltsAesCipher* d = Vlts_CreateAesCipher();
  const Bytes key(32, 2), data = randomBytes(20, 6);
  unsigned char* enc = nullptr;
  // This form allocates the output, and the caller frees it. A new handle uses 256 bits, which is
  // why the key has 32 bytes and the 16-byte key further down is refused.
  ASSERT_EQ(Vlts_AesEncrypt(d, data.data(), 20, key.data(), 32, &enc), 32);
  unsigned char* dec = nullptr;
  EXPECT_EQ(Vlts_AesDecrypt(d, enc, 32, key.data(), 32, &dec), 20);
  EXPECT_EQ(Bytes(dec, dec + 20), data);
  free(dec);
  // Starting from a non-null value shows that the failing call clears the output pointer, so that
  // a later free does no harm.
  unsigned char* bad = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(Vlts_AesEncrypt(d, data.data(), 20, key.data(), 16, &bad), -1);
  EXPECT_EQ(bad, nullptr);
  unsigned char buf[32];
  // The form with the caller's buffer wants room for the padded size: 20 bytes become 32, and 31
  // are refused. Its output equals the allocated one because the handle still has the same IV and
  // options.
  EXPECT_EQ(Vlts_AesEncrypt1(d, data.data(), 20, key.data(), 32, buf, 31), -1);
  EXPECT_EQ(Vlts_AesEncrypt1(d, data.data(), 20, key.data(), 32, buf, 32), 32);
  EXPECT_EQ(toHex(buf, 32), toHex(enc, 32));
  free(enc);
  EXPECT_EQ(Vlts_AesCipherInit(nullptr, 1, key.data(), 32), -1);
  Vlts_DestroyAesCipher(d);
  Vlts_DestroyAesCipher(nullptr);
}

TEST(CipherExport, RsaHandles) {
  const RsaFixture& f = RsaFixture::get(2048);
  VltsRsaCipher* h = Vlts_CreateRsaCipher();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Vlts_SetKeyData(h, 1, u8(f.privPkcs8), static_cast<int>(f.privPkcs8.size()), nullptr, 0), 0);
  ASSERT_EQ(Vlts_SetCertData(h, u8(f.cert), static_cast<int>(f.cert.size())), 0);
  const Bytes data = randomBytes(300, 7);
  unsigned char* enc = nullptr;
  // A 2048-bit key produces blocks of 256 bytes, and 300 bytes of data do not fit into one of
  // them. The data is split over two blocks, hence 512, and the decryption joins the parts again.
  ASSERT_EQ(Vlts_RsaPubEncrypt(f.ne.c_str(), data.data(), 300, &enc), 512);
  unsigned char* dec = nullptr;
  ASSERT_EQ(Vlts_RsaPriDecrypt(h, enc, 512, &dec), 300);
  EXPECT_EQ(Bytes(dec, dec + 300), data);
  free(dec);
  free(enc);
  unsigned char* sig = nullptr;
  ASSERT_EQ(Vlts_RsaSignMessage(h, data.data(), 300, 3, &sig), 256);
  EXPECT_EQ(Vlts_RsaVerifyMessage(f.ne.c_str(), data.data(), 300, sig, 256, 3), 0);
  // Leaving off the last byte of the message must make the same signature fail.
  EXPECT_EQ(Vlts_RsaVerifyMessage(f.ne.c_str(), data.data(), 299, sig, 256, 3), -1);
  free(sig);
  // Raw public-key operations of the handle: sign with hash id 0, recover with the public key.
  ASSERT_EQ(Vlts_RsaSignMessage(h, data.data(), 100, 0, &sig), 256);
  EXPECT_EQ(Vlts_RsaPubDecrypt(f.ne.c_str(), sig, 256, &dec), 100);
  free(dec);
  EXPECT_EQ(Vlts_RsaPubDecryptEx(h, sig, 256, &dec), 100);
  free(dec);
  free(sig);
  // The padding belongs to the handle. It governs the calls that go through h from here on, and
  // both encryption and decryption have to use the same one.
  ASSERT_EQ(Vlts_RsaSetPadding(h, 2), 0);
  ASSERT_EQ(Vlts_RsaPubEncryptEx(h, data.data(), 100, &enc), 256);
  EXPECT_EQ(Vlts_RsaPriDecrypt(h, enc, 256, &dec), 100);
  free(dec);
  {
    LogCapture log;
    // OAEP has no public-key decryption, so the handle's padding alone makes this fail. The buffer
    // enc is still needed as input here and is therefore freed after the block.
    EXPECT_EQ(Vlts_RsaPubDecryptEx(h, enc, 256, &dec), -1);
    EXPECT_TRUE(log.contains("padding type is invalid for public decode, padding: OAEP"));
    EXPECT_TRUE(log.contains("publickey decrypt failed."));
  }
  free(enc);
  char out[1025];
  ASSERT_EQ(Vlts_GetPublicKeyInfo(h, sizeof out, out), 0);
  EXPECT_EQ(std::string(out), f.ne);
  {
    LogCapture log;
    EXPECT_EQ(Vlts_GetPublicKeyInfo(h, 16, out), -1);
    EXPECT_TRUE(log.contains("buf is too small, the need Len:523."));
    EXPECT_TRUE(log.contains("getEncryptInfo failed."));
  }
  // A public key passed as a private one is refused, and the private key loaded earlier is dropped
  // as well, as with a wrong password.
  EXPECT_EQ(Vlts_SetKeyData(h, 1, u8(f.pubSpki), static_cast<int>(f.pubSpki.size()), nullptr, 0), -1);
  EXPECT_EQ(h->info->privateKey, nullptr);
  Vlts_DestroyRsaCipher(h);
  // RC4 handles are not offered: creation gives null, and both init functions answer a null handle
  // with -1.
  EXPECT_EQ(Vlts_CreateRc4Cipher(), nullptr);
  LogCapture log;
  EXPECT_EQ(Vlts_Rc4CipherInit(nullptr, nullptr, 0), -1);
  EXPECT_TRUE(log.contains("param vltsRc4Cipher invalid"));
  EXPECT_EQ(Vlts_Rc4CipherInitImp_Inner(nullptr), -1);
}

// ---- component ----
TEST(CipherComponent, VersionAndReserved) {
  CCipher c;
  auto v = c.getVersion();
  EXPECT_EQ(v.name(), "Vaultis::Cipher");
  EXPECT_EQ(v.major(), 1);
  EXPECT_EQ(v.revision(), "svnrev");
  EXPECT_EQ(v.date(), "Aug 17 2021");
  // The last error is cleared first, so the value read afterwards must come from the reserved
  // call.
  Velmora::Tessel::setLastError(0);
  EXPECT_FALSE(c.rev_func17());
  EXPECT_EQ(Velmora::Tessel::getLastError(), 0x10030010u);
}

TEST(CipherComponent, AesWithKeyBase64) {
  CCipher c;
  const Bytes key(32, 8), data = randomBytes(20, 9);
  std::string text;
  ASSERT_TRUE(c.aesEncryptWithKey(data.data(), 20, key.data(), 32, text));
  // 20 bytes are padded to 32, base64 turns these into 44 characters, and the terminator is
  // counted in the string as the 45th. Use c_str() to pass the text on, since size() is one more
  // than its length.
  ASSERT_EQ(text.size(), 45u);
  EXPECT_EQ(text.back(), '\0');
  CPacket out;
  ASSERT_TRUE(c.aesDecryptWithKey(text.c_str(), key.data(), 32, out));
  ASSERT_EQ(out.getSize(), 20u);
  EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + 20), data);
  LogCapture log;
  EXPECT_FALSE(c.aesDecryptWithKey("", key.data(), 32, out));
  EXPECT_TRUE(log.contains("the content is empty."));
  EXPECT_FALSE(c.aesDecryptWithKey("***", key.data(), 32, out));
  EXPECT_TRUE(log.contains("decode failed."));
}

TEST(CipherComponent, SaltCache) {
  const RsaFixture& f = RsaFixture::get(2048);
  // The test depends on two different RSA keys, so the second fixture is built directly instead of
  // being fetched through get as the first one was.
  const RsaFixture other(2048);
  TempDir dir;
  const std::string certA = dir.file("c.pem", f.cert), keyA = dir.file("k.pem", f.privPkcs8);
  const std::string certB = dir.file("c2.pem", other.cert), keyB = dir.file("k2.pem", other.privPkcs8);
  CCipher c;
  ASSERT_TRUE(c.setCertPath(certA.c_str(), keyA.c_str()));
  const Bytes key = randomBytes(32, 10), data = strBytes("salted");
  const std::string salt = makeSalt(f, key);
  std::string text;
  ASSERT_TRUE(c.aesEncryptWithSalt(data.data(), static_cast<unsigned>(data.size()), salt.c_str(), 1, text));
  // The cache remembers the salt text exactly as it was passed in, and a later call with the same
  // text can skip the RSA step.
  EXPECT_EQ(c.cachedSalt(), salt);
  // Under another private key the salt no longer decrypts: the same salt works only from the key
  // that its one decryption left.
  ASSERT_TRUE(c.setCertPath(certB.c_str(), keyB.c_str()));
  CPacket out;
  ASSERT_TRUE(c.aesDecryptWithSalt(text.c_str(), salt.c_str(), 1, out));
  EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + out.getSize()), data);
  EXPECT_EQ(c.cachedSalt(), salt);
  // A salt that fails drops the cache, so the first salt is decrypted anew, which this key cannot.
  EXPECT_FALSE(c.aesDecryptWithSalt(text.c_str(), "ABCD", 1, out));
  EXPECT_EQ(c.cachedSalt(), "");
  EXPECT_FALSE(c.aesDecryptWithSalt(text.c_str(), salt.c_str(), 1, out));
  ASSERT_TRUE(c.setCertPath(certA.c_str(), keyA.c_str()));
  // With the first key back, the salt is decrypted once more and the cache fills again.
  ASSERT_TRUE(c.aesDecryptWithSalt(text.c_str(), salt.c_str(), 1, out));
  EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + out.getSize()), data);
  EXPECT_EQ(c.cachedSalt(), salt);
  // A short salt key on a 256-bit record is zero-extended.
  const Bytes key16 = randomBytes(16, 11);
  ASSERT_TRUE(c.aesEncryptWithSalt(data.data(), static_cast<unsigned>(data.size()), makeSalt(f, key16).c_str(), 1, text));
  Bytes key32 = key16;
  key32.resize(32, 0);
  // The expected key is built by hand, 16 bytes and 16 zeros, and passed directly. It opens the
  // text, which shows how the salt's key was extended.
  ASSERT_TRUE(c.aesDecryptWithKey(text.c_str(), key32.data(), 32, out));
  EXPECT_EQ(out.getSize(), data.size());
}

TEST(CipherComponent, RsaAndInfo) {
  const RsaFixture& f = RsaFixture::get(2048);
  TempDir dir;
  CCipher c;
  std::string asym, ne;
  std::vector<std::string> list;
  {
    LogCapture log;
    // No certificate has been set, so there is no public key to report.
    EXPECT_FALSE(c.getEncryptInfo(asym, ne, list));
    EXPECT_TRUE(log.contains("getEncryptInfo failed."));
  }
  ASSERT_TRUE(c.setCertPath(dir.file("c.pem", f.cert).c_str(), dir.file("k.pem", f.privPkcs8).c_str()));
  ASSERT_TRUE(c.getEncryptInfo(asym, ne, list));
  EXPECT_EQ(asym, "RSA");
  EXPECT_EQ(ne, f.ne);
  // The component splits the tab-separated list of the record into separate strings.
  EXPECT_EQ(list, (std::vector<std::string>{"AES", "RPAC"}));
  const Bytes data = randomBytes(40, 12);
  CPacket enc, dec;
  // The padding is an argument of each call here, so both kinds work on one component without
  // changing its settings.
  for (int pad : {1, 2}) {
    ASSERT_TRUE(c.rsaEncrypt(ne.c_str(), data.data(), 40, pad, enc));
    ASSERT_TRUE(c.rsaDecrypt(enc.getBuffer(), static_cast<int>(enc.getSize()), pad, dec));
    EXPECT_EQ(Bytes(dec.getBuffer(), dec.getBuffer() + dec.getSize()), data);
  }
  // The failed path leaves the private key of the earlier successful call in place.
  EXPECT_FALSE(c.setCertPath(dir.at("none.pem").c_str(), nullptr));
  EXPECT_NE(c.record()->privateKey, nullptr);
  std::string hex;
  ASSERT_TRUE(c.baseStringEncode(data.data(), 3, hex));
  EXPECT_EQ(hex, toHex(data.data(), 3));
}

TEST(CipherComponent, PrivateKeyPasswordFromCipherManager) {
  const RsaFixture& f = RsaFixture::get(2048);
  initVaultisCipherManagerComponentLibrary();
  auto* mgr = Velmora::Vaultis::CCipherManager::instance();
  const char* parts[] = {"slot zero fix part"};
  ASSERT_TRUE(mgr->config(parts, 1));
  CPacket pw;
  // Slot 0 of the configured cipher manager supplies the bytes that serve as the password of the
  // key file.
  ASSERT_TRUE(mgr->getEncryptKey(0, pw, 0));
  // A key encrypted with slot 0's key as its password.
  BIO* b = BIO_new(BIO_s_mem());
  // The password is passed with its length, so it may contain zero bytes.
  PEM_write_bio_PKCS8PrivateKey(b, f.key, EVP_aes_256_cbc(), reinterpret_cast<char*>(pw.getBuffer()),
                                static_cast<int>(pw.getSize()), nullptr, nullptr);
  TempDir dir;
  std::string keyPath = dir.file("k.pem", bioText(b));
  CCipher c;
  // No password is passed here. The call succeeds only if the component fetches the same slot key
  // from the manager on its own.
  EXPECT_TRUE(c.setCertPath(dir.file("c.pem", f.cert).c_str(), keyPath.c_str()));
  EXPECT_NE(c.record()->privateKey, nullptr);
}

TEST(CipherComponent, AllocKeyAndPasswordKeys) {
  CCipher c;
  unsigned char buf[32] = {0};
  EXPECT_FALSE(c.allocKey(buf, 0));
  EXPECT_TRUE(c.allocKey(buf, sizeof buf));
  Vlts_RandTestingFail(true);
  // The fill with 0x77 makes the zeros found afterwards the work of allocKey: when the random
  // source fails, the buffer is cleared and not left with its old content.
  memset(buf, 0x77, sizeof buf);
  EXPECT_FALSE(c.allocKey(buf, sizeof buf));
  EXPECT_EQ(toHex(buf, 32), std::string(64, '0'));
  // The forced failure is switched off again so that later random calls work.
  Vlts_RandTestingFail(false);
  const Bytes pw = strBytes("password");
  // Each digest is taken over the one before it, and d1, d2 and d3 in a row form one stream. The
  // key takes its bytes from the front and the IV continues right behind it.
  const Bytes d1 = osslDigest("SHA256", pw), d2 = osslDigest("SHA256", d1), d3 = osslDigest("SHA256", d2);
  struct Case {
    int keyLen, ivLen;
    Bytes key, iv;
  };
  const std::vector<Case> cases = {
      {32, 16, d1, Bytes(d2.begin(), d2.begin() + 16)},
      {16, 16, Bytes(d1.begin(), d1.begin() + 16), Bytes(d1.begin() + 16, d1.end())},
      {40, 0, [&] {
         Bytes k = d1;
         k.insert(k.end(), d2.begin(), d2.begin() + 8);
         return k;
       }(),
       {}},
      {64, 16, [&] {
         Bytes k = d1;
         k.insert(k.end(), d2.begin(), d2.end());
         return k;
       }(),
       Bytes(d3.begin(), d3.begin() + 16)},
  };
  for (const Case& cs : cases) {
    // The extra byte keeps the IV vector from being empty when ivLen is 0, so data() points at
    // real storage.
    Bytes key(static_cast<size_t>(cs.keyLen)), iv(static_cast<size_t>(cs.ivLen) + 1);
    ASSERT_TRUE(c.passwdToKeyIv(pw.data(), 8, key.data(), cs.keyLen, iv.data(), cs.ivLen));
    EXPECT_EQ(key, cs.key);
    EXPECT_EQ(Bytes(iv.begin(), iv.begin() + cs.ivLen), cs.iv);
  }
  unsigned char k[1];
  // Zero lengths are accepted and write nothing, even with a null IV. An empty password and a
  // negative key length are refused.
  EXPECT_TRUE(c.passwdToKeyIv(pw.data(), 8, k, 0, nullptr, 0));
  EXPECT_FALSE(c.passwdToKeyIv(pw.data(), 0, k, 0, nullptr, 0));
  EXPECT_FALSE(c.passwdToKeyIv(pw.data(), 8, k, -1, nullptr, 0));
}

TEST(CipherComponent, Registration) {
  initVaultisCipherComponentLibrary();
  Velmora::Component::IClient* client = nullptr;
  // The factory is looked up by name after the library has registered it, and client is filled in
  // by the same call. The cast to the cipher's own factory type is needed to reach create().
  auto* f = Velmora::Component::getComponentFactory("Vaultis::Cipher", Velmora::Component::ClassID::local,
                                                    Velmora::Component::ServerInfo::none, client);
  auto* cf = dynamic_cast<Velmora::Vaultis::ICipher::IFactory*>(f);
  ASSERT_NE(cf, nullptr);
  EXPECT_STREQ(cf->serverKind(), "Local");
  auto* c = Velmora::Component::makeComponentInstance(cf->create());
  ASSERT_NE(c, nullptr);
  // The instance is tied to the client before it is used. At the end the instance is released
  // first and the client after it.
  c->setAsCurrentUser(client);
  EXPECT_EQ(c->getVersion().name(), "Vaultis::Cipher");
  c->release();
  client->release();
}
