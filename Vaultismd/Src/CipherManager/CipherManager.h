/*
 * The interface gives its operations a default that fails, and CCipherManager overrides the named
 * ones while leaving the numbered rev_func methods at that default. Users obtain the single
 * instance through the factory, call config once to set the slots and then ask for keys or files
 * by slot index. The slot list is the only state, and it is guarded by a mutex.
 */
#pragma once
// The cipher manager component: key slots whose fix parts give AES keys, password scoring and
// the encrypted data file under a slot's key.
#include <string>
#include <vector>

#include "Component/Component.h"
#include "Memory/Packet.h"
#include "Tessel/Mutex.h"

namespace Velmora {
namespace Vaultis {

// Each use adds one virtual method that reports failure until a derived class overrides it.
#define VLTS_CM_REV(n) \
  virtual bool rev_func##n() { return notImplemented(); }

class ICipherManager : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual ICipherManager* create() = 0;
  };
  // The declaration order of these virtuals fixes their places in the virtual table. Code built
  // against this header calls by place, so moving, inserting or removing one breaks it until it is
  // rebuilt.
  virtual bool config(const char* const* keyFixParts, int count);
  virtual bool getEncryptKey(int index, Memory::CPacket& key, int version);
  virtual bool getCurrentVersion(int& version);
  virtual bool scorePassword(const char* password, unsigned char& score);
  virtual bool readFile(const char* path, int index, int& version, Memory::CPacket& data);
  virtual bool readFile(const char* path, Memory::CPacket& data);
  virtual bool writeFile(const char* path, int index, int version, const unsigned char* data, int len);
  virtual bool writeFile(const char* path, const unsigned char* data, int len);
  VLTS_CM_REV(24) VLTS_CM_REV(23) VLTS_CM_REV(22) VLTS_CM_REV(21) VLTS_CM_REV(20) VLTS_CM_REV(19) VLTS_CM_REV(18)
  VLTS_CM_REV(17) VLTS_CM_REV(16) VLTS_CM_REV(15) VLTS_CM_REV(14) VLTS_CM_REV(13) VLTS_CM_REV(12) VLTS_CM_REV(11)
  VLTS_CM_REV(10) VLTS_CM_REV(9) VLTS_CM_REV(8) VLTS_CM_REV(7) VLTS_CM_REV(6) VLTS_CM_REV(5) VLTS_CM_REV(4)
  VLTS_CM_REV(3) VLTS_CM_REV(2) VLTS_CM_REV(1)

 protected:
  static bool notImplemented();
};
#undef VLTS_CM_REV

class CCipherManager : public ICipherManager {
 public:
  class CFactory : public ICipherManager::IFactory {
   public:
    CFactory();
    ~CFactory() override;
    const char* serverKind() override { return "Local"; }
    ICipherManager* create() override { return CCipherManager::instance(); }
  };

  static CCipherManager* instance();

  // Does nothing because the instance is shared: one user letting go must not take it away from
  // the others.
  void destroy() override {}
  Tessel::CVersion getVersion() override;
  bool config(const char* const* keyFixParts, int count) override;
  bool getEncryptKey(int index, Memory::CPacket& key, int version) override;
  bool getCurrentVersion(int& version) override;
  bool scorePassword(const char* password, unsigned char& score) override;
  // Both overloads are overridden together; overriding just one would hide the other from callers
  // that use this class directly.
  bool readFile(const char* path, int index, int& version, Memory::CPacket& data) override;
  bool readFile(const char* path, Memory::CPacket& data) override;
  bool writeFile(const char* path, int index, int version, const unsigned char* data, int len) override;
  bool writeFile(const char* path, const unsigned char* data, int len) override;

  bool getFileVersion(const char* path, int& version);
  // For tests: the number of configured slots.
  size_t slotCount();

 private:
  // Private, so instance() is the only way to get an object.
  CCipherManager() = default;
  bool configImpl(const char* const* keyFixParts, int count);
  int getEncKey(int index, int version, unsigned char* key, int keyBufLen, std::string& fixPart);

  // Guards m_slots; hold it for every access to the list.
  Tessel::CMutex m_mutex;
  // Indexed from 0 in the order given to config, and replaced as a whole by the next config.
  std::vector<std::string> m_slots;
};

}  // namespace Vaultis
}  // namespace Velmora

void initVaultisCipherManagerComponentLibrary(void);
