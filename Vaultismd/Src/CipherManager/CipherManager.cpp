/*
 * One shared manager turns configured text slots into keys and uses them to read and write files.
 * config fills the slots and has to succeed before a key can be had. getEncKey then combines a
 * slot's text with a version, and getEncryptKey, readFile and writeFile all get their keys through
 * it and wipe their local copies after use. m_mutex covers the slot list only, so key derivation
 * and file access run outside it. Results are booleans, with the cause written to the log.
 */
#include "CipherManager/CipherManager.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "CipherManager/CipherManagerImpl.h"
#include "Tessel/Error.h"

namespace Velmora {
namespace Vaultis {

// Joins adjacent literals at compile time, so name must be a string literal and not a variable.
#define CM_FUNC(name) "Velmora::Vaultis::CCipherManager::" name

// Default result of the interface methods: it records an error code and returns false, so an
// implementation overrides just what it supports.
bool ICipherManager::notImplemented() {
  Tessel::setLastError(0x10030010);
  return false;
}
bool ICipherManager::config(const char* const*, int) { return notImplemented(); }
bool ICipherManager::getEncryptKey(int, Memory::CPacket&, int) { return notImplemented(); }
bool ICipherManager::getCurrentVersion(int&) { return notImplemented(); }
bool ICipherManager::scorePassword(const char*, unsigned char&) { return notImplemented(); }
bool ICipherManager::readFile(const char*, int, int&, Memory::CPacket&) { return notImplemented(); }
bool ICipherManager::readFile(const char*, Memory::CPacket&) { return notImplemented(); }
bool ICipherManager::writeFile(const char*, int, int, const unsigned char*, int) { return notImplemented(); }
bool ICipherManager::writeFile(const char*, const unsigned char*, int) { return notImplemented(); }

// The registry receives this pointer, so the factory must stay alive until its destructor
// unregisters it under the same name.
CCipherManager::CFactory::CFactory() { Component::registerFactory("Vaultis::CipherManager", this); }
CCipherManager::CFactory::~CFactory() { Component::unregisterFactory("Vaultis::CipherManager", this); }

// The mutex makes concurrent first calls create just one object. The factory's create() returns
// this same pointer, so all users share the configured slots.
CCipherManager* CCipherManager::instance() {
  static Tessel::CMutex s_mutex;
  static CCipherManager* s_instance = nullptr;
  Tessel::CMutexGuard guard(s_mutex);
  if (s_instance == nullptr) s_instance = new CCipherManager();
  return s_instance;
}

Tessel::CVersion CCipherManager::getVersion() {
  return {"Vaultis::CipherManager", 1, 0, 0, "svnrev", "Aug 17 2021"};
}

size_t CCipherManager::slotCount() {
  Tessel::CMutexGuard guard(m_mutex);
  return m_slots.size();
}

bool CCipherManager::configImpl(const char* const*, int) {
  VLTS_LOG_ERR(CM_FUNC("configImpl"), "enter derive configInner\n");
  return true;
}

bool CCipherManager::config(const char* const* keyFixParts, int count) {
  if (keyFixParts == nullptr || count <= 0) {
    VLTS_LOG_ERR(CM_FUNC("config"), "the cipherIndex is null or the num:%d invalid.\n", count);
    return false;
  }
  {
    Tessel::CMutexGuard guard(m_mutex);
    // A new configuration replaces the old one: after two parts and then a call with one, only
    // index 0 is valid.
    m_slots.clear();
    for (int i = 0; i < count; ++i) {
      if (keyFixParts[i] == nullptr || keyFixParts[i][0] == '\0') {
        VLTS_LOG_ERR(CM_FUNC("config"), "the keyFixPart is empty. index:%d\n", i);
        return false;
      }
      // The slot keeps its own copy, so the caller may release its array after the call. The
      // position in the array becomes the slot index.
      m_slots.emplace_back(keyFixParts[i]);
    }
  }
  if (!configImpl(keyFixParts, count)) {
    VLTS_LOG_ERR(CM_FUNC("config"), "config inner fail\n");
    return false;
  }
  return true;
}

// Returns the key length, or -1 with key left untouched. fixPart receives the slot text once the
// slot is found, even if the derivation then fails, so the caller has to wipe it on both outcomes.
int CCipherManager::getEncKey(int index, int version, unsigned char* key, int keyBufLen, std::string& fixPart) {
  static const char* kFunc = CM_FUNC("getEncKey");
  if (key == nullptr || keyBufLen < 32 || version < 0 || version > 2) {
    VLTS_LOG_ERR(kFunc, "param invalid, pKey:%p, keyBufLen:%d, version:%d\n", (void*)key, keyBufLen, version);
    return -1;
  }
  std::string text;
  {
    Tessel::CMutexGuard guard(m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= m_slots.size()) {
      VLTS_LOG_ERR(kFunc, "the cipherIndex is invaild the index:%d.\n", index);
      return -1;
    }
    // Copied under the lock so that the derivation below can run without it, and a concurrent
    // config that clears the list cannot pull the text away.
    text = m_slots[static_cast<size_t>(index)];
  }
  if (text.empty()) {
    VLTS_LOG_ERR(kFunc, "the cipherKeyStr is empty the index:%d.\n", index);
    return -1;
  }
  fixPart = text;
  unsigned char* heapKey = nullptr;
  int n = getEncryptKeyImpl(text.c_str(), version, &heapKey);
  // A key longer than the buffer is refused, not cut: 72 bytes do not go into a buffer of 64. The
  // heap copy is wiped and freed here as well.
  if (n <= 0 || n > keyBufLen) {
    VLTS_LOG_ERR(kFunc, "get enc key inner fail or key buf len too small, need:%d, cur:%d\n", n, keyBufLen);
    if (heapKey) {
      Vlts_Cleanse(heapKey, n > 0 ? static_cast<size_t>(n) : 0);
      free(heapKey);
    }
    return -1;
  }
  // Clears the whole buffer first, so a 32-byte key in a 64-byte buffer is followed by 32 zero
  // bytes.
  memset(key, 0, static_cast<size_t>(keyBufLen));
  memcpy(key, heapKey, static_cast<size_t>(n));
  Vlts_Cleanse(heapKey, static_cast<size_t>(n));
  free(heapKey);
  Vlts_Cleanse(&text[0], text.size());
  return n;
}

bool CCipherManager::getEncryptKey(int index, Memory::CPacket& key, int version) {
  unsigned char buf[64] = {0};
  std::string fix;
  int n = getEncKey(index, version, buf, sizeof buf, fix);
  // Done before the result is tested, because the text may have been filled in on a failed call
  // too.
  Vlts_Cleanse(&fix[0], fix.size());
  if (n < 0) {
    VLTS_LOG_ERR(CM_FUNC("getEncryptKey"), "get enc key fail, index:%d, version:%d\n", index, version);
    return false;
  }
  Memory::CPacket packet(buf, static_cast<size_t>(n));
  Vlts_Cleanse(buf, sizeof buf);
  // A size other than n means the packet did not take the bytes; key then keeps its former
  // content.
  if (packet.getSize() != static_cast<size_t>(n)) {
    VLTS_LOG_ERR(CM_FUNC("getEncryptKey"), "get packet fail\n");
    return false;
  }
  key = packet;
  return true;
}

bool CCipherManager::getCurrentVersion(int& version) {
  version = 1;
  return true;
}

bool CCipherManager::scorePassword(const char* password, unsigned char& score) {
  score = static_cast<unsigned char>(Vlts_ScorePasswordImpl(password));
  // A score of 0 doubles as the failure result, so false also comes back for a password scored 0.
  return score != 0;
}

// version is written only on success. It can then still be -1, which readFile takes to mean a file
// without a version.
bool CCipherManager::getFileVersion(const char* path, int& version) {
  int v = -1;
  if (getFileVerImpl(path, &v) != 0) {
    VLTS_LOG_ERR(CM_FUNC("getFileVersion"), "get file version impl fail\n");
    return false;
  }
  version = v;
  return true;
}

// The version found in the file, not one given by the caller, selects the key, and it is handed
// back through version. On failure data is emptied, so old content cannot be mistaken for the
// file's.
bool CCipherManager::readFile(const char* path, int index, int& version, Memory::CPacket& data) {
  static const char* kFunc = CM_FUNC("readFile");
  version = -1;
  if (!getFileVersion(path, version)) {
    VLTS_LOG_ERR(kFunc, "readFile get file version fail\n");
    data.resize(0);
    return false;
  }
  unsigned char* out = nullptr;
  int r;
  if (version == -1) {
    // A file without a version is read with no key, so this path works even if no slot is
    // configured.
    r = Vlts_ReadFileImpl(path, nullptr, 0, 1, nullptr, &out);
    // An empty file is a success only on this keyless path; with a key, a result of 0 falls into
    // the failure branch below.
    if (r == 0) {
      free(out);
      data.resize(0);
      return true;
    }
  } else {
    unsigned char key[64] = {0};
    std::string fix;
    int n = getEncKey(index, version, key, sizeof key, fix);
    if (n < 0) {
      VLTS_LOG_ERR(kFunc, "get enc key fail, index:%d, version:%d\n", index, version);
      data.resize(0);
      return false;
    }
    r = Vlts_ReadFileImpl(path, key, n, version, fix.c_str(), &out);
    Vlts_Cleanse(key, sizeof key);
    Vlts_Cleanse(&fix[0], fix.size());
  }
  if (r <= 0) {
    VLTS_LOG_MEM(kFunc, "read failed.\n");
    free(out);
    data.resize(0);
    return false;
  }
  Memory::CPacket packet(out, static_cast<size_t>(r));
  free(out);
  if (packet.getSize() != static_cast<size_t>(r)) {
    VLTS_LOG_ERR(kFunc, "get packet failed.\n");
    data.resize(0);
    return false;
  }
  data = packet;
  return true;
}

// Uses slot 1, the second one, so a file with a version needs at least two configured parts.
bool CCipherManager::readFile(const char* path, Memory::CPacket& data) {
  int version = -1;
  return readFile(path, 1, version, data);
}

bool CCipherManager::writeFile(const char* path, int index, int version, const unsigned char* data, int len) {
  static const char* kFunc = CM_FUNC("writeFile");
  unsigned char key[64] = {0};
  std::string fix;
  int n = getEncKey(index, version, key, sizeof key, fix);
  if (n < 0) {
    VLTS_LOG_ERR(kFunc, "get enc key fail, index:%d, version:%d\n", index, version);
    return false;
  }
  int r = Vlts_WriteFileImpl(path, key, n, data, len, version, fix.c_str());
  Vlts_Cleanse(key, sizeof key);
  Vlts_Cleanse(&fix[0], fix.size());
  // Only a negative result is a failure here; 0 counts as written.
  if (r < 0) {
    VLTS_LOG_ERR(kFunc, "Write file inner fail, index:%d, version:%d\n", index, version);
    return false;
  }
  return true;
}

// Writes with slot 1, the slot the short readFile uses, and with key version 0.
bool CCipherManager::writeFile(const char* path, const unsigned char* data, int len) {
  return writeFile(path, 1, 0, data, len);
}

}  // namespace Vaultis
}  // namespace Velmora

// Must run before the component can be found by name. Further calls do nothing, and the static
// factory stays registered until the program ends.
void initVaultisCipherManagerComponentLibrary(void) {
  static std::once_flag once;
  std::call_once(once, [] { static Velmora::Vaultis::CCipherManager::CFactory factory; });
}
