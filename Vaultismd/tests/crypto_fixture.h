/*
 * Supplies test material that is independent of the code under test: RSA keys generated by OpenSSL
 * and written out in several text forms, temporary folders, and a way to run shell commands. A
 * test asks RsaFixture::get for a key size, feeds one of its texts to a reader, and checks the
 * result against the original key. Keys are kept for the whole run and shared between tests, so
 * they are handed out as const. Paths made through TempDir stop being valid when the object goes.
 */
#pragma once
// RSA keys made by OpenSSL for the cipher tests, in every text form the readers take.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "vlts_test_util.h"

// Takes ownership of the BIO. The memory it exposes belongs to the BIO, so the text is copied
// before the free.
inline std::string bioText(BIO* b) {
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string s(p, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

struct RsaFixture {
  EVP_PKEY* key = nullptr;
  std::string privPkcs8, privTraditional, privEncrypted, pubSpki, pubPkcs1, cert, ne;
  static constexpr const char* kPassword = "secret-pass";

  explicit RsaFixture(unsigned bits) {
    key = EVP_RSA_gen(bits);
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    privPkcs8 = bioText(b);
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    privTraditional = bioText(b);
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8PrivateKey(b, key, EVP_aes_256_cbc(), kPassword, static_cast<int>(strlen(kPassword)), nullptr,
                                  nullptr);
    privEncrypted = bioText(b);
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(b, key);
    pubSpki = bioText(b);
    b = BIO_new(BIO_s_mem());
    // "type-specific" selects the bare RSA structure (PKCS#1), as opposed to the general wrapper
    // that PEM_write_bio_PUBKEY writes above.
    OSSL_ENCODER_CTX* ectx = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
    OSSL_ENCODER_to_bio(ectx, b);
    OSSL_ENCODER_CTX_free(ectx);
    pubPkcs1 = bioText(b);
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("vaultis test"), -1, -1,
                               0);
    // Issuer and subject are the same name and the key signs itself, which makes a self-signed
    // certificate. It is valid for one hour from creation.
    X509_set_issuer_name(x, name);
    X509_sign(x, key, EVP_sha256());
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, x);
    cert = bioText(b);
    X509_free(x);
    BIGNUM *n = nullptr, *e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    // Gives upper-case hex in whole bytes, so the usual exponent 65537 appears as 010001.
    char* nh = BN_bn2hex(n);
    char* eh = BN_bn2hex(e);
    ne = std::string("N:") + nh + ",E:" + eh;
    OPENSSL_free(nh);
    OPENSSL_free(eh);
    BN_free(n);
    BN_free(e);
  }
  ~RsaFixture() { EVP_PKEY_free(key); }

  // Shared keys: generating them is the slow part of these tests.
  static const RsaFixture& get(unsigned bits) {
    static std::map<unsigned, std::unique_ptr<RsaFixture>> keys;
    auto it = keys.find(bits);
    // The map stores pointers, so references given out earlier stay valid when another size is
    // added.
    if (it == keys.end()) it = keys.emplace(bits, std::make_unique<RsaFixture>(bits)).first;
    return *it->second;
  }
};

// The pointer lives as long as the string. With a temporary argument it is good until the end of
// the calling statement.
inline const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A file in a fresh temporary folder, removed with the object.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the chosen name into this array, so it must be a modifiable copy.
    char tmpl[] = "/tmp/vlts-cipher-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = path + "/" + name;
    // The unnamed stream closes at the end of the statement, so the content is on disk before the
    // path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string at(const std::string& name) const { return path + "/" + name; }
};

inline std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs a shell command and returns its standard output.
inline std::string runCmd(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  // This is the wait status from pclose, 0 for a normal exit with code 0. It is left untouched
  // when the command could not be started, which is why callers begin with -1.
  if (status) *status = st;
  return out;
}
