/*
 * Hands out a table of key functions and keeps the fetched SM4 keys in one process-wide list,
 * where callers name a key by its integer id. getKey makes the signed proof if there is none yet,
 * searches the list and then asks the key service; encrypt and decrypt look the key up again by
 * id. Before getKey can work, initQyKMSModule must supply the client handler and the signing
 * table, and getQySymmetricCrypto must create the list. Where locks nest, initMutex comes first,
 * and tableMutex comes before listMutex.
 */
#include "GMCrypto/QyKMS.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/GMCrypto.h"
#include "GMCrypto/gm_log.h"
#include "GMCrypto/gm_settings.h"
#include "GMCrypto/sm2.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/gm_util.h"
#include "GMCrypto/sm4.h"
#include "GMCrypto/vqk_client.h"

namespace {
// The mutexes are function-local statics, built on first use, so they don't depend on the order in
// which globals are initialised.
std::mutex& initMutex() {
  static std::mutex m;
  return m;
}
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::mutex& listMutex() {
  static std::mutex m;
  return m;
}

bool g_inited = false;                // under initMutex
vqk_handler g_client = nullptr;       // under initMutex; kept for the process
GMAsymmetricCrypto* g_asym = nullptr;  // under initMutex
QySymmetricCrypto* g_sym = nullptr;    // under tableMutex
// Null until getQySymmetricCrypto creates it and again after uninitQyKMSModule, so it must be
// tested under the lock before use.
std::list<kms_key_record>* g_keys = nullptr;  // under listMutex
// Keeps counting across a stop and restart, so a stale id doesn't match a key fetched later.
int g_nextId = 1;                      // under listMutex


// Gives null after a stop too, although g_client itself survives for the next start.
vqk_handler client() {
  std::lock_guard<std::mutex> l(initMutex());
  return g_inited ? g_client : nullptr;
}
GMAsymmetricCrypto* asym() {
  std::lock_guard<std::mutex> l(initMutex());
  return g_asym;
}

// The arguments are expanded twice, so they must have no side effects.
#define LOG_KMS(...)       \
  do {                     \
    printf(__VA_ARGS__);   \
    GM_KMS_LOG(__VA_ARGS__); \
  } while (0)

// The proof texts for the key queries: 32 random bytes signed with the sync key pair.
int makeProof() {
  // The init mutex is never taken inside the proof mutex (stop takes them the other way round).
  GMAsymmetricCrypto* a = asym();
  kms_proof_state& p = kms_proof();
  std::lock_guard<std::mutex> l(p.mutex);
  // One proof serves the later key queries until uninitQyKMSModule clears it. A failed attempt
  // leaves made false, so the next getKey starts again with new random bytes.
  if (p.made) return 0;
  if (a == nullptr) return -202;
  unsigned char rnd[32];
  if (genrandom(rnd, 32) != 0) return -1;
  unsigned char point[64];
  if (a->getSyncKeyPairs(a, point) != 0) {
    LOG_KMS("getSyncKeyPairs failed\n");
    return -202;
  }
  GMPublicPoint pt;
  memcpy(pt.x, point, 32);
  memcpy(pt.y, point + 32, 32);
  // The customary SM2 default user ID. It goes into the signed digest, so a verifier has to use
  // the same 16 bytes.
  pt.id = reinterpret_cast<const unsigned char*>("1234567812345678");
  pt.idLen = 16;
  GMDataItem item{rnd, 32};
  GMDigest dg;
  if (a->sm3Hash2Sign(a, &item, 1, &pt, &dg) != 0 || !dg.valid) {
    LOG_KMS("sm3Hash2Sign failed\n");
    return -408;
  }
  unsigned char der[80];
  // len goes in as the capacity, 80 here against the 72 that sm2Sign requires, and comes back as
  // the DER length used for decoding.
  GMSignatureOut out{der, sizeof der};
  int rc = a->sm2Sign(a, dg.digest, &out);
  if (rc != 0) {
    LOG_KMS("sm2Sign failed ret = %d\n", rc);
    return -402;
  }
  ECCSignature sig;
  rc = DecodeECCSignature(&sig, der, (int)out.len);
  if (rc != 0) {
    LOG_KMS("DecodeECCSignature failed ret = %d\n", rc);
    return rc;
  }
  using gm_util::hex;
  p.plain = hex(rnd, 32);
  p.sign = hex(reinterpret_cast<const unsigned char*>(&sig), sizeof sig);
  // Set last, once both texts are in place, so that an early return can't leave a half-made proof
  // marked as ready.
  p.made = true;
  return 0;
}

// Returns the id of a cached or newly fetched key, or an error code. keyVersion is read and
// written: an empty string accepts any cached version, and on success it holds the version found.
int getKeyImpl(QySymmetricCrypto* thiz, char* keyVersion, const char* deriveKeyId) {
  vqk_handler h = client();
  // The scan stops at 66 characters, enough to tell an allowed length from one that is too long: a
  // 64-character identifier passes, while one of 70 counts as 66 and is refused.
  const size_t idLen = deriveKeyId ? strnlen(deriveKeyId, 66) : 0;
  if (h == nullptr || thiz == nullptr || keyVersion == nullptr || deriveKeyId == nullptr || idLen == 0 ||
      idLen > 64) {
    printf("parameter is NULL, handler = %p, thiz = %p, keyVersion = %s, deriveKeyId = %p\n", h, (void*)thiz,
           keyVersion ? "set" : "(null)", (const void*)deriveKeyId);
    return -1;
  }
  int rc = makeProof();
  if (rc != 0) return rc;
  char ver[16];
  // 15 bytes are read whatever the string's length, and 16 are written back on success, so the
  // caller's buffer must have at least 16 bytes.
  memcpy(ver, keyVersion, 15);
  ver[15] = '\0';
  {
    std::lock_guard<std::mutex> l(listMutex());
    if (g_keys) {
      for (const kms_key_record& r : *g_keys) {
        // The first match in fetch order wins. With "K1" cached at version "3", asking for "K1"
        // with an empty version returns that id and writes "3" back, without a request.
        if (strcmp(r.deriveKeyId, deriveKeyId) == 0 && (ver[0] == '\0' || strcmp(r.keyVersion, ver) == 0)) {
          memset(keyVersion, 0, 16);
          memcpy(keyVersion, r.keyVersion, strnlen(r.keyVersion, 15));
          return r.id;
        }
      }
    }
  }
  kms_key_record rec;
  memset(&rec, 0, sizeof rec);
  rc = vqk_getKeyByVerWithHttp(h, ver, deriveKeyId, nullptr, &rec);
  if (rc != 0) {
    LOG_KMS("vqk_getKeyByVerWithHttp failed ret = %d\n", rc);
    Vlts_Cleanse(&rec, sizeof rec);
    return rc;
  }
  // A success without a filled key hands out no key id.
  if (!rec.valid) {
    LOG_KMS("vqk_getKeyByVerWithHttp returned no key\n");
    return -104;
  }
  // The record is stored under the identifier the caller asked for, because the cache search above
  // compares against exactly that.
  memcpy(rec.deriveKeyId, deriveKeyId, idLen);
  rec.deriveKeyId[idLen] = '\0';
  int id;
  {
    std::lock_guard<std::mutex> l(listMutex());
    // The list lock is not held during the request, so a stop may have deleted the list meanwhile.
    // The key is then wiped, not stored.
    if (g_keys == nullptr) {
      Vlts_Cleanse(&rec, sizeof rec);
      return -1;
    }
    id = rec.id = g_nextId++;
    g_keys->push_back(rec);
  }
  memset(keyVersion, 0, 16);
  memcpy(keyVersion, rec.keyVersion, strnlen(rec.keyVersion, 15));
  Vlts_Cleanse(&rec, sizeof rec);
  return id;
}

// Repeated getKey calls can return the same id and no use count is kept, so one destroy ends the
// key for everyone holding that id.
int destroyKeyImpl(QySymmetricCrypto* thiz, int keyId) {
  if (thiz == nullptr || keyId <= 0) {
    LOG_KMS("keyid error = %d\n", keyId);
    return -1;
  }
  std::lock_guard<std::mutex> l(listMutex());
  if (g_keys == nullptr) return -1;
  for (auto it = g_keys->begin(); it != g_keys->end(); ++it) {
    if (it->id == keyId) {
      // Wiped before erase, which frees the node without clearing the key bytes.
      Vlts_Cleanse(&*it, sizeof *it);
      g_keys->erase(it);
      return 0;
    }
  }
  return -1;
}

// OFB XORs the data with a key stream, so both directions run the same code and enc only affects
// the argument check. out->len is the capacity on entry and the result length on return: 20 bytes
// into a 32-byte buffer leave it at 20.
int cryptImpl(bool enc, QySymmetricCrypto* thiz, int keyId, const unsigned char* iv, const QyBuffer* in,
              QyBuffer* out) {
  if (thiz == nullptr || keyId <= 0 || iv == nullptr || in == nullptr || out == nullptr || in->data == nullptr ||
      out->data == nullptr || (!enc && out->len < in->len)) {
    printf("Input parameters is null or error\n");
    return -1;
  }
  if (out->len < in->len) {
    printf("uiDataLength > cipherdata->len [uiDataLength = %d, cipherdata->len = %d]\n", (int)in->len,
           (int)out->len);
    return -1;
  }
  // The cipher takes its length as an int, so a larger value would turn negative in the cast.
  if (in->len > 0x7fffffffu) return -1;
  unsigned char key[16];
  bool found = false;
  {
    // The key is copied out under the lock, so the cipher runs unlocked and a concurrent
    // destroyKey can't pull the record away from it.
    std::lock_guard<std::mutex> l(listMutex());
    if (g_keys)
      for (const kms_key_record& r : *g_keys)
        if (r.id == keyId) {
          memcpy(key, r.key, 16);
          found = true;
          break;
        }
  }
  if (!found) {
    printf("keyid is not found [keyid= %d]\n", keyId);
    return -1;
  }
  sm4_ctx ctx;
  sm4_setup_encrypt_cached(&ctx, key);
  sm4_ofb_cached(&ctx, (int)in->len, iv, in->data, out->data);
  Vlts_Cleanse(key, sizeof key);
  Vlts_Cleanse(&ctx, sizeof ctx);
  out->len = in->len;
  return 0;
}

int encryptImpl(QySymmetricCrypto* t, int id, const unsigned char* iv, const QyBuffer* in, QyBuffer* out) {
  return cryptImpl(true, t, id, iv, in, out);
}
int decryptImpl(QySymmetricCrypto* t, int id, const unsigned char* iv, const QyBuffer* in, QyBuffer* out) {
  return cryptImpl(false, t, id, iv, in, out);
}
}  // namespace

extern "C" {

// Once started, further calls return 0 without looking at config. The lock is held throughout, so
// client() and asym() wait for a start in progress.
int initQyKMSModule(QyKMSConfig* config) {
  std::lock_guard<std::mutex> l(initMutex());
  if (g_inited) return 0;
  if (config == nullptr) {
    printf("initGMKMSModule parameter is NULL\n");
    return -1;
  }
  // An address of zero or one character counts as unset. The default is written into the caller's
  // own struct, cut to 63 bytes so that a terminator remains.
  if (strnlen(config->serverAddress, sizeof config->serverAddress) < 2) {
    const std::string def = gm_settings::defaultKmsAddress();
    memset(config->serverAddress, 0, sizeof config->serverAddress);
    memcpy(config->serverAddress, def.data(), def.size() < 63 ? def.size() : 63);
  }
  GMCryptoConfig gc;
  // Zeroing first and copying one byte less than each field keeps the strings terminated even when
  // a source field is full.
  memset(&gc, 0, sizeof gc);
  memcpy(gc.deviceIdentity, config->deviceIdentity, sizeof gc.deviceIdentity - 1);
  memcpy(gc.serverAddress, config->serverAddress, sizeof gc.serverAddress - 1);
  gc.connectType = 0;
  gc.port = gm_settings::syncPort();
  memcpy(gc.configPath, config->configPath, sizeof gc.configPath - 1);
  memcpy(gc.logPath, config->logPath, sizeof gc.logPath - 1);
  int rc = initGMCryptoModule(&gc);
  if (rc != 0) {
    printf("initGMCryptoModule error ret = %d\n", rc);
    return rc;
  }
  rc = getGMAsymmetricCrypto(&g_asym);
  if (rc != 0) {
    printf("getGMAsymmetricCrypto error ret = %d\n", rc);
    return -4;
  }
  // A handler from an earlier start is reused and given the address again. If there is none, the
  // start still returns 0, but getKey then fails with -1.
  if (g_client == nullptr && (rc = vqk_initHandler(&g_client)) != 0) printf("vqk_initHandler failed!:%x\n", rc);
  if (g_client) {
    if ((rc = vqk_setKmsAddr(g_client, gc.serverAddress, gm_settings::kmsPort())) != 0)
      printf("vqk_setKmsAddr failed!:%x\n", rc);
    vqk_setKmsAuthInfo(g_client, gc.deviceIdentity, gm_settings::organisation().c_str());
  }
  g_inited = true;
  return 0;
}

int resetQyKMSModule(const char* deviceIdentity, const char* token) {
  return delSyncKeyPairs(nullptr, deviceIdentity, token);
}

// Frees the function table, so pointers from getQySymmetricCrypto are invalid afterwards and must
// be fetched again. The proof is dropped and the keys are wiped before their list is deleted.
int uninitQyKMSModule(void) {
  std::lock_guard<std::mutex> l(initMutex());
  {
    std::lock_guard<std::mutex> t(tableMutex());
    free(g_sym);
    g_sym = nullptr;
  }
  {
    kms_proof_state& p = kms_proof();
    std::lock_guard<std::mutex> pl(p.mutex);
    p.made = false;
    p.plain.clear();
    p.sign.clear();
  }
  {
    std::lock_guard<std::mutex> kl(listMutex());
    if (g_keys)
      for (kms_key_record& r : *g_keys) Vlts_Cleanse(&r, sizeof r);
    delete g_keys;
    g_keys = nullptr;
  }
  uninitGMCryptoModule();
  g_asym = nullptr;
  g_inited = false;
  return 0;
}

// Repeated calls return the same table until a stop. calloc leaves the reserved slots null.
int getQySymmetricCrypto(QySymmetricCrypto** table) {
  if (table == nullptr) return -1;
  std::lock_guard<std::mutex> l(tableMutex());
  if (g_sym == nullptr) {
    g_sym = static_cast<QySymmetricCrypto*>(calloc(1, sizeof(QySymmetricCrypto)));
    if (g_sym == nullptr) {
      printf("gm_Sym_crypto malloc failed\n");
      return -301;
    }
    g_sym->getKey = getKeyImpl;
    g_sym->destroyKey = destroyKeyImpl;
    g_sym->encrypt = encryptImpl;
    g_sym->decrypt = decryptImpl;
  }
  {
    std::lock_guard<std::mutex> kl(listMutex());
    if (g_keys == nullptr) g_keys = new std::list<kms_key_record>;
  }
  *table = g_sym;
  return 0;
}

}  // extern "C"
