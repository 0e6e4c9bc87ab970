/*
 * Turns hex text, strings and seeds into byte vectors, captures log lines, and computes digests,
 * MACs, ciphers and SM2 results with OpenSSL for tests to compare with. The SM2 helpers work on an
 * EVP_PKEY owned by the Pkey that osslSm2Key or osslSm2Generate returns, so that Pkey must outlive
 * the calls. Signing and verifying share one context setup and teardown, so both use the same
 * identity. A raw (r, s) pair goes through minimalSigDer before osslSm2Verify can read it.
 */
#pragma once
// Helpers shared by the Vaultismd tests: hex conversion and OpenSSL 3 reference operations.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/param_build.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/Log.h"

using Bytes = std::vector<unsigned char>;

inline Bytes hexBytes(const std::string& hex) {
  Bytes out;
  std::string h;
  for (char c : hex)
    if (!isspace(static_cast<unsigned char>(c))) h += c;
  // Testing i + 1 keeps the loop from running on empty input and drops an odd last digit: "0A 1b2"
  // gives 0A 1B.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string toHex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // The high nibble comes first, so 0x3F becomes "3F".
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

inline Bytes strBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes randomBytes(size_t n, unsigned seed) {
  Bytes b(n);
  // The same seed gives the same bytes on every run, and a shorter result is a prefix of a longer
  // one. Unsigned arithmetic wraps, which the generator relies on.
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after a short
    // period.
    c = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

// Collects the log lines of one test.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    // The sink holds this object's address, so the capture must stay where it was built until its
    // destructor removes the sink.
    Velmora::Tessel::setLogSink([this](int, const char*, const char*, const char*, int, const char*, const char* t) {
      lines.push_back(t);
    });
  }
  ~LogCapture() { Velmora::Tessel::setLogSink(nullptr); }
  // Matches a substring within one line; text spread over two lines is not found.
  bool contains(const std::string& s) const {
    for (auto& l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
};

// ---- OpenSSL references ----
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Bytes osslDigest(const char* name, const Bytes& data) {
  // 64 bytes hold the longest standard digest, such as SHA-512; n then cuts the result to the real
  // length.
  unsigned char out[64];
  unsigned int n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  EVP_MD_free(md);
  return Bytes(out, out + n);
}

inline Bytes osslHmac(const char* digest, const Bytes& key, const Bytes& data) {
  unsigned char out[64];
  size_t n = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.data(), key.size(), data.data(), data.size(), out,
            sizeof out, &n);
  return Bytes(out, out + n);
}

inline Bytes osslCipher(const char* name, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // An empty iv is passed as null, for modes such as ECB that take none.
  EVP_CipherInit_ex2(ctx, c, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0, nullptr);
  // With padding off, a block mode needs whole blocks and returns as many bytes as it got: 32 in,
  // 32 out.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  out.resize(static_cast<size_t>(n + m));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return out;
}

// An SM2 key from raw 32-byte values; priv may be empty for a public key.
inline Pkey osslSm2Key(const Bytes& x, const Bytes& y, const Bytes& priv) {
  // 0x04 marks an uncompressed point, so pub is 65 bytes: the mark, x, then y.
  Bytes pub = {0x04};
  pub.insert(pub.end(), x.begin(), x.end());
  pub.insert(pub.end(), y.begin(), y.end());
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  BIGNUM* bn = nullptr;
  if (!priv.empty()) {
    bn = BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, bn);
  }
  // The builder refers to pub and bn until this call copies their values, so neither may be
  // released earlier.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, priv.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn);
  return Pkey(key);
}

inline Pkey osslSm2Generate(Bytes& x, Bytes& y, Bytes& priv) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  unsigned char pub[65];
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &n);
  // Byte 0 is the 0x04 mark, which leaves x in bytes 1 to 32 and y in 33 to 64.
  x.assign(pub + 1, pub + 33);
  y.assign(pub + 33, pub + 65);
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &bn);
  priv.assign(32, 0);
  // Padding to 32 bytes keeps leading zeros, which a plain conversion would drop and so shorten
  // the key.
  BN_bn2binpad(bn, priv.data(), 32);
  BN_free(bn);
  return Pkey(key);
}

// OpenSSL 3 hashes an empty identity unless told otherwise; the system's default is GM/T 0009's.
inline EVP_MD_CTX* osslSm2DigestCtx(EVP_PKEY* key) {
  EVP_MD_CTX* m = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
  // The identity goes into the hash ahead of the message, so it must be set before the sign or
  // verify init.
  EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
  EVP_MD_CTX_set_pkey_ctx(m, pctx);
  return m;
}
inline void osslFreeDigestCtx(EVP_MD_CTX* m) {
  // A key context attached by the caller is not freed with the digest context, so it is fetched
  // and freed here while m still exists.
  EVP_PKEY_CTX_free(EVP_MD_CTX_get_pkey_ctx(m));
  EVP_MD_CTX_free(m);
}

// Signature over msg with SM3 and the default identity; DER out.
inline Bytes osslSm2Sign(EVP_PKEY* key, const Bytes& msg) {
  EVP_MD_CTX* m = osslSm2DigestCtx(key);
  EVP_DigestSignInit(m, nullptr, EVP_sm3(), nullptr, key);
  size_t n = 0;
  // The null buffer asks for the largest size only; the DER length varies with r and s, hence the
  // resize after signing.
  EVP_DigestSign(m, nullptr, &n, msg.data(), msg.size());
  Bytes sig(n);
  EVP_DigestSign(m, sig.data(), &n, msg.data(), msg.size());
  sig.resize(n);
  osslFreeDigestCtx(m);
  return sig;
}

inline bool osslSm2Verify(EVP_PKEY* key, const Bytes& msg, const Bytes& der) {
  EVP_MD_CTX* m = osslSm2DigestCtx(key);
  EVP_DigestVerifyInit(m, nullptr, EVP_sm3(), nullptr, key);
  int ok = EVP_DigestVerify(m, der.data(), der.size(), msg.data(), msg.size());
  osslFreeDigestCtx(m);
  // Zero means a mismatch and a negative value an error, such as malformed DER; both count as not
  // verified.
  return ok == 1;
}

inline Bytes osslSm2Crypt(EVP_PKEY* key, bool enc, const Bytes& in, bool* ok = nullptr) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  int r = enc ? EVP_PKEY_encrypt_init(c) : EVP_PKEY_decrypt_init(c);
  size_t n = 0;
  if (r == 1) r = enc ? EVP_PKEY_encrypt(c, nullptr, &n, in.data(), in.size()) : EVP_PKEY_decrypt(c, nullptr, &n, in.data(), in.size());
  Bytes out(n);
  if (r == 1) r = enc ? EVP_PKEY_encrypt(c, out.data(), &n, in.data(), in.size()) : EVP_PKEY_decrypt(c, out.data(), &n, in.data(), in.size());
  // A failure at any step gives an empty result; ok tells it from a genuinely empty one.
  out.resize(r == 1 ? n : 0);
  if (ok) *ok = r == 1;
  EVP_PKEY_CTX_free(c);
  return out;
}

// Minimal DER of an (r, s) pair, the only form OpenSSL accepts.
inline Bytes minimalSigDer(const unsigned char r[32], const unsigned char s[32]) {
  auto integer = [](const unsigned char* v) {
    // Stopping at 31 keeps one byte, so zero is encoded as 02 01 00.
    int skip = 0;
    while (skip < 31 && v[skip] == 0) ++skip;
    Bytes b = {0x02};
    // DER integers are signed, so a set top bit needs a zero byte in front: a value of 0x80
    // becomes 02 02 00 80.
    bool pad = v[skip] & 0x80;
    b.push_back(static_cast<unsigned char>(32 - skip + (pad ? 1 : 0)));
    if (pad) b.push_back(0);
    b.insert(b.end(), v + skip, v + 32);
    return b;
  };
  Bytes ri = integer(r), si = integer(s);
  // Each integer takes at most 35 bytes, so the sum is at most 70 and fits the one-byte length
  // form.
  Bytes out = {0x30, static_cast<unsigned char>(ri.size() + si.size())};
  out.insert(out.end(), ri.begin(), ri.end());
  out.insert(out.end(), si.begin(), si.end());
  return out;
}
