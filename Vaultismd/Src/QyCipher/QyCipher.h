/*
 * Declares the cipher interface, its one implementation and the factory through which the
 * component framework obtains it. A host calls config and start before it uses smEncrypt or
 * smDecrypt, and stop when it is done. The implementation keeps the current encryption key id with
 * its random and key version, and a map of decryption keys that running operations share through
 * reference counts. A timer member drives the retry of fetching the encryption key.
 */
#pragma once
// The Qy cipher component: SM4 encryption and decryption of media data with keys that the key
// service hands out by key version, through the KMS module.
#include <json/value.h>

#include <map>
#include <memory>
#include <string>

#include "BaseApp/VltsExport.h"
#include "Component/Component.h"
#include "GMCrypto/QyKMS.h"
#include "QyCipher/QyCipherLib.h"
#include "Tessel/Mutex.h"
#include "Tessel/Timer.h"

namespace Velmora {
namespace Vaultis {

// Adds one numbered virtual method that just reports itself as not implemented; the number only
// keeps the names apart. The macro is undefined after the class, so including files do not see it.
#define QY_REV(n) \
  virtual bool rev_func##n() { return notImplemented(); }

class VLTS_EXPORT IQyCipher : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual IQyCipher* create() = 0;
  };
  // None of these five is pure, so a derived class may leave some out and inherit the base
  // version; CQyCipher overrides all five.
  virtual bool config(const Json::Value& param);
  virtual bool start();
  virtual bool stop();
  virtual bool smEncrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* plain, unsigned plainLen,
                         unsigned char* enc, unsigned& encLen, unsigned char* keyVersion, unsigned& keyVersionLen,
                         unsigned char* random, unsigned& randomLen);
  virtual bool smDecrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* keyVersion,
                         unsigned keyVersionLen, const unsigned char* random, unsigned randomLen,
                         const unsigned char* enc, unsigned encLen, unsigned char* plain, unsigned& plainLen);
  // Virtual methods take their table slots in declaration order on the common C++ ABIs, so adding,
  // removing or reordering one here shifts the slots for callers that are not rebuilt.
  QY_REV(27) QY_REV(26) QY_REV(25) QY_REV(24) QY_REV(23) QY_REV(22) QY_REV(21) QY_REV(20) QY_REV(19)
  QY_REV(18) QY_REV(17) QY_REV(16) QY_REV(15) QY_REV(14) QY_REV(13) QY_REV(12) QY_REV(11) QY_REV(10)
  QY_REV(9) QY_REV(8) QY_REV(7) QY_REV(6) QY_REV(5) QY_REV(4) QY_REV(3) QY_REV(2) QY_REV(1)

 protected:
  static bool notImplemented();
};
#undef QY_REV

class VLTS_EXPORT CQyCipher : public IQyCipher {
 public:
  class CFactory : public IQyCipher::IFactory {
   public:
    CFactory();
    ~CFactory() override;
    const char* serverKind() override { return "Local"; }
    IQyCipher* create() override { return CQyCipher::instance(); }
  };

  static CQyCipher* instance();
  ~CQyCipher() override;

  // Empty, so a holder that lets go this way leaves the shared object and its cached keys in place
  // for the others.
  void destroy() override {}
  Tessel::CVersion getVersion() override;
  bool config(const Json::Value& param) override;
  bool start() override;
  bool stop() override;
  bool smEncrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* plain, unsigned plainLen,
                 unsigned char* enc, unsigned& encLen, unsigned char* keyVersion, unsigned& keyVersionLen,
                 unsigned char* random, unsigned& randomLen) override;
  bool smDecrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* keyVersion, unsigned keyVersionLen,
                 const unsigned char* random, unsigned randomLen, const unsigned char* enc, unsigned encLen,
                 unsigned char* plain, unsigned& plainLen) override;

  // For tests: entries of the decryption key cache and whether the retry timer runs.
  size_t decKeyCacheSize();
  bool retryTimerRunning() const { return m_timerCreateKey.isStarted(); }

 private:
  CQyCipher();
  // A decryption key id held by the cache and by the operations that use it: the KMS key is
  // destroyed when the last holder lets go.
  struct KeyRef {
    int keyId = 0;
    bool owned = true;
    QySymmetricCrypto* sym = nullptr;
    ~KeyRef();
  };
  struct CacheEntry {
    // An operation that copies this pointer keeps its key alive even if the entry is dropped from
    // the map meanwhile.
    std::shared_ptr<KeyRef> key;
    int age = 0;
  };

  void onTimerGetKey(unsigned long);
  bool tryGetEncKey();
  bool initSDK();
  bool getServerIP();
  bool getEncKey();
  std::shared_ptr<KeyRef> getDecKey(const unsigned char* keyVersion, unsigned keyVersionLen,
                                    const unsigned char* random, unsigned randomLen);
  bool adjustMapSize();
  bool countIn();
  void countOut();

  static Tessel::CMutex sm_mutexCQyCipher;
  static CQyCipher* sm_instanceCQyCipher;

  // Recursive, so a method that holds it can call another one that locks it too.
  Tessel::CRecursiveMutex m_mutex;
  unsigned m_keyCacheNumber = 50;
  std::map<std::string, CacheEntry> m_decKeyMap;
  int m_encKeyId = 0;
  std::string m_random;
  unsigned char m_keyVersion[16] = {};
  QySymmetricCrypto* m_symHandle = nullptr;
  unsigned m_cipheringCount = 0;
  bool m_stopping = false;
  Tessel::CTimer m_timerCreateKey{"QyGetKey"};
  std::string m_serverAddr;
  QyKMSConfig m_kmsConfig;
};

void setQyErrCode(int kmsResult);

}  // namespace Vaultis
}  // namespace Velmora
