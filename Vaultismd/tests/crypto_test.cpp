// Crypto function layer: AES known answers and padding, RSA key reading, encryption and
// signatures cross-checked with OpenSSL, and the MAC and digest known answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BaseApp/openssl/Crypto.h"
#include "Hash/openssl/VltsHash.h"
#include "HashMac/openssl/VltsHmac.h"
#include "Kdf/openssl/VltsKdfOssl.h"
#include "crypto_fixture.h"

namespace {

const Bytes kSpKey128 = hexBytes("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kSpKey256 = hexBytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kSpIv = hexBytes("000102030405060708090a0b0c0d0e0f");
// Two 16-byte blocks, separated by a space for reading. The 256-bit cases below use just the first
// block.
const Bytes kSpPlain = hexBytes("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51");

// One known answer. Mode is 'E', 'C' or 'O' for ECB, CBC and OFB; the IV stays empty for ECB, and
// the expected ciphertext is upper-case hex because that is what toHex produces.
struct AesKat {
  const char* name;
  char mode;
  Bytes key;
  Bytes iv;
  Bytes plain;
  std::string cipher;
};

std::vector<AesKat> aesKats() {
  return {
      {"FIPS-197 C.1", 'E', hexBytes("000102030405060708090a0b0c0d0e0f"), {}, hexBytes("00112233445566778899aabbccddeeff"),
       "69C4E0D86A7B0430D8CDB78070B4C55A"},
      {"FIPS-197 C.2", 'E', hexBytes("000102030405060708090a0b0c0d0e0f1011121314151617"), {},
       hexBytes("00112233445566778899aabbccddeeff"), "DDA97CA4864CDFE06EAF70A0EC0D7191"},
      {"FIPS-197 C.3", 'E', hexBytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), {},
       hexBytes("00112233445566778899aabbccddeeff"), "8EA2B7CA516745BFEAFC49904B496089"},
      {"F.1.1 ECB-AES128", 'E', kSpKey128, {}, kSpPlain,
       "3AD77BB40D7A3660A89ECAF32466EF97F5D3D58503B9699DE785895A96FDBAAF"},
      {"F.1.5 ECB-AES256", 'E', kSpKey256, {}, Bytes(kSpPlain.begin(), kSpPlain.begin() + 16),
       "F3EED1BDB5D2A03C064B5A7E3DB181F8"},
      {"F.2.1 CBC-AES128", 'C', kSpKey128, kSpIv, kSpPlain,
       "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"},
      {"F.2.5 CBC-AES256", 'C', kSpKey256, kSpIv, Bytes(kSpPlain.begin(), kSpPlain.begin() + 16),
       "F58C4C04D6E5F1BA779EABFB5F7BFBD6"},
      {"F.4.1 OFB-AES128", 'O', kSpKey128, kSpIv, kSpPlain,
       "3B3FD92EB72DAD20333449F8E83CFB4A7789508D16918F03F53C52DAC54ED825"},
      {"F.4.5 OFB-AES256", 'O', kSpKey256, kSpIv, Bytes(kSpPlain.begin(), kSpPlain.begin() + 16),
       "DC7E84BFDA79164B7ECD8486985D3860"},
  };
}

// Sends one buffer through the mode's encode or decode call and returns its raw result. The IV is
// taken by value because the CBC call writes to it; callers can thus reuse theirs, and ivAfter
// gives access to the changed copy.
int aesRun(char mode, bool enc, const Bytes& key, Bytes iv, const Bytes& in, int padding, Bytes& out,
           Bytes* ivAfter = nullptr) {
  // 32 spare bytes leave room for a full extra padding block, so capacity is never the reason for
  // a failure here.
  out.assign(in.size() + 32, 0);
  const int bits = static_cast<int>(key.size() * 8);
  const unsigned n = static_cast<unsigned>(in.size()), cap = static_cast<unsigned>(out.size());
  int r;
  if (mode == 'E')
    r = enc ? Vlts_AesECBEncode(key.data(), bits, in.data(), n, padding, out.data(), cap)
            : Vlts_AesECBDecode(key.data(), bits, in.data(), n, padding, out.data(), cap);
  else if (mode == 'C')
    r = enc ? Vlts_AesCBCEncode(key.data(), bits, in.data(), n, iv.data(), 16, padding, out.data(), cap)
            : Vlts_AesCBCDecode(key.data(), bits, in.data(), n, iv.data(), 16, padding, out.data(), cap);
  else
    r = enc ? Vlts_AesOFBEncode(key.data(), bits, in.data(), n, iv.data(), 16, padding, out.data(), cap)
            : Vlts_AesOFBDecode(key.data(), bits, in.data(), n, iv.data(), 16, padding, out.data(), cap);
  // Trims the buffer to what was produced. An error leaves it empty, so a stale result cannot be
  // compared by accident.
  out.resize(r > 0 ? static_cast<size_t>(r) : 0);
  if (ivAfter) *ivAfter = iv;
  return r;
}

}  // namespace

TEST(CryptoAes, KnownAnswers) {
  for (const AesKat& k : aesKats()) {
    SCOPED_TRACE(k.name);
    // ECB ignores the IV, so zeros merely fill the parameter.
    Bytes iv = k.iv.empty() ? Bytes(16, 0) : k.iv;
    Bytes enc, dec, ivAfter;
    // Padding code 3 adds nothing, so the output must be exactly as long as the input. The decode
    // below starts from the same untouched IV.
    ASSERT_EQ(aesRun(k.mode, true, k.key, iv, k.plain, 3, enc, &ivAfter), static_cast<int>(k.plain.size()));
    EXPECT_EQ(toHex(enc), k.cipher);
    ASSERT_EQ(aesRun(k.mode, false, k.key, iv, enc, 3, dec), static_cast<int>(k.plain.size()));
    EXPECT_EQ(dec, k.plain);
    // CBC leaves the last ciphertext block in the caller's IV.
    if (k.mode == 'C') {
      EXPECT_EQ(ivAfter, Bytes(enc.end() - 16, enc.end()));
    }
  }
}

// Code 1 pads with zeros, code 2 with bytes that hold the pad count, and code 3 not at all. The
// tests below rely on these meanings.
TEST(CryptoAes, PaddingCodes) {
  const Bytes key(32, 0x42);
  Bytes out, back;
  const Bytes sixteen(16, 'a');
  // A full block still gains another whole block under codes 1 and 2, so 16 bytes become 32. Size
  // the output for that even when the input is already aligned.
  EXPECT_EQ(aesRun('E', true, key, {}, sixteen, 1, out), 32);
  EXPECT_EQ(aesRun('E', true, key, {}, sixteen, 2, out), 32);
  EXPECT_EQ(aesRun('E', true, key, {}, sixteen, 3, out), 16);
  // Without padding, a block mode has to refuse input that is not a multiple of 16.
  EXPECT_EQ(aesRun('E', true, key, {}, Bytes(15, 'a'), 3, out), -1);
  // Pad-count padding matches OpenSSL's PKCS#7.
  const Bytes twenty = randomBytes(20, 1);
  // Twenty bytes need twelve more to reach 32, so the tail is twelve bytes of 0x0c.
  ASSERT_EQ(aesRun('C', true, key, kSpIv, twenty, 2, out), 32);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  unsigned char ref[48];
  int n = 0, m = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key.data(), kSpIv.data());
  EVP_EncryptUpdate(c, ref, &n, twenty.data(), 20);
  // The final call writes behind the n bytes already produced, and the total length is n + m.
  EVP_EncryptFinal_ex(c, ref + n, &m);
  EVP_CIPHER_CTX_free(c);
  EXPECT_EQ(toHex(out), toHex(ref, static_cast<size_t>(n + m)));
  EXPECT_EQ(aesRun('C', false, key, kSpIv, out, 2, back), 20);
  EXPECT_EQ(back, twenty);
  // Zero padding loses trailing zeros of the plaintext.
  Bytes abc = {'a', 'b', 'c'};
  abc.resize(15, 0);
  ASSERT_EQ(aesRun('C', true, key, kSpIv, abc, 1, out), 16);
  // The 15-byte input gets one zero added. Decoding strips the whole run of 13 zeros and leaves
  // "abc", so code 1 suits data that cannot end in zero bytes.
  EXPECT_EQ(aesRun('C', false, key, kSpIv, out, 1, back), 3);
  // OFB: any length, same keystream both ways.
  ASSERT_EQ(aesRun('O', true, key, kSpIv, Bytes(5, 'x'), 3, out), 5);
  // OFB combines the data with a keystream, so encoding a second time with the same key and IV
  // restores the input.
  EXPECT_EQ(aesRun('O', true, key, kSpIv, out, 3, back), 5);
  EXPECT_EQ(back, Bytes(5, 'x'));
}

// A decrypted plaintext whose pad-count bytes do not fit is refused, never returned whole.
TEST(CryptoAes, BadPaddingIsAnError) {
  const Bytes key(16, 7);
  struct Case {
    const char* name;
    Bytes plain;  // encrypted without padding, then decrypted with code 2
    int expect;
  };
  // All of these are whole blocks, so they can be encrypted without padding. The 16-byte one
  // consists of nothing but padding; removing it would leave no data, and that is refused as well.
  Bytes last20(48, 'p'), last10(48, 'p'), uneven(48, 'p'), zero(48, 'p'), single(16, 0x10), good(32, 'p');
  // 0x20 is 32. The 48 bytes would be long enough to drop that many, but a pad can never exceed
  // the 16-byte block.
  last20[47] = 0x20;
  // Sixteen bytes of 0x10 form a valid full pad block, so 48 - 16 = 32 bytes remain.
  std::fill(last10.end() - 16, last10.end(), 0x10);
  std::fill(uneven.end() - 4, uneven.end(), 0x04);
  // The last byte still says four, but one of those four bytes now differs. Checking the count
  // alone would let this through.
  uneven[45] = 0x05;
  zero[47] = 0;
  // Three bytes of 0x03 are regular padding and leave 32 - 3 = 29 bytes.
  std::fill(good.end() - 3, good.end(), 0x03);
  const std::vector<Case> cases = {
      {"pad count 0x20", last20, -1}, {"whole pad block", last10, 32}, {"unequal pad bytes", uneven, -1},
      {"pad count 0", zero, -1},      {"only a pad block", single, -1}, {"three pad bytes", good, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (char mode : {'E', 'C'}) {
      Bytes enc, dec;
      // Encrypting with code 3 keeps the crafted tail exactly as it is, so the decode with code 2
      // meets it as padding.
      ASSERT_EQ(aesRun(mode, true, key, kSpIv, c.plain, 3, enc), static_cast<int>(c.plain.size()));
      LogCapture log;
      EXPECT_EQ(aesRun(mode, false, key, kSpIv, enc, 2, dec), c.expect);
      if (c.expect < 0) {
        EXPECT_TRUE(log.contains("decode failed"));
      }
    }
  }
}

TEST(CryptoAes, ArgumentAndCapacityChecks) {
  const Bytes key(32, 1), data(20, 2);
  // A modifiable copy, since the CBC calls write to the IV they are given.
  Bytes iv = kSpIv;
  unsigned char out[64];
  LogCapture log;
  // Twenty bytes pad to 32, so 31 is one byte short. The needed size is checked against the padded
  // length, not the input length.
  EXPECT_EQ(Vlts_AesCBCEncode(key.data(), 256, data.data(), 20, iv.data(), 16, 2, out, 31), -1);
  EXPECT_TRUE(log.contains("the encode out buf is too short, the outDataLen:31, encLen:32"));
  EXPECT_EQ(Vlts_AesECBEncode(key.data(), 256, data.data(), 20, 2, out, 31), -1);
  // Decoding wants room for the full ciphertext length, even though the plaintext may turn out
  // shorter.
  EXPECT_EQ(Vlts_AesCBCDecode(key.data(), 256, out, 32, iv.data(), 16, 2, out, 16), -1);
  // From here one argument at a time leaves its valid range: a key of 100 bits, an IV of 8 bytes,
  // then padding code 4.
  EXPECT_EQ(Vlts_AesCBCEncode(key.data(), 100, data.data(), 20, iv.data(), 16, 2, out, 64), -1);
  EXPECT_EQ(Vlts_AesCBCEncode(key.data(), 256, data.data(), 20, iv.data(), 8, 2, out, 64), -1);
  EXPECT_EQ(Vlts_AesECBEncode(key.data(), 256, data.data(), 20, 4, out, 64), -1);
  EXPECT_EQ(Vlts_AesOFBEncode(key.data(), 256, data.data(), 20, iv.data(), 16, 0, out, 19), -1);
  // Ciphertext for a block mode must be whole blocks, and 20 bytes are not.
  EXPECT_EQ(Vlts_AesECBDecode(key.data(), 256, data.data(), 20, 3, out, 64), -1);
}

TEST(CryptoMac, KnownAnswers) {
  struct Digest {
    int id;
    const char* hex;
  };
  const Bytes abc = strBytes("abc");
  // For Vlts_HASH the ids 1 to 4 mean MD5, SHA-1, SHA-256 and SHA-512. The buffer below is sized
  // for the longest of them, 64 bytes.
  for (const Digest& d : std::vector<Digest>{
           {1, "900150983CD24FB0D6963F7D28E17F72"},
           {2, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
           {3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
           {4, "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD454D44"
               "23643CE80E2A9AC94FA54CA49F"}}) {
    unsigned char out[64];
    int n = Vlts_HASH(d.id, abc.data(), 3, sizeof out, out);
    // An error result of -1 is turned into length 0, giving an empty text that fails the
    // comparison. Converted directly to size_t it would become a huge length.
    EXPECT_EQ(toHex(out, static_cast<size_t>(n > 0 ? n : 0)), d.hex) << d.id;
  }
  struct Hmac {
    int id;
    Bytes key;
    Bytes data;
    const char* hex;
  };
  // The ids are numbered differently here: 2 is SHA-256 and 3 is SHA-512, whereas Vlts_HASH uses 2
  // for SHA-1. Do not pass an id from one function to the other.
  for (const Hmac& h : std::vector<Hmac>{
           {2, Bytes(20, 0x0b), strBytes("Hi There"),
            "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
           {3, Bytes(20, 0x0b), strBytes("Hi There"),
            "87AA7CDEA5EF619D4FF0B4241A1D6CB02379F4E2CE4EC2787AD0B30545E17CDEDAA833B7D6B8A702038B274EAEA3F4E4BE9D914E"
            "EB61F1702E696C203A126854"},
           {2, strBytes("Jefe"), strBytes("what do ya want for nothing?"),
            "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"}}) {
    unsigned char* mac = nullptr;
    int n = Vlts_HMAC(h.id, h.data.data(), static_cast<int>(h.data.size()), h.key.data(),
                      static_cast<int>(h.key.size()), &mac);
    EXPECT_EQ(toHex(mac, static_cast<size_t>(n > 0 ? n : 0)), h.hex);
    // Vlts_HMAC allocates the result and the caller frees it, unlike Vlts_HASH and
    // Vlts_CmacAes256, which write into a buffer supplied by the caller.
    free(mac);
  }
  // SP 800-38B D.3, AES-256.
  struct Cmac {
    size_t len;
    const char* hex;
  };
  const Bytes msg = hexBytes(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b1"
      "7ad2b417be66c3710");
  // Each case is a prefix of the same message. The lengths cover an empty message, one full block,
  // a last block that is partly filled (40 = 2 * 16 + 8) and four full blocks; CMAC treats a
  // complete last block differently from an incomplete one.
  for (const Cmac& c : std::vector<Cmac>{{0, "028962F61B7BF89EFC6B551F4667D983"},
                                         {16, "28A7023F452E8F82BD4BF28D8C37C35C"},
                                         {40, "AAF3D8F1DE5640C232F5B169B9C911E6"},
                                         {64, "E1992190549F6ED5696A2C056C315410"}}) {
    unsigned char out[16];
    EXPECT_EQ(Vlts_CmacAes256(kSpKey256.data(), msg.data(), static_cast<int>(c.len), out), 16);
    EXPECT_EQ(toHex(out, 16), c.hex) << c.len;
  }
}

// ---- RSA ----
namespace {
// Frees the key at scope end, also when an ASSERT leaves the test early. Freeing a null key does
// nothing, so a holder that was never filled is fine.
struct KeyHolder {
  EVP_PKEY* k = nullptr;
  ~KeyHolder() { EVP_PKEY_free(k); }
};
// Reads a key text into a holder. The previous key is released and the pointer cleared first, so
// one holder can serve several reads and a null afterwards reflects this read. Type 0 is a
// certificate, 1 a private key and 2 a public key.
int readBuf(const std::string& text, KeyHolder& h, int type, const char* pw = nullptr, int pwLen = 0) {
  EVP_PKEY_free(h.k);
  h.k = nullptr;
  return Vlts_RsaKeyReadBuf(u8(text), static_cast<int>(text.size()), &h.k, type,
                            reinterpret_cast<const unsigned char*>(pw), pwLen);
}
// Reference RSA through OpenSSL for a single block. It returns an empty buffer on failure, so a
// failed operation shows up as a size mismatch in the caller.
Bytes osslRsa(EVP_PKEY* key, bool enc, int pad, const Bytes& in) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  enc ? EVP_PKEY_encrypt_init(c) : EVP_PKEY_decrypt_init(c);
  // The padding can be set only after the init call has chosen the operation.
  EVP_PKEY_CTX_set_rsa_padding(c, pad);
  size_t n = 1024;
  Bytes out(n);
  int r = enc ? EVP_PKEY_encrypt(c, out.data(), &n, in.data(), in.size())
              : EVP_PKEY_decrypt(c, out.data(), &n, in.data(), in.size());
  EVP_PKEY_CTX_free(c);
  out.resize(r == 1 ? n : 0);
  return out;
}
}  // namespace

TEST(CryptoRsa, KeyReadingForms) {
  const RsaFixture& f = RsaFixture::get(2048);
  struct Case {
    const char* name;
    std::string text;
    int type;
    const char* pw;
    int ok;
  };
  const std::string pw65(65, 'p');
  // A password given for an unencrypted key does no harm. The lower-case entry takes 40 digits of
  // the real modulus plus "ab", a number of 21 bytes, so the reader is not tied to upper case or
  // to usual key sizes.
  const std::vector<Case> cases = {
      {"certificate, type 0", f.cert, 0, nullptr, 0},
      {"certificate, type 2", f.cert, 2, nullptr, -1},
      {"pkcs8 private", f.privPkcs8, 1, "ignored", 0},
      {"traditional private", f.privTraditional, 1, nullptr, 0},
      {"encrypted private, right password", f.privEncrypted, 1, RsaFixture::kPassword, 0},
      {"encrypted private, wrong password", f.privEncrypted, 1, "wrong", -1},
      {"encrypted private, no password", f.privEncrypted, 1, nullptr, -1},
      {"encrypted private, 65-byte password", f.privEncrypted, 1, pw65.c_str(), -1},
      {"spki public", f.pubSpki, 2, nullptr, 0},
      {"pkcs1 public", f.pubPkcs1, 2, nullptr, 0},
      {"N/E text", f.ne, 2, nullptr, 0},
      {"N/E lower-case hex", "N:" + std::string(f.ne.substr(2, 40)) + "ab,E:010001", 2, nullptr, 0},
      {"garbage", "not a key", 2, nullptr, -1},
      {"public as private", f.pubSpki, 1, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyHolder h;
    LogCapture log;
    EXPECT_EQ(readBuf(c.text, h, c.type, c.pw, c.pw ? static_cast<int>(strlen(c.pw)) : 0), c.ok);
    // The pointer must agree with the result: set on success, null on failure.
    EXPECT_EQ(h.k != nullptr, c.ok == 0);
    if (c.type == 1 && c.ok != 0) {
      EXPECT_TRUE(log.contains("read pri evp key failed"));
    }
  }
  KeyHolder h;
  LogCapture log;
  // For type 2 the reader tries the PKCS#1 form and then the other public form. A certificate fits
  // neither, so both messages appear.
  readBuf(f.cert, h, 2);
  EXPECT_TRUE(log.contains("get rsa pub key by pkcs1 failed"));
  EXPECT_TRUE(log.contains("get rsa pub key by pkcs8 failed"));
  LogCapture log2;
  // An encrypted key without a password ends in an argument message, which separates it from a
  // wrong password.
  readBuf(f.privEncrypted, h, 1);
  EXPECT_TRUE(log2.contains("the argument is invailed, pirvkey:"));
  // The key read from N/E equals the certificate's key.
  KeyHolder fromNe, fromCert;
  ASSERT_EQ(readBuf(f.ne, fromNe, 2), 0);
  ASSERT_EQ(readBuf(f.cert, fromCert, 0), 0);
  // EVP_PKEY_eq returns negative values for keys it cannot compare, so the result is checked
  // against 1 and not just for being non-zero.
  EXPECT_EQ(EVP_PKEY_eq(fromNe.k, fromCert.k), 1);
  // The text is bounded by its length: a NUL inside ends it.
  std::string withNul = f.ne + std::string("\0garbage", 8);
  EXPECT_EQ(readBuf(withNul, h, 2), 0);
}

TEST(CryptoRsa, NeTextRefusals) {
  // The refusals cover a missing or empty part, a lower-case or unknown tag, a leading comma,
  // digits that are not hex, a space inside the number, and a modulus or exponent of zero.
  for (const std::string& bad : {std::string("N:ABCD"), std::string("n:ABCD,E:03"), std::string("N:,E"),
                                 std::string("N:ABCD,X:03"), std::string(",N:AB,E:03"), std::string("N:,E:03"),
                                 std::string("N:-ttunn,E:03"), std::string("N:0000,E:03"), std::string("N:ABCD,E:00"),
                                 std::string("N:AB CD,E:03")}) {
    SCOPED_TRACE(bad);
    EVP_PKEY* k = nullptr;
    LogCapture log;
    EXPECT_EQ(Vlts_GetPublicKeyByNE(bad.c_str(), &k), -1);
    EXPECT_EQ(k, nullptr);
  }
  EVP_PKEY* k = nullptr;
  LogCapture log;
  EXPECT_EQ(Vlts_GetPublicKeyByNE("N:,E", &k), -1);
  EXPECT_TRUE(log.contains("The public key is invalid, the strPublic key:N:,E."));
}

TEST(CryptoRsa, FileReading) {
  const RsaFixture& f = RsaFixture::get(2048);
  TempDir dir;
  EVP_PKEY* k = nullptr;
  // The file holds the encrypted form, so this also shows that the password gets through the file
  // reader. The temporary strings last until the call returns.
  EXPECT_EQ(Vlts_RsaKeyRead(dir.file("key.pem", f.privEncrypted).c_str(), &k, 1, u8(std::string(RsaFixture::kPassword)),
                            static_cast<int>(strlen(RsaFixture::kPassword))),
            0);
  EVP_PKEY_free(k);
  k = nullptr;
  LogCapture log;
  // An empty file is refused because of its size, as the log text shows.
  EXPECT_EQ(Vlts_RsaKeyRead(dir.file("empty.pem", "").c_str(), &k, 0, nullptr, 0), -1);
  EXPECT_TRUE(log.contains("stat fail, file size:0"));
  EXPECT_EQ(Vlts_RsaKeyRead(dir.at("missing.pem").c_str(), &k, 0, nullptr, 0), -1);
  EXPECT_EQ(k, nullptr);
}

TEST(CryptoRsa, KeyNumbers) {
  const RsaFixture& f = RsaFixture::get(2048);
  KeyHolder priv, pub;
  ASSERT_EQ(readBuf(f.privPkcs8, priv, 1), 0);
  ASSERT_EQ(readBuf(f.pubSpki, pub, 2), 0);
  unsigned char* out = nullptr;
  // The exponent 65537 comes back as the three bytes 01 00 01, with no leading zeros.
  EXPECT_EQ(Vlts_RsaGetE(pub.k, &out), 3);
  EXPECT_EQ(toHex(out, 3), "010001");
  free(out);
  EXPECT_EQ(Vlts_RsaGetN(pub.k, &out), 256);
  // The modulus must match the fixture's text digit for digit. Its 256 bytes are the 2048 bits of
  // the key.
  EXPECT_EQ("N:" + toHex(out, 256) + ",E:010001", f.ne);
  free(out);
  // The private exponent has no fixed length, because leading zero bytes may be absent. Hence a
  // lower bound instead of 256.
  EXPECT_GT(Vlts_RsaGetD(priv.k, &out), 200);
  free(out);
  out = nullptr;
  // A public key has no private exponent; the call reports an error and leaves the pointer null.
  EXPECT_EQ(Vlts_RsaGetD(pub.k, &out), -1);
  EXPECT_EQ(out, nullptr);
}

TEST(CryptoRsa, EncryptionBlocksAgainstOpenSsl) {
  const RsaFixture& f = RsaFixture::get(2048);
  KeyHolder priv, pub;
  ASSERT_EQ(readBuf(f.privPkcs8, priv, 1), 0);
  ASSERT_EQ(readBuf(f.ne, pub, 2), 0);
  const Bytes data = randomBytes(500, 3);
  struct Case {
    int code;
    int ossl;
    size_t block;
  };
  for (const Case& c : {Case{1, RSA_PKCS1_PADDING, 245}, Case{2, RSA_PKCS1_OAEP_PADDING, 214}}) {
    SCOPED_TRACE(c.code);
    unsigned char* enc = nullptr;
    // Data longer than one block is split. With code 1, 500 bytes become 245 + 245 + 10, with code
    // 2 they become 214 + 214 + 72; both give three blocks of 256 bytes, 768 in total.
    ASSERT_EQ(Vlts_RsaEncode(pub.k, data.data(), 500, c.code, &enc), 768);
    // OpenSSL decrypts each block; block sizes are size - 11 and size - 42 (SHA-1 OAEP).
    Bytes joined;
    for (int b = 0; b < 3; ++b) {
      Bytes part = osslRsa(f.key, false, c.ossl, Bytes(enc + 256 * b, enc + 256 * (b + 1)));
      EXPECT_EQ(part.size(), b < 2 ? c.block : 500 - 2 * c.block);
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, data);
    unsigned char* dec = nullptr;
    // The decoder takes the joined ciphertext in one call and has to find the block borders
    // itself, then put the parts together in order.
    EXPECT_EQ(Vlts_RsaDecode(priv.k, enc, 768, c.code, &dec), 500);
    EXPECT_EQ(Bytes(dec, dec + 500), data);
    free(dec);
    free(enc);
    // The reverse: OpenSSL encrypts, this layer decrypts.
    Bytes oe = osslRsa(f.key, true, c.ossl, Bytes(data.begin(), data.begin() + 100));
    dec = nullptr;
    EXPECT_EQ(Vlts_RsaDecode(priv.k, oe.data(), 256, c.code, &dec), 100);
    free(dec);
  }
}

TEST(CryptoRsa, SizeAndPaddingRefusals) {
  const RsaFixture& f = RsaFixture::get(2048);
  KeyHolder priv, pub, small;
  ASSERT_EQ(readBuf(f.privPkcs8, priv, 1), 0);
  ASSERT_EQ(readBuf(f.pubSpki, pub, 2), 0);
  // A 512-bit key has a size of 64 bytes, which this layer refuses for both encryption and signing
  // although OpenSSL can generate it.
  EVP_PKEY* k512 = EVP_RSA_gen(512);
  ASSERT_NE(k512, nullptr);
  // One byte longer than the 256-byte modulus, so that the length check has something to refuse.
  // Other calls use shorter parts of the same buffer.
  const Bytes data(257, 1);
  unsigned char* out = nullptr;
  {
    LogCapture log;
    EXPECT_EQ(Vlts_RsaEncode(k512, data.data(), 10, 1, &out), -1);
    EXPECT_TRUE(log.contains("get RSA size failed. size:64"));
  }
  {
    LogCapture log;
    EXPECT_EQ(Vlts_RsaDecode(priv.k, data.data(), 257, 1, &out), -1);
    EXPECT_TRUE(log.contains("the rsa is invalid or flen is invalid, flen:257, rsaSize:256."));
  }
  {
    LogCapture log;
    // Recovering data with the public key goes with PKCS#1 padding. OAEP belongs to encryption and
    // is refused by name.
    EXPECT_EQ(Vlts_RsaPubDecode(pub.k, data.data(), 256, 2, &out), -1);
    EXPECT_TRUE(log.contains("padding type is invalid for public decode, padding: OAEP"));
  }
  EXPECT_EQ(Vlts_RsaEncode(pub.k, data.data(), 10, 3, &out), -1);
  unsigned char* sig = nullptr;
  EXPECT_EQ(Vlts_Rsa_Sign(k512, data.data(), 10, 1, 3, &sig), -1);
  // Padding code 2 is valid for encryption but not for signing, even with a key of sufficient
  // size.
  EXPECT_EQ(Vlts_Rsa_Sign(priv.k, data.data(), 10, 2, 3, &sig), -1);
  // Garbage ciphertext fails cleanly.
  EXPECT_EQ(Vlts_RsaDecode(priv.k, data.data(), 256, 1, &out), -1);
  EXPECT_EQ(out, nullptr);
  EVP_PKEY_free(k512);
}

TEST(CryptoRsa, SignaturesAgainstOpenSsl) {
  const RsaFixture& f = RsaFixture::get(2048);
  KeyHolder priv, pub;
  ASSERT_EQ(readBuf(f.privPkcs8, priv, 1), 0);
  ASSERT_EQ(readBuf(f.ne, pub, 2), 0);
  const Bytes data = strBytes("message signed by the cipher layer");
  // Indexed by hash id. Entry 0 is null because id 0 means no hash and is tested separately after
  // the loop.
  const char* names[] = {nullptr, "MD5", "SHA1", "SHA256", "SHA512"};
  TempDir dir;
  std::string pubPath = dir.file("pub.pem", f.pubSpki), dataPath = dir.file("data.bin", std::string(data.begin(), data.end()));
  for (int hash = 1; hash <= 4; ++hash) {
    SCOPED_TRACE(hash);
    unsigned char* sig = nullptr;
    ASSERT_EQ(Vlts_Rsa_Sign(priv.k, data.data(), static_cast<unsigned>(data.size()), 1, hash, &sig), 256);
    EXPECT_EQ(Vlts_Rsa_Verify(pub.k, data.data(), static_cast<unsigned>(data.size()), sig, 256, 1, hash), 0);
    // OpenSSL's EVP and its command line accept the signature.
    EVP_MD_CTX* m = EVP_MD_CTX_new();
    // The fixture's private key also contains the public half, so it can verify.
    EVP_DigestVerifyInit_ex(m, nullptr, names[hash], nullptr, nullptr, f.key, nullptr);
    EXPECT_EQ(EVP_DigestVerify(m, sig, 256, data.data(), data.size()), 1);
    EVP_MD_CTX_free(m);
    std::string sigPath = dir.file("sig" + std::to_string(hash), std::string(sig, sig + 256));
    int st = -1;
    // Standard error is merged into the output, so the tool's own message appears if the check
    // fails.
    std::string res = runCmd(std::string("openssl dgst -") + names[hash] + " -verify " + pubPath + " -signature " +
                                 sigPath + " " + dataPath + " 2>&1",
                             &st);
    EXPECT_EQ(st, 0) << res;
    Bytes changed = data;
    // Flipping a single bit of the message has to invalidate the signature.
    changed[3] ^= 1;
    LogCapture log;
    EXPECT_EQ(Vlts_Rsa_Verify(pub.k, changed.data(), static_cast<unsigned>(changed.size()), sig, 256, 1, hash), -1);
    EXPECT_TRUE(log.contains("verify final failed"));
    free(sig);
  }
  // Hash id 0: the data itself, PKCS#1 type 1, as OpenSSL's raw sign (rsautl -sign).
  unsigned char* sig = nullptr;
  ASSERT_EQ(Vlts_Rsa_Sign(priv.k, data.data(), static_cast<unsigned>(data.size()), 1, 0, &sig), 256);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(f.key, nullptr);
  // This operation returns the content that was signed. With id 0 that is the message itself and
  // not a digest, so it can be compared directly.
  EVP_PKEY_verify_recover_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  unsigned char rec[256];
  size_t rn = sizeof rec;
  ASSERT_EQ(EVP_PKEY_verify_recover(c, rec, &rn, sig, 256), 1);
  EVP_PKEY_CTX_free(c);
  EXPECT_EQ(Bytes(rec, rec + rn), data);
  EXPECT_EQ(Vlts_Rsa_Verify(pub.k, data.data(), static_cast<unsigned>(data.size()), sig, 256, 1, 0), 0);
  LogCapture log;
  // The signature is genuine but the message is one byte shorter. Without a hash, verification
  // compares the recovered bytes with the data, so the length has to match too.
  EXPECT_EQ(Vlts_Rsa_Verify(pub.k, data.data(), static_cast<unsigned>(data.size() - 1), sig, 256, 1, 0), -1);
  EXPECT_TRUE(log.contains("compare failed"));
  free(sig);
  sig = nullptr;
  // A raw signature has to fit into one block: 256 - 11 = 245 bytes is the limit, and 246 is one
  // too many.
  EXPECT_EQ(Vlts_Rsa_Sign(priv.k, Bytes(246, 1).data(), 246, 1, 0, &sig), -1);
  LogCapture log5;
  // Id 5 lies just past the supported range of 0 to 4. Both the lookup and its caller log the
  // failure.
  EXPECT_EQ(Vlts_Rsa_Sign(priv.k, data.data(), 4, 1, 5, &sig), -1);
  EXPECT_TRUE(log5.contains("hash is not support, hash:5"));
  EXPECT_TRUE(log5.contains("get hash info fail, hash:5"));
  // Public-key decryption recovers raw-signed data.
  unsigned char* rec2 = nullptr;
  ASSERT_EQ(Vlts_Rsa_Sign(priv.k, data.data(), static_cast<unsigned>(data.size()), 1, 0, &sig), 256);
  // Vlts_RsaPubDecode undoes a signature made with id 0 and returns the message length. The result
  // is a new buffer that must be freed separately from the signature.
  EXPECT_EQ(Vlts_RsaPubDecode(pub.k, sig, 256, 1, &rec2), static_cast<int>(data.size()));
  free(rec2);
  free(sig);
}
