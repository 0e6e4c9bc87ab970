/*
 * Puts a component interface over C helpers for AES, RSA and text encoding, all working on one
 * cipher handle, m_info, that setCertPath replaces. Encrypted data enters and leaves the AES
 * methods as base64 text. The salt variants first RSA-decrypt a salt text into an AES key, cache
 * it in m_saltKey, and then take the same path as the variants given a key. Methods of CCipher
 * report failure by returning false, mostly after a log line, while the ICipher defaults set an
 * error code instead.
 */
#include "Cipher/Cipher.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/Crypto.h"
#include "Cipher/CipherHelper.h"
#include "CipherManager/CipherManager.h"
#include "Hash/openssl/VltsHash.h"
#include "Random/VltsRand.h"
#include "Tessel/Error.h"

namespace Velmora {
namespace Vaultis {

#define CI_FUNC(name) "Velmora::Vaultis::CCipher::" name

// Shared body of the interface defaults: an implementation that leaves a method out still links,
// and its callers get false plus this last-error code.
bool ICipher::notImplemented() {
  Tessel::setLastError(0x10030010);
  return false;
}
bool ICipher::setCertPath(const char*, const char*) { return notImplemented(); }
bool ICipher::getEncryptInfo(std::string&, std::string&, std::vector<std::string>&) { return notImplemented(); }
bool ICipher::resetAesOption(const char*, int, const unsigned char*, int, int) { return notImplemented(); }
bool ICipher::aesDecryptWithSalt(const char*, const char*, int, Memory::CPacket&) { return notImplemented(); }
bool ICipher::aesDecryptWithKey(const char*, const unsigned char*, int, Memory::CPacket&) { return notImplemented(); }
bool ICipher::aesEncryptWithSalt(const unsigned char*, unsigned int, const char*, int, std::string&) {
  return notImplemented();
}
bool ICipher::aesEncryptWithKey(const unsigned char*, unsigned int, const unsigned char*, int, std::string&) {
  return notImplemented();
}
bool ICipher::rsaDecrypt(const unsigned char*, int, int, Memory::CPacket&) { return notImplemented(); }
bool ICipher::rsaEncrypt(const char*, const unsigned char*, int, int, Memory::CPacket&) { return notImplemented(); }
bool ICipher::baseStringEncode(const unsigned char*, int, std::string&) { return notImplemented(); }
bool ICipher::allocKey(unsigned char*, unsigned int) { return notImplemented(); }
bool ICipher::passwdToKeyIv(const unsigned char*, int, unsigned char*, int, unsigned char*, int) {
  return notImplemented();
}

// The name and pointer must match those given to unregisterFactory in the destructor.
CCipher::CFactory::CFactory() { Component::registerFactory("Vaultis::Cipher", this); }
CCipher::CFactory::~CFactory() { Component::unregisterFactory("Vaultis::Cipher", this); }

// The handle starts with no certificate, key or password. Methods that write into it directly,
// decodeSalt and rsaDecrypt, test it for null first.
CCipher::CCipher() : m_info(Vlts_CreateCipherInfo(nullptr, nullptr, nullptr, 0)) {}

CCipher::~CCipher() {
  Vlts_DestroyCipherInfo(m_info);
  // The cached salt key is plain AES key material, so it is overwritten before its packet gives
  // the memory back.
  if (m_saltKey.getSize() > 0) Vlts_Cleanse(m_saltKey.getBuffer(), m_saltKey.getSize());
}

Tessel::CVersion CCipher::getVersion() { return {"Vaultis::Cipher", 1, 0, 0, "svnrev", "Aug 17 2021"}; }

// Builds a complete new handle before touching the old one, so a failed call leaves the object
// working as before. Options set through resetAesOption belong to the old handle and are not
// carried over here.
bool CCipher::setCertPath(const char* certPath, const char* keyPath) {
  Memory::CPacket password;
  Component::IClient* client = nullptr;
  ICipherManager* manager = nullptr;
  Component::IFactoryUnknown* f = Component::getComponentFactory("Vaultis::CipherManager", Component::ClassID::local,
                                                                 Component::ServerInfo::none, client);
  // The cast of a null or foreign factory yields null. The manager is optional: without it the
  // password stays empty and the handle is built with length 0.
  if (auto* mf = dynamic_cast<ICipherManager::IFactory*>(f)) manager = Component::makeComponentInstance(mf->create());
  if (manager != nullptr) {
    manager->setAsCurrentUser(client);
    manager->getEncryptKey(0, password, 0);
  }
  VltsCipherInfo* info = Vlts_CreateCipherInfo(certPath, keyPath, password.getBuffer(),
                                               static_cast<int>(password.getSize()));
  // Wiped before info is tested, so the success and failure paths both pass through here.
  if (password.getSize() > 0) Vlts_Cleanse(password.getBuffer(), password.getSize());
  if (manager != nullptr) manager->release();
  if (client != nullptr) client->release();
  if (info == nullptr) {
    VLTS_LOG_MEM(CI_FUNC("setCertPath"), "set failed.\n");
    return false;
  }
  Vlts_DestroyCipherInfo(m_info);
  m_info = info;
  return true;
}

// Entries are appended to ciphers without clearing it, so the caller should pass an empty vector.
bool CCipher::getEncryptInfo(std::string& asymmetric, std::string& publicKey, std::vector<std::string>& ciphers) {
  static const char* kFunc = CI_FUNC("getEncryptInfo");
  VLTS_LOG(4, kFunc, "getEncryptInfo Enter.\n");
  char asym[17] = {0};
  char ne[1025] = {0};
  char list[129] = {0};
  if (Vlts_GetEncryptInfo(m_info, asym, sizeof asym, ne, sizeof ne, list, sizeof list) != 0) {
    VLTS_LOG_MEM(kFunc, "getEncryptInfo failed.\n");
    return false;
  }
  asymmetric = "RSA";
  publicKey = ne;
  std::string all(list);
  size_t start = 0;
  // Splits at tabs: "A\tB" finds the tab at 1, stores "A", restarts at 2, finds no further tab and
  // stores "B". An empty list still yields one empty string.
  for (;;) {
    size_t tab = all.find('\t', start);
    ciphers.push_back(all.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return true;
}

bool CCipher::resetAesOption(const char* mode, int bits, const unsigned char* iv, int ivLen, int padding) {
  return Vlts_ResetAesOption(m_info, mode, bits, iv, ivLen, padding) >= 0;
}

// Decodes the base64 text into one buffer and decrypts into a second. The func argument makes log
// lines carry the name of the public method that was called.
bool CCipher::decryptBase64(const char* content, const unsigned char* key, int keyLen, Memory::CPacket& out,
                            const char* func) {
  const int cap = Vlts_Base64DecodeLen(content);
  unsigned char* decoded = static_cast<unsigned char*>(Vlts_Calloc(static_cast<size_t>(cap)));
  if (decoded == nullptr) {
    VLTS_LOG_MEM(func, "allocate memory size:%d failed.\n", cap);
    return false;
  }
  const int n = Vlts_Base64Decode(decoded, content);
  // One AES block of 16 bytes is added to the ciphertext length, so 32 decoded bytes get a 48-byte
  // output buffer. The same size is passed on as the output limit.
  unsigned char* plain = static_cast<unsigned char*>(Vlts_Calloc(static_cast<size_t>(n) + 16));
  if (plain == nullptr) {
    VLTS_LOG_MEM(func, "allocate memory size:%d failed.\n", n + 16);
    free(decoded);
    return false;
  }
  int r = Vlts_AesDecryptWithKey(m_info, decoded, n, key, keyLen > 0 ? static_cast<unsigned>(keyLen) : 0u, plain,
                                 static_cast<unsigned>(n) + 16);
  free(decoded);
  if (r < 0) {
    free(plain);
    VLTS_LOG_MEM(func, "decode failed.\n");
    return false;
  }
  // An empty plaintext is a success, not an error. The buffer is released here because it is not
  // handed to byteBuf2Packet.
  if (r == 0) {
    free(plain);
    out = Memory::CPacket();
    return true;
  }
  // No free follows: from here on the method relies on the helper to own plain.
  byteBuf2Packet(plain, static_cast<size_t>(r), out);
  return true;
}

bool CCipher::encryptToBase64(const unsigned char* data, unsigned int len, const unsigned char* key, int keyLen,
                              std::string& out, const char* func) {
  // Keeps len + 16 within a signed int, since lengths go to the AES helper and come back as int.
  // The largest accepted len is 2147483631, which gives exactly 2147483647.
  if (len > 0x7FFFFFFF - 16) {
    VLTS_LOG_MEM(func, "allocate memory size:%u failed.\n", len);
    return false;
  }
  // The extra 16 bytes leave room for a whole block of padding when the input already ends on a
  // block boundary.
  unsigned char* buf = static_cast<unsigned char*>(Vlts_Calloc(len + 16));
  if (buf == nullptr) {
    VLTS_LOG_MEM(func, "allocate memory size:%u failed.\n", len + 16);
    return false;
  }
  int r = Vlts_AesEncryptWithKey(m_info, data, static_cast<int>(len), key, keyLen > 0 ? static_cast<unsigned>(keyLen) : 0u,
                                 buf, len + 16);
  if (r < 0) {
    free(buf);
    VLTS_LOG_MEM(func, "encode failed.\n");
    return false;
  }
  byteBufToBase64String(buf, static_cast<size_t>(r), out);
  return true;
}

bool CCipher::aesDecryptWithKey(const char* content, const unsigned char* key, int keyLen, Memory::CPacket& out) {
  static const char* kFunc = CI_FUNC("aesDecryptWithKey");
  if (content == nullptr || content[0] == '\0') {
    VLTS_LOG_MEM(kFunc, "the content is empty.\n");
    return false;
  }
  return decryptBase64(content, key, keyLen, out, kFunc);
}

// Makes m_saltKey the key for this salt. RSA decryption is costly, so it runs only when the text
// differs from the one decoded last.
bool CCipher::refreshSalt(const char* salt, int rsaPadding, const char* func) {
  if (m_salt == salt) return true;
  Memory::CPacket key;
  if (!decodeSalt(salt, rsaPadding, key)) {
    // Forgetting the text forces a new decode next time. The old key bytes stay in m_saltKey but
    // cannot be picked up, because both callers refuse an empty salt.
    m_salt.clear();
    VLTS_LOG_MEM(func, "decode salt failed.\n");
    return false;
  }
  if (m_saltKey.getSize() > 0) Vlts_Cleanse(m_saltKey.getBuffer(), m_saltKey.getSize());
  m_salt = salt;
  m_saltKey = key;
  return true;
}

bool CCipher::aesDecryptWithSalt(const char* content, const char* salt, int rsaPadding, Memory::CPacket& out) {
  static const char* kFunc = CI_FUNC("aesDecryptWithSalt");
  if (content == nullptr || content[0] == '\0') {
    VLTS_LOG_MEM(kFunc, "the content is empty.\n");
    return false;
  }
  // Must come before refreshSalt, which compares the text at once: null cannot be compared, and an
  // empty salt would equal a cleared m_salt and count as a cache hit.
  if (salt == nullptr || salt[0] == '\0') {
    VLTS_LOG_MEM(kFunc, "the salt is empty.\n");
    return false;
  }
  if (!refreshSalt(salt, rsaPadding, kFunc)) return false;
  return decryptBase64(content, m_saltKey.getBuffer(), static_cast<int>(m_saltKey.getSize()), out, kFunc);
}

// Unlike the decrypting side, this has no test for empty input; a len of 0 goes on to the AES
// helper.
bool CCipher::aesEncryptWithKey(const unsigned char* data, unsigned int len, const unsigned char* key, int keyLen,
                                std::string& out) {
  return encryptToBase64(data, len, key, keyLen, out, CI_FUNC("aesEncryptWithKey"));
}

// The salt is decrypted here too, so encrypting needs a handle that can do the RSA decryption, not
// just a public key.
bool CCipher::aesEncryptWithSalt(const unsigned char* data, unsigned int len, const char* salt, int rsaPadding,
                                 std::string& out) {
  static const char* kFunc = CI_FUNC("aesEncryptWithSalt");
  if (salt == nullptr || salt[0] == '\0') {
    VLTS_LOG_MEM(kFunc, "the salt is empty.\n");
    return false;
  }
  if (!refreshSalt(salt, rsaPadding, kFunc)) return false;
  return encryptToBase64(data, len, m_saltKey.getBuffer(), static_cast<int>(m_saltKey.getSize()), out, kFunc);
}

// Turns the salt text into bytes, RSA-decrypts them and fits the result to the key size of the
// current cipher. A shorter key is filled up with zeros and a longer one refused: at 128 bits, 10
// bytes become those 10 plus 6 zeros, while 17 bytes fail.
bool CCipher::decodeSalt(const char* salt, int rsaPadding, Memory::CPacket& out) {
  static const char* kFunc = CI_FUNC("decodeSalt");
  if (m_info == nullptr) {
    VLTS_LOG_MEM(kFunc, "the handle is null.\n");
    return false;
  }
  if (salt == nullptr || salt[0] == '\0') {
    VLTS_LOG_MEM(kFunc, "the salt is empty.\n");
    return false;
  }
  unsigned char* bin = nullptr;
  int binLen = Vlts_BaseStringDecode(salt, &bin);
  if (binLen <= 0) {
    VLTS_LOG_MEM(kFunc, "decode salt:%s failed.\n", salt);
    free(bin);
    return false;
  }
  // Vlts_RsaDecrypt takes no padding argument and gets it through the handle. The value stays
  // there, so each caller sets it anew before decrypting.
  m_info->rsaPadding = rsaPadding;
  unsigned char* key = nullptr;
  int k = Vlts_RsaDecrypt(m_info, bin, binLen, &key);
  free(bin);
  if (k < 0) {
    VLTS_LOG_MEM(kFunc, "decode salt failed.\n");
    return false;
  }
  const int bits = Vlts_GetCipherBits(m_info);
  if (bits <= 0 || k > bits / 8) {
    if (bits <= 0)
      VLTS_LOG_MEM(kFunc, "the cipher bits:%d is wrong.\n", bits);
    else
      VLTS_LOG_MEM(kFunc, "decode salt key length is invalid, the len:%d.\n", k);
    Vlts_Cleanse(key, static_cast<size_t>(k));
    free(key);
    return false;
  }
  Memory::CPacket packet(static_cast<size_t>(bits / 8));
  // A failed allocation shows up as a packet of the wrong size, hence the comparison.
  if (packet.getSize() != static_cast<size_t>(bits / 8)) {
    VLTS_LOG_MEM(kFunc, "malloc size:%d failed.\n", bits / 8);
    Vlts_Cleanse(key, static_cast<size_t>(k));
    free(key);
    return false;
  }
  memset(packet.getBuffer(), 0, packet.getSize());
  memcpy(packet.getBuffer(), key, static_cast<size_t>(k));
  // The decrypted key is wiped before free on this path as on the error paths above.
  Vlts_Cleanse(key, static_cast<size_t>(k));
  free(key);
  out = packet;
  return true;
}

bool CCipher::rsaDecrypt(const unsigned char* data, int len, int rsaPadding, Memory::CPacket& out) {
  static const char* kFunc = CI_FUNC("rsaDecrypt");
  if (m_info == nullptr) {
    VLTS_LOG_ERR(kFunc, "the handle is null.\n");
    return false;
  }
  m_info->rsaPadding = rsaPadding;
  unsigned char* plain = nullptr;
  int r = Vlts_RsaDecrypt(m_info, data, len, &plain);
  if (r < 0) {
    VLTS_LOG_MEM(kFunc, "decode failed.\n");
    return false;
  }
  byteBuf2Packet(plain, static_cast<size_t>(r), out);
  return true;
}

// Works from the caller's public key text alone and does not use m_info, so no certificate has to
// be set.
bool CCipher::rsaEncrypt(const char* publicKey, const unsigned char* data, int len, int rsaPadding,
                         Memory::CPacket& out) {
  unsigned char* enc = nullptr;
  int r = Vlts_RsaEncrypt_Inner(publicKey, data, len, rsaPadding, &enc);
  if (r < 0) {
    VLTS_LOG_MEM(CI_FUNC("rsaEncrypt"), "encode failed.\n");
    return false;
  }
  byteBuf2Packet(enc, static_cast<size_t>(r), out);
  return true;
}

bool CCipher::baseStringEncode(const unsigned char* data, int len, std::string& out) {
  char* hex = nullptr;
  int r = Vlts_BaseStringEncode(data, len, &hex);
  if (r < 0) {
    free(hex);
    VLTS_LOG_MEM(CI_FUNC("baseStringEncode"), "encode failed.\n");
    return false;
  }
  // Copies by the returned length, after which the helper's buffer can be freed.
  out.assign(hex, static_cast<size_t>(r));
  free(hex);
  return true;
}

bool CCipher::allocKey(unsigned char* buf, unsigned int len) {
  // The upper limit exists because Vlts_Rand takes its length as an int.
  if (buf == nullptr || len == 0 || len > 0x7FFFFFFF) {
    VLTS_LOG_MEM(CI_FUNC("allocKey"), "the argument is null or the len:%u invaild.\n", len);
    return false;
  }
  if (Vlts_Rand(buf, static_cast<int>(len)) != 0) {
    // Nothing of a buffer the generator did not fill may pass for a key.
    Vlts_Cleanse(buf, len);
    VLTS_LOG_MEM(CI_FUNC("allocKey"), "get random failed.\n");
    return false;
  }
  return true;
}

// Stretches a password over key and IV with a chain of 32-byte digests: the first hashes the
// password, each later one the digest before it. Bytes fill the key first, then the IV. With
// keyLen 32 and ivLen 16, digest one is the key and the first 16 bytes of digest two are the IV;
// with 16 and 16, one digest serves both.
bool CCipher::passwdToKeyIv(const unsigned char* passwd, int passwdLen, unsigned char* key, int keyLen,
                            unsigned char* iv, int ivLen) {
  static const char* kFunc = CI_FUNC("passwdToKeyIv");
  if (passwd == nullptr || passwdLen <= 0 || keyLen < 0 || ivLen < 0) {
    VLTS_LOG_MEM(kFunc, "the argument is null or the len:%d,keyLen:%d,ivLen:%d invaild.\n", passwdLen, keyLen, ivLen);
    return false;
  }
  // The object serves only to find out whether hash id 3 can be created before any output is
  // written.
  VltsHASH* h = Vlts_HASHCreate(3);
  if (h == nullptr) {
    VLTS_LOG_ERR(kFunc, "create hash object fail\n");
    return false;
  }
  Vlts_HASHDestroy(h);
  unsigned char d[32];
  const unsigned char* src = passwd;
  int srcLen = passwdLen;
  int keyDone = 0, ivDone = 0;
  bool ok = true;
  do {
    // From the second round on src is d itself, so input and output are the same array.
    if (Vlts_HASH(3, src, srcLen, sizeof d, d) != 32) {
      VLTS_LOG_ERR(kFunc, "hash final fail\n");
      // Leaves the loop instead of returning, so that d is still wiped. Key or IV bytes from
      // earlier rounds may already be written; the caller must not use them after false.
      ok = false;
      break;
    }
    src = d;
    srcLen = 32;
    for (int i = 0; i < 32 && (keyDone < keyLen || ivDone < ivLen); ++i) {
      if (keyDone < keyLen) {
        // A null key or iv is skipped but still counted, so asking for the IV alone gives the same
        // IV as asking for both.
        if (key) key[keyDone] = d[i];
        ++keyDone;
      } else {
        if (iv) iv[ivDone] = d[i];
        ++ivDone;
      }
    }
  } while (keyDone < keyLen || ivDone < ivLen);
  Vlts_Cleanse(d, sizeof d);
  return ok;
}

}  // namespace Vaultis
}  // namespace Velmora

// May be called repeatedly and from several threads: the factory is built and registered once,
// then lives until the program ends, when its destructor unregisters it.
void initVaultisCipherComponentLibrary(void) {
  static std::once_flag once;
  std::call_once(once, [] { static Velmora::Vaultis::CCipher::CFactory factory; });
}
