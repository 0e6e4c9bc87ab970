/*
 * Gives callers an object view of a cipher record through an interface, its factory and one
 * concrete class. A caller gets an ICipher from create(), sets certificate paths or AES options on
 * it, runs the operations and ends with destroy(). The methods report success as a bool and
 * deliver their data through reference or buffer parameters. State sits in the concrete object: a
 * pointer to its VltsCipherInfo, a salt string and a packet, so options and keys belong to one
 * object and are not shared through this header.
 */
#pragma once
// The cipher component: one cipher record behind an object interface (RSA key pair, AES under a
// caller's key or a salt key, N/E publishing, random keys and password-derived key and IV).
#include <string>
#include <vector>

#include "Cipher/CipherImpl.h"
#include "Component/Component.h"
#include "Memory/Packet.h"

namespace Velmora {
namespace Vaultis {

// Each use declares one virtual slot that returns notImplemented(); VLTS_CI_REV(20), for example,
// declares rev_func20(). On the common C++ ABIs, virtual table slots follow declaration order, so
// adding, removing or moving a virtual shifts the later ones for callers that were compiled
// separately.
#define VLTS_CI_REV(n) \
  virtual bool rev_func##n() { return notImplemented(); }

// The operations are virtual but not pure, so a derived class may override some and inherit the
// rest. Keep the signatures here and in CCipher identical; the override keyword there turns a
// mismatch into a compile error.
class ICipher : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual ICipher* create() = 0;
  };
  virtual bool setCertPath(const char* certPath, const char* keyPath);
  virtual bool getEncryptInfo(std::string& asymmetric, std::string& publicKey, std::vector<std::string>& ciphers);
  // mode is passed as text here, while the flat Vlts_SetAesOption takes a number from 0 to 2 and
  // maps it to such a text.
  virtual bool resetAesOption(const char* mode, int bits, const unsigned char* iv, int ivLen, int padding);
  virtual bool aesDecryptWithSalt(const char* content, const char* salt, int rsaPadding, Memory::CPacket& out);
  virtual bool aesDecryptWithKey(const char* content, const unsigned char* key, int keyLen, Memory::CPacket& out);
  // len is unsigned here, but Vlts_AesEncryptWithSalt and Vlts_AesEncryptWithKey take an int
  // length, so a value above 2147483647 has no valid counterpart there.
  virtual bool aesEncryptWithSalt(const unsigned char* data, unsigned int len, const char* salt, int rsaPadding,
                                  std::string& out);
  virtual bool aesEncryptWithKey(const unsigned char* data, unsigned int len, const unsigned char* key, int keyLen,
                                 std::string& out);
  virtual bool rsaDecrypt(const unsigned char* data, int len, int rsaPadding, Memory::CPacket& out);
  virtual bool rsaEncrypt(const char* publicKey, const unsigned char* data, int len, int rsaPadding,
                          Memory::CPacket& out);
  virtual bool baseStringEncode(const unsigned char* data, int len, std::string& out);
  virtual bool allocKey(unsigned char* buf, unsigned int len);
  virtual bool passwdToKeyIv(const unsigned char* passwd, int passwdLen, unsigned char* key, int keyLen,
                             unsigned char* iv, int ivLen);
  VLTS_CI_REV(20) VLTS_CI_REV(19) VLTS_CI_REV(18) VLTS_CI_REV(17) VLTS_CI_REV(16) VLTS_CI_REV(15) VLTS_CI_REV(14)
  VLTS_CI_REV(13) VLTS_CI_REV(12) VLTS_CI_REV(11) VLTS_CI_REV(10) VLTS_CI_REV(9) VLTS_CI_REV(8) VLTS_CI_REV(7)
  VLTS_CI_REV(6) VLTS_CI_REV(5) VLTS_CI_REV(4) VLTS_CI_REV(3) VLTS_CI_REV(2) VLTS_CI_REV(1)

 protected:
  static bool notImplemented();
};
#undef VLTS_CI_REV

class CCipher : public ICipher {
 public:
  class CFactory : public ICipher::IFactory {
   public:
    CFactory();
    ~CFactory() override;
    const char* serverKind() override { return "Local"; }
    // Each call returns a separate heap object with its own record pointer and salt members. The
    // factory keeps no reference, so the caller must end the object with destroy().
    ICipher* create() override { return new CCipher(); }
  };

  CCipher();
  ~CCipher() override;
  // Deletes the object itself, so it must have come from new, as in CFactory::create(), and no
  // pointer to it may be used afterwards.
  void destroy() override { delete this; }
  Tessel::CVersion getVersion() override;
  bool setCertPath(const char* certPath, const char* keyPath) override;
  bool getEncryptInfo(std::string& asymmetric, std::string& publicKey, std::vector<std::string>& ciphers) override;
  bool resetAesOption(const char* mode, int bits, const unsigned char* iv, int ivLen, int padding) override;
  bool aesDecryptWithSalt(const char* content, const char* salt, int rsaPadding, Memory::CPacket& out) override;
  bool aesDecryptWithKey(const char* content, const unsigned char* key, int keyLen, Memory::CPacket& out) override;
  bool aesEncryptWithSalt(const unsigned char* data, unsigned int len, const char* salt, int rsaPadding,
                          std::string& out) override;
  bool aesEncryptWithKey(const unsigned char* data, unsigned int len, const unsigned char* key, int keyLen,
                         std::string& out) override;
  bool rsaDecrypt(const unsigned char* data, int len, int rsaPadding, Memory::CPacket& out) override;
  bool rsaEncrypt(const char* publicKey, const unsigned char* data, int len, int rsaPadding,
                  Memory::CPacket& out) override;
  bool baseStringEncode(const unsigned char* data, int len, std::string& out) override;
  bool allocKey(unsigned char* buf, unsigned int len) override;
  bool passwdToKeyIv(const unsigned char* passwd, int passwdLen, unsigned char* key, int keyLen, unsigned char* iv,
                     int ivLen) override;

  // For tests: the record and the cached salt.
  VltsCipherInfo* record() const { return m_info; }
  // Returns a reference to the member, not a copy: it follows later changes to m_salt and dies
  // with the object.
  const std::string& cachedSalt() const { return m_salt; }

 private:
  bool decodeSalt(const char* salt, int rsaPadding, Memory::CPacket& out);
  bool refreshSalt(const char* salt, int rsaPadding, const char* func);
  bool decryptBase64(const char* content, const unsigned char* key, int keyLen, Memory::CPacket& out,
                     const char* func);
  bool encryptToBase64(const unsigned char* data, unsigned int len, const unsigned char* key, int keyLen,
                       std::string& out, const char* func);

  // Null until a record is assigned. record() hands out this same pointer, so a change made
  // through it is a change to this object's cipher state.
  VltsCipherInfo* m_info = nullptr;
  std::string m_salt;
  Memory::CPacket m_saltKey;
};

}  // namespace Vaultis
}  // namespace Velmora

void initVaultisCipherComponentLibrary(void);
