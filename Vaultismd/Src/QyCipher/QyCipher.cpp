/*
 * Encrypts and decrypts buffers through a key module that holds the keys and names them by integer
 * ids. config stores settings, start brings the module up and obtains one encryption key, retrying
 * from a timer, and stop waits for running operations before releasing everything. Encryption
 * hands out the key version and random text with which decryption gets the key back, through a
 * bounded cache. m_mutex guards the shared state, while m_cipheringCount lets the cipher calls run
 * outside that lock.
 */
#include "QyCipher/QyCipher.h"

#include <json/writer.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "GMCrypto/gm_keystore.h"
#include "GMCrypto/gm_settings.h"
#include "NetProtocol/DNSManager.h"
#include "QyCipher/NetInit.h"
#include "Random/VltsRand.h"
#include "Tessel/Error.h"
#include "Tessel/Thread.h"

#define QY_LOG(level, ...) VLTS_LOG(level, __PRETTY_FUNCTION__, __VA_ARGS__)

namespace Velmora {
namespace Vaultis {
namespace {

const unsigned kIvLen = 16;
const unsigned kVersionLen = 16;
// Matches getRandomStr: 16 random bytes written as two hex digits each give 32 characters, handed
// out without a terminating zero.
const unsigned kRandomLen = 32;
const unsigned kRetryMs = 15000;

struct ErrEntry {
  uint32_t code;
  const char* text;
  int kms;
};
const ErrEntry kErrors[] = {
    {0x130B0000, "param invalid", -1},
    {0x130B0001, "server addr too long", -101},
    {0x130B0002, "connect server fail", -102},
    {0x130B0003, "send data fail", -103},
    {0x130B0004, "recv data fail", -104},
    {0x130B0005, "pubKey not generate", -202},
    {0x130B0006, "json parse fail", -204},
    {0x130B0007, "server auth fail", -209},
    {0x130B0008, "client auth fail", -210},
    {0x130B0009, "compose json fail", -211},
    {0x130B000A, "get pubKey from server fail", -105},
    {0x130B0010, "malloc fail", -301},
    {0x130B0011, "config directory not exist or noAuth", -302},
    {0x130B0012, "SM2 sign data fail", -402},
    {0x130B0013, "SM2 hash with SM3 fail", -408},
    {0x130B0014, "server key version not found", -1009},
    {0x130B0015, "client key component not found", -2004},
    {0x130B0016, "server key component not found", -2005},
    {0x130B0017, "enc key is not ready", 0},
};
// Set directly by smEncrypt: its table row has kms 0, and setQyErrCode skips such rows.
const uint32_t kEncKeyNotReady = 0x130B0017;

std::string styled(const Json::Value& v) { return v.toStyledString(); }

std::string getRandomStr() {
  unsigned char b[16];
  if (Vlts_Rand(b, 16) != 0) return {};
  std::string s;
  for (unsigned char c : b) {
    char h, l;
    Vlts_ByteToHex(c, 1, &h, &l);
    s += h;
    s += l;
  }
  return s;
}

// Truncates instead of overrunning: with cap 16, a 20-byte text keeps its first 15 bytes. The zero
// fill supplies the terminator.
void copyText(char* dst, size_t cap, const std::string& src) {
  memset(dst, 0, cap);
  memcpy(dst, src.data(), src.size() < cap - 1 ? src.size() : cap - 1);
}
}  // namespace

// Turns a module result into the last error: -2004, for example, becomes 0x130B0015. An unlisted
// result, or 0, is only logged and leaves the last error as it was, so a caller that needs a code
// must have a fallback, as Vlts_QyDecrypt has.
void setQyErrCode(int kmsResult) {
  for (const ErrEntry& e : kErrors) {
    if (e.kms == kmsResult && e.kms != 0) {
      Tessel::setLastError(e.code);
      VLTS_LOG(3, "Velmora::Vaultis::setQyErrCode", "errno:0X%X, errmsg:%s\n", e.code, Tessel::getErrMsg(e.code));
      return;
    }
  }
  VLTS_LOG(3, "Velmora::Vaultis::setQyErrCode", "Qy errCode is not found, errCode:%d\n", kmsResult);
}

// ---- interface defaults ----
bool IQyCipher::notImplemented() {
  Tessel::setLastError(0x10030010);
  return false;
}
bool IQyCipher::config(const Json::Value&) { return notImplemented(); }
bool IQyCipher::start() { return notImplemented(); }
bool IQyCipher::stop() { return notImplemented(); }
bool IQyCipher::smEncrypt(const unsigned char*, unsigned, const unsigned char*, unsigned, unsigned char*, unsigned&,
                          unsigned char*, unsigned&, unsigned char*, unsigned&) {
  return notImplemented();
}
bool IQyCipher::smDecrypt(const unsigned char*, unsigned, const unsigned char*, unsigned, const unsigned char*,
                          unsigned, const unsigned char*, unsigned, unsigned char*, unsigned&) {
  return notImplemented();
}

// ---- singleton and factory ----
Tessel::CMutex CQyCipher::sm_mutexCQyCipher;
CQyCipher* CQyCipher::sm_instanceCQyCipher = nullptr;

// The lock covers both test and creation, so two threads asking at once get the same object. The
// constructor runs under this lock and must not call instance.
CQyCipher* CQyCipher::instance() {
  Tessel::CMutexGuard g(sm_mutexCQyCipher);
  if (sm_instanceCQyCipher == nullptr) sm_instanceCQyCipher = new CQyCipher;
  return sm_instanceCQyCipher;
}

CQyCipher::CFactory::CFactory() { Component::registerFactory("Vaultis::QyCipher", this); }
CQyCipher::CFactory::~CFactory() { Component::unregisterFactory("Vaultis::QyCipher", this); }

CQyCipher::CQyCipher() {
  memset(&m_kmsConfig, 0, sizeof m_kmsConfig);
  for (const ErrEntry& e : kErrors) Tessel::setErrMsg(e.code, e.text);
  initNetSocket();
}

CQyCipher::~CQyCipher() {
  // Comes before the instance lock is taken, because stop can wait long for running operations and
  // would block instance meanwhile.
  stop();
  Tessel::CMutexGuard g(sm_mutexCQyCipher);
  sm_instanceCQyCipher = nullptr;
}

Tessel::CVersion CQyCipher::getVersion() { return {"Vaultis::QyCipher", 1, 0, 0, "", "Aug 17 2021"}; }

// Runs when the last holder lets go, which may be the cache or a decrypting thread. A key that is
// not owned is the encryption key, which stop ends itself. The module must still be up at this
// point.
CQyCipher::KeyRef::~KeyRef() {
  if (!owned || sym == nullptr || keyId <= 0) return;
  const int rc = sym->destroyKey(sym, keyId);
  if (rc < 0) {
    VLTS_LOG(3, "Velmora::Vaultis::CQyCipher::adjustMapSize", "del key fail, ret:%d, keyID:%d\n", rc, keyId);
    setQyErrCode(rc);
  }
}

size_t CQyCipher::decKeyCacheSize() {
  Tessel::CRecursiveGuard g(m_mutex);
  return m_decKeyMap.size();
}

// ---- config / start / stop ----
bool CQyCipher::config(const Json::Value& param) {
  Tessel::CRecursiveGuard g(m_mutex);
  if (m_stopping) {
    QY_LOG(3, "stop unfinish\n");
    return false;
  }
  // With a live handle the call succeeds but ignores the new settings; they are taken only after
  // stop has cleared the handle.
  if (m_symHandle) {
    QY_LOG(4, "Qy sym handle is configed\n");
    return true;
  }
  m_serverAddr.clear();
  auto isStr = [&](const char* k) { return param.isMember(k) && param[k].isString(); };
  auto optStr = [&](const char* k) { return !param.isMember(k) || param[k].isString(); };
  auto optInt = [&](const char* k) { return !param.isMember(k) || param[k].isInt(); };
  const bool members = param.isObject() && isStr("deviceIdentity") && isStr("configPath") &&
                       param.isMember("keyCacheNumber");
  // keyCacheNumber must be a JSON integer of the signed kind (a real number is refused).
  const Json::Value& kc = param.isObject() ? param["keyCacheNumber"] : Json::Value::nullSingleton();
  const bool kcOk = kc.type() == Json::intValue;
  if (!members || !kcOk || !optStr("logPath") || !optStr("serverAddr") || !optStr("syncServerPublicKey") ||
      !optStr("clientName") || !optStr("organisation") || !optInt("kmsPort") || !optInt("syncPort")) {
    QY_LOG(3, "json param member is illegal, param:%s\n", styled(param).c_str());
    return false;
  }
  if (param.isMember("serverAddr")) m_serverAddr = param["serverAddr"].asString();
  const std::string logPath = param.isMember("logPath") ? param["logPath"].asString() : std::string();
  const std::string dev = param["deviceIdentity"].asString();
  const std::string conf = param["configPath"].asString();
  const Json::Int64 cacheNumber64 = kc.asInt64();
  // The range is tested on the 64-bit value, before it is narrowed to int: 4294967297 would
  // otherwise become 1 and pass.
  if (dev.size() > 127 || conf.size() > 255 || logPath.size() > 255 || cacheNumber64 < 1 ||
      cacheNumber64 > 1000000) {
    QY_LOG(3, "json param value is illegal, param:%s\n", styled(param).c_str());
    return false;
  }
  // Deployment settings the host may give here instead of the environment.
  if (param.isMember("syncServerPublicKey")) gm_settings::setSyncServerPublicKey(param["syncServerPublicKey"].asString());
  if (param.isMember("clientName")) gm_settings::setClientName(param["clientName"].asString());
  if (param.isMember("organisation")) gm_settings::setOrganisation(param["organisation"].asString());
  gm_settings::setPorts(param.isMember("kmsPort") ? param["kmsPort"].asInt() : 0,
                        param.isMember("syncPort") ? param["syncPort"].asInt() : 0);
  memset(&m_kmsConfig, 0, sizeof m_kmsConfig);
  copyText(m_kmsConfig.deviceIdentity, sizeof m_kmsConfig.deviceIdentity, dev);
  copyText(m_kmsConfig.configPath, sizeof m_kmsConfig.configPath, conf);
  copyText(m_kmsConfig.logPath, sizeof m_kmsConfig.logPath, logPath);
  const int cacheNumber = (int)cacheNumber64;
  m_keyCacheNumber = (unsigned)cacheNumber;
  // A full cache is cut to half its limit, so this floor leaves 25 keys after a trim. A request of
  // 10 gives 50; 200 stays 200.
  if (cacheNumber < 50) {
    QY_LOG(4, "keyCacheNumber too small, will adjust. oldNum:%d, newNum:%d\n", cacheNumber, 50);
    m_keyCacheNumber = 50;
  }
  QY_LOG(4, "config success.\n");
  return true;
}

// False does not end the attempt: the timer keeps asking for a key until one arrives or stop is
// called. Repeated calls try at once but start no second timer. The attempt runs with m_mutex
// held, so operations on other threads wait for it.
bool CQyCipher::start() {
  Tessel::CRecursiveGuard g(m_mutex);
  if (m_stopping) {
    QY_LOG(3, "stop unfinish\n");
    return false;
  }
  if (tryGetEncKey()) {
    QY_LOG(4, "start success\n");
    return true;
  }
  if (!m_timerCreateKey.isStarted()) {
    QY_LOG(3, "get enc key fail, will retry, retry period: %d seconds\n", (int)(kRetryMs / 1000));
    m_timerCreateKey.start(Tessel::CTimer::Proc(&CQyCipher::onTimerGetKey, this), kRetryMs, kRetryMs, 0);
  } else {
    QY_LOG(3, "get enc key fail\n");
  }
  return false;
}

// Tests m_stopping after getting the lock, because stop may have begun while this call waited. If
// a start call has obtained the key in between, the callback just stops the timer.
void CQyCipher::onTimerGetKey(unsigned long) {
  Tessel::CRecursiveGuard g(m_mutex);
  if (m_stopping) {
    QY_LOG(3, "stop unfinish\n");
    return;
  }
  if (tryGetEncKey()) {
    if (m_timerCreateKey.isStarted()) {
      m_timerCreateKey.stop();
      QY_LOG(4, "m_timerCreateKey stop\n");
    }
    QY_LOG(4, "retry to get key success\n");
  } else {
    QY_LOG(3, "retry to get enc key fail, retry period: %d seconds\n", (int)(kRetryMs / 1000));
  }
}

// Both callers hold m_mutex. If the module comes up but gives no key, the handle stays set, so the
// next attempt goes straight to getEncKey.
bool CQyCipher::tryGetEncKey() {
  if (m_encKeyId > 0) {
    QY_LOG(4, "get key success\n");
    return true;
  }
  if (!initSDK()) {
    QY_LOG(4, "init SDK fail\n");
    return false;
  }
  if (!getEncKey()) {
    // Only the library's own key store files go: the folder may hold the host's files too.
    if (!gm_keystore_remove_all(m_kmsConfig.configPath)) QY_LOG(3, "configDir remove key files fail\n");
    QY_LOG(3, "get key fail\n");
    return false;
  }
  QY_LOG(4, "get key success\n");
  return true;
}

// Sets m_symHandle only after the last step has succeeded, so a failed attempt starts again from
// the address.
bool CQyCipher::initSDK() {
  if (m_symHandle) {
    QY_LOG(4, "Qy sym handle is inited\n");
    return true;
  }
  if (!getServerIP()) {
    QY_LOG(3, "get Qy server IP fail, config addr:%s\n", m_serverAddr.c_str());
    return false;
  }
  int rc = initQyKMSModule(&m_kmsConfig);
  // A missing client key component is the one failure handled here: the module is reset for this
  // device and initialised once more. A second failure is returned, so this cannot loop.
  if (rc == -2004) {
    const int r2 = resetQyKMSModule(m_kmsConfig.deviceIdentity, nullptr);
    if (r2 < 0) {
      QY_LOG(3, "reset QyKMSModule fail, ret:%d\n", r2);
      setQyErrCode(r2);
      return false;
    }
    rc = initQyKMSModule(&m_kmsConfig);
    if (rc < 0) {
      QY_LOG(3, "reinit QyKMSModule fail, ret:%d\n", rc);
      setQyErrCode(rc);
      return false;
    }
  } else if (rc < 0) {
    QY_LOG(3, "init QyKMSModule fail, ret:%d\n", rc);
    setQyErrCode(rc);
    return false;
  }
  QySymmetricCrypto* h = nullptr;
  rc = getQySymmetricCrypto(&h);
  // A null handle counts as a failure even when rc is not negative; setQyErrCode then finds no row
  // and the last error keeps its earlier value.
  if (rc < 0 || h == nullptr) {
    QY_LOG(3, "init QyKMSModule fail, ret:%d, handle:%p\n", rc, (void*)h);
    setQyErrCode(rc);
    return false;
  }
  m_symHandle = h;
  QY_LOG(4, "SDK init ok, handle:%p\n", (void*)h);
  return true;
}

// An empty setting gives an all-zero address field, a numeric address is copied, and other text is
// resolved as a host name. A host name is looked up again at each initialisation attempt.
bool CQyCipher::getServerIP() {
  if (m_serverAddr.empty()) {
    memset(m_kmsConfig.serverAddress, 0, sizeof m_kmsConfig.serverAddress);
    return true;
  }
  if (checkIPValid(m_serverAddr.c_str())) {
    copyText(m_kmsConfig.serverAddress, sizeof m_kmsConfig.serverAddress, m_serverAddr);
    QY_LOG(4, "configed an valid ip, get ip success\n");
    return true;
  }
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<NetProtocol::IDNSManager::IFactory*>(Component::getComponentFactory(
      "NetProtocol::DNSManager", Component::ClassID::local, Component::ServerInfo::none, client));
  NetProtocol::IDNSManager* dns = f ? Component::makeComponentInstance(f->create()) : nullptr;
  if (dns == nullptr) {
    QY_LOG(3, "get DNS manager component fail\n");
    if (client) client->release();
    return false;
  }
  dns->setAsCurrentUser(client);
  std::string ip;
  const bool ok = dns->getHostByName(m_serverAddr.c_str(), 0, ip, 3000, 0, 1) && checkIPValid(ip.c_str());
  // Both references are given back before the result is examined, so the failure path needs no
  // release of its own.
  dns->release();
  if (client) client->release();
  if (!ok) {
    QY_LOG(3, "get IP By DNS fail\n");
    return false;
  }
  copyText(m_kmsConfig.serverAddress, sizeof m_kmsConfig.serverAddress, ip);
  QY_LOG(4, "get IP By DNS success\n");
  return true;
}

// Asks for a key under a fresh random text. Id, version and random are stored together and only on
// success, so a positive m_encKeyId means the other two belong to it; smDecrypt needs both to get
// this key again.
bool CQyCipher::getEncKey() {
  const std::string random = getRandomStr();
  if (random.empty()) return false;
  char version[kVersionLen] = {0};
  const int rc = m_symHandle->getKey(m_symHandle, version, random.c_str());
  if (rc > 0) {
    m_encKeyId = rc;
    memcpy(m_keyVersion, version, kVersionLen);
    m_random = random;
    return true;
  }
  QY_LOG(3, "get key fail, ret:%d\n", rc);
  setQyErrCode(rc);
  return false;
}

// First m_stopping turns new work away, then the timer and running operations are waited out, and
// last the keys and the module are released. Callers must not hold m_mutex, or the calls being
// waited for could not finish. The settings are kept, so start can follow without config.
bool CQyCipher::stop() {
  {
    Tessel::CRecursiveGuard g(m_mutex);
    if (m_stopping) {
      QY_LOG(3, "stop unfinish\n");
      return false;
    }
    m_stopping = true;
  }
  // The retry call takes m_mutex first and stopping the timer waits for a running call: the lock
  // is let go meanwhile, and a call that gets it sees m_stopping and returns.
  if (m_timerCreateKey.isStarted()) {
    m_timerCreateKey.stop();
    QY_LOG(4, "m_timerCreateKey stop\n");
  }
  Tessel::CRecursiveGuard g(m_mutex);
  unsigned count;
  do {
    // The lock is given up during each wait so that countOut can lower the count; enter takes it
    // back before the count is read and keeps the guard balanced. Even an idle component waits 100
    // ms once.
    m_mutex.leave();
    Tessel::CThread::sleep(100);
    m_mutex.enter();
    count = m_cipheringCount;
    QY_LOG(4, "getCipherState, cipheringCount:%u\n", count);
  } while (count != 0);
  if (m_symHandle) {
    // The cache lets go of its keys; nobody else holds one now (no operation is in flight).
    m_decKeyMap.clear();
    // Cache entries for this key are not owned, so clearing the map has not ended it.
    if (m_encKeyId > 0) {
      const int rc = m_symHandle->destroyKey(m_symHandle, m_encKeyId);
      if (rc < 0) {
        QY_LOG(3, "del enc key fail, ret:%d, keyID:%d\n", rc, m_encKeyId);
        setQyErrCode(rc);
      }
    }
    const int rc = uninitQyKMSModule();
    if (rc < 0) {
      QY_LOG(3, "uninit QyKMSModule fail, ret:%d\n", rc);
      setQyErrCode(rc);
    }
    m_symHandle = nullptr;
  }
  // Reached even if a release above failed; those results are logged and stop still returns true.
  // m_stopping is lowered last, under the lock, so no operation starts on half-cleared state.
  m_encKeyId = 0;
  m_random.clear();
  memset(m_keyVersion, 0, sizeof m_keyVersion);
  m_stopping = false;
  return true;
}

// ---- operations ----
bool CQyCipher::countIn() {
  // Takes no lock itself: the caller holds m_mutex, so stop cannot slip between test and
  // increment. Each true result needs one countOut.
  if (m_stopping) {
    QY_LOG(3, "moudule is stopping, cannot use any more!\n");
    QY_LOG(3, "set cipher working state fail\n");
    return false;
  }
  ++m_cipheringCount;
  return true;
}

// Called after the operation has left the lock, hence the guard. Once the count is 0, a waiting
// stop may shut the module down, so its handle must not be used afterwards.
void CQyCipher::countOut() {
  Tessel::CRecursiveGuard g(m_mutex);
  if (m_cipheringCount > 0) --m_cipheringCount;
}

// The ciphertext is as long as the plaintext, so 100 bytes need an encLen of at least 100. The
// caller must keep iv, version and random with it, because smDecrypt asks for all three.
bool CQyCipher::smEncrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* plain, unsigned plainLen,
                          unsigned char* enc, unsigned& encLen, unsigned char* keyVersion, unsigned& keyVersionLen,
                          unsigned char* random, unsigned& randomLen) {
  if (!iv || !plain || !enc || ivLen < kIvLen || plainLen == 0 || encLen < plainLen) {
    QY_LOG(3,
           "param invalid, pIV:%p, pPlainData:%p, pEncData:%p, ivLen:%d(>=%d), plainDataLen:%d(>0), "
           "encDataLen:%d(>=%d)\n",
           (const void*)iv, (const void*)plain, (const void*)enc, (int)ivLen, (int)kIvLen, (int)plainLen,
           (int)encLen, (int)plainLen);
    return false;
  }
  int keyId;
  QySymmetricCrypto* sym;
  {
    Tessel::CRecursiveGuard g(m_mutex);
    if (m_encKeyId <= 0) {
      Tessel::setLastError(kEncKeyNotReady);
      QY_LOG(3, "enc key id not get for now, errno:0X%X\n", kEncKeyNotReady);
      return false;
    }
    if (!countIn()) return false;
    // Id and handle are copied under the lock that counted the operation in. Stop now waits for
    // countOut, so both stay valid while the cipher runs unlocked.
    keyId = m_encKeyId;
    sym = m_symHandle;
  }
  QyBuffer in{const_cast<unsigned char*>(plain), plainLen};
  QyBuffer out{enc, encLen};
  const int rc = sym->encrypt(sym, keyId, iv, &in, &out);
  countOut();
  if (rc < 0) {
    QY_LOG(3, "sm encrypt fail, ret:%d\n", rc);
    setQyErrCode(rc);
    return false;
  }
  encLen = plainLen;
  Tessel::CRecursiveGuard g(m_mutex);
  // Tested after the encryption: a refusal leaves bytes in enc and encLen already set, but that
  // output cannot be decrypted without version and random and has to be dropped.
  if (!keyVersion || !random || keyVersionLen < kVersionLen || randomLen < kRandomLen) {
    QY_LOG(3, "param invalid, pKeyVersion:%p, pRandom:%p, keyVersionLen:%d(>=%d), randomLen:%d(>=%d)\n",
           (void*)keyVersion, (void*)random, (int)keyVersionLen, (int)kVersionLen, (int)randomLen, (int)kRandomLen);
    QY_LOG(3, "copy enc key info fail\n");
    return false;
  }
  // The key may have been replaced by a stop and start meanwhile: the version stays the one used.
  if (m_encKeyId != keyId) {
    // After a stop without a new start, m_encKeyId is 0 and the call ends here too.
    QY_LOG(3, "copy enc key info fail\n");
    return false;
  }
  memset(keyVersion, 0, kVersionLen);
  memcpy(keyVersion, m_keyVersion, kVersionLen);
  memset(random, 0, kRandomLen);
  memcpy(random, m_random.data(), m_random.size() < kRandomLen ? m_random.size() : kRandomLen);
  keyVersionLen = kVersionLen;
  randomLen = kRandomLen;
  return true;
}

// Needs a running module but not a current encryption key, since the key is found from the version
// and random passed in.
bool CQyCipher::smDecrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* keyVersion,
                          unsigned keyVersionLen, const unsigned char* random, unsigned randomLen,
                          const unsigned char* enc, unsigned encLen, unsigned char* plain, unsigned& plainLen) {
  if (!iv || !enc || !plain || ivLen < kIvLen || encLen == 0 || plainLen < encLen) {
    QY_LOG(3,
           "param invalid, pIV:%p, pEncData:%p, pPlainData:%p, ivLen:%d(>=%d), encDataLen:%d(>0), "
           "plainDataLen:%d(>=%d)\n",
           (const void*)iv, (const void*)enc, (const void*)plain, (int)ivLen, (int)kIvLen, (int)encLen,
           (int)plainLen, (int)encLen);
    return false;
  }
  std::shared_ptr<KeyRef> key;
  QySymmetricCrypto* sym;
  {
    // The key is taken and the operation counted in one step: stop cannot end the module between.
    Tessel::CRecursiveGuard g(m_mutex);
    if (m_stopping) {
      QY_LOG(3, "moudule is stopping, cannot use any more!\n");
      QY_LOG(3, "get dec key id fail\n");
      return false;
    }
    // getDecKey locks m_mutex again, which the recursive lock allows. The shared pointer keeps the
    // key alive if another thread trims the cache during the decryption.
    key = getDecKey(keyVersion, keyVersionLen, random, randomLen);
    if (!key || key->keyId <= 0) {
      QY_LOG(3, "get dec key id fail\n");
      return false;
    }
    if (!countIn()) return false;
    sym = m_symHandle;
  }
  QyBuffer in{const_cast<unsigned char*>(enc), encLen};
  QyBuffer out{plain, plainLen};
  const int rc = sym->decrypt(sym, key->keyId, iv, &in, &out);
  // Must come before countOut: if the cache has dropped this key meanwhile, reset destroys it in
  // the module, which stop may shut down once the count is 0.
  key.reset();
  countOut();
  if (rc < 0) {
    QY_LOG(3, "sm decrypt fail, ret:%d\n", rc);
    setQyErrCode(rc);
    return false;
  }
  plainLen = encLen;
  return true;
}

// Returns the cached key or fetches and caches a new one; null means refusal or failure. The
// random text must have 32 to 64 bytes, and only the first 16 bytes of the version count.
std::shared_ptr<CQyCipher::KeyRef> CQyCipher::getDecKey(const unsigned char* keyVersion, unsigned keyVersionLen,
                                                        const unsigned char* random, unsigned randomLen) {
  if (!keyVersion || !random || keyVersionLen < kVersionLen || randomLen < kRandomLen) {
    QY_LOG(3, "param invalid, pKeyVersion:%p, pRandom:%p, keyVersionLen:%d(>=%d), randomLen:%d(>=%d)\n",
           (const void*)keyVersion, (const void*)random, (int)keyVersionLen, (int)kVersionLen, (int)randomLen,
           (int)kRandomLen);
    return nullptr;
  }
  Tessel::CRecursiveGuard g(m_mutex);
  if (!m_symHandle) {
    QY_LOG(3, "Qy sym handle invalid, please config first\n");
    return nullptr;
  }
  // The whole random names the key (the service derives from all of it), then the version.
  if (randomLen > 64) {
    QY_LOG(3, "param invalid, randomLen:%d(<=%d)\n", (int)randomLen, 64);
    return nullptr;
  }
  // Built with explicit lengths because both parts may hold zero bytes. A 32-byte random gives 32
  // + 1 + 16 = 49 bytes; the fixed size of the version part keeps different pairs from sharing a
  // cache key.
  const std::string cacheKey = std::string(reinterpret_cast<const char*>(random), randomLen) + '\0' +
                               std::string(reinterpret_cast<const char*>(keyVersion), kVersionLen);
  auto it = m_decKeyMap.find(cacheKey);
  if (it != m_decKeyMap.end()) return it->second.key;
  // Room is made before the module is asked, so a full cache does not leave a fetched key without
  // a place.
  if (!adjustMapSize()) return nullptr;
  // The caller's buffers need not be zero-terminated: the 17th byte ends the version, and strnlen
  // ends the random text at its first zero or at randomLen.
  char version[kVersionLen + 1] = {0};
  memcpy(version, keyVersion, kVersionLen);
  const std::string derive(reinterpret_cast<const char*>(random), strnlen(reinterpret_cast<const char*>(random), randomLen));
  const int rc = m_symHandle->getKey(m_symHandle, version, derive.c_str());
  if (rc <= 0) {
    QY_LOG(3, "get dec key fail, ret:%d\n", rc);
    setQyErrCode(rc);
    return nullptr;
  }
  auto ref = std::make_shared<KeyRef>();
  ref->keyId = rc;
  ref->sym = m_symHandle;
  // The current encryption key may come back for its own ciphertext: the cache must not end it.
  ref->owned = rc != m_encKeyId;
  // The map size serves as age, so a new entry ranks above the existing ones: after ages 0 to 24
  // comes 25.
  CacheEntry e{ref, (int)m_decKeyMap.size()};
  if (!m_decKeyMap.emplace(cacheKey, e).second) {
    QY_LOG(3, "insert map fail, keyID:%d\n", rc);
    return nullptr;
  }
  return ref;
}

// Trims by order of insertion, not of use; a cache hit does not renew an entry. With limit 50 and
// ages 0 to 49, d is 50 - 25 = 25: ages 0 to 24 turn negative and are dropped, and the other 25
// move down to 0 to 24. The caller must hold m_mutex.
bool CQyCipher::adjustMapSize() {
  const size_t n = m_decKeyMap.size();
  const size_t limit = m_keyCacheNumber;
  if (n >= limit) {
    const int d = (int)(n - limit / 2);
    QY_LOG(4, "mapSize will adjust, cur:%d, limit:%d, will delete:%d\n", (int)n, (int)limit, d);
    for (auto it = m_decKeyMap.begin(); it != m_decKeyMap.end();) {
      it->second.age -= d;
      // A key still in use by another thread is ended when that thread lets go of it.
      if (it->second.age < 0) it = m_decKeyMap.erase(it);
      else ++it;
    }
  }
  if (m_decKeyMap.size() >= limit) {
    QY_LOG(3, "del key fail, mapSize:%d, maxSize:%d\n", (int)m_decKeyMap.size(), (int)limit);
    return false;
  }
  return true;
}

}  // namespace Vaultis
}  // namespace Velmora

using Velmora::Vaultis::CQyCipher;
using Velmora::Vaultis::IQyCipher;

extern "C" {

// Has to run before the component is requested by name, since constructing the factory registers
// it. Later calls do nothing.
void initVaultisQyCipherComponentLibrary(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    // Constructed once, destroyed at exit (which unregisters it).
    static CQyCipher::CFactory factory;
  });
}

// Decrypts in one call for C callers and returns 0 or an error code. It does not start the
// component, so the module must already be up. *plainLen is the capacity on entry and the length
// written on success; a failure leaves it unchanged.
int Vlts_QyDecrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* keyVersion, unsigned keyVersionLen,
                   const unsigned char* random, unsigned randomLen, const unsigned char* enc, unsigned encLen,
                   unsigned char* plain, unsigned* plainLen) {
  using namespace Velmora;
  // Clears a code left by an earlier call, which would otherwise be returned as the reason for a
  // failure here.
  Tessel::setLastError(0);
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<IQyCipher::IFactory*>(Component::getComponentFactory(
      "Vaultis::QyCipher", Component::ClassID::local, Component::ServerInfo::none, client));
  IQyCipher* qy = f ? Component::makeComponentInstance(f->create()) : nullptr;
  if (qy == nullptr) {
    VLTS_LOG(3, "Vlts_QyDecrypt", "get component instance of IQyCipher fail\n");
    // A client may have been handed out although no instance was made, so this path releases it
    // too.
    if (client) client->release();
    return Tessel::getLastError() ? (int)Tessel::getLastError() : (int)0x130B0000;
  }
  qy->setAsCurrentUser(client);
  // A null plainLen gives 0 here and is refused below before smDecrypt is called.
  unsigned len = plainLen ? *plainLen : 0;
  int result = 0;
  if (plainLen == nullptr ||
      !qy->smDecrypt(iv, ivLen, keyVersion, keyVersionLen, random, randomLen, enc, encLen, plain, len)) {
    VLTS_LOG(3, "Vlts_QyDecrypt", "Qy Decrypt fail\n");
    // A refusal that left no code still reports a failure.
    result = Tessel::getLastError() ? (int)Tessel::getLastError() : (int)0x130B0000;
  } else {
    *plainLen = len;
  }
  qy->release();
  if (client) client->release();
  return result;
}

}  // extern "C"
