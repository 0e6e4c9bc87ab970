#pragma once
// Test stand-ins for the key service: its HTTP interface ("/2/gm/server_pub", "/2/gm/secrets")
// and its sync server (two-party SM2 over TCP), both on 127.0.0.1 with a free port, written on
// OpenSSL's SM2, SM3 and SM4 so that they check the library's own ciphers. Each can be scripted
// to misbehave; each records what it saw.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nbtestkms {

// Upper-case hex text of bytes, and back (false on an odd length or a character that is not hex).
std::string hex(const std::vector<unsigned char>& bytes);
bool unhex(const std::string& text, std::vector<unsigned char>& out);

// What the sync server knows of one device (shared with the key server for the proof check).
struct DeviceEntry {
  std::vector<unsigned char> d2;     // 32 bytes
  std::vector<unsigned char> px, py;  // joint public key, 32 bytes each
};

class SyncTestServer {
 public:
  struct Script {
    std::string wrongMethodFor;  // reply to this method carries another method
    std::string cutFor;          // close the connection instead of replying to this method
    std::string oversizeFor;     // the hex field of this method's reply is two characters too long
    bool badServerSign = false;  // checkServer signed over Z of the real key, not of zeros
    int fourthStepError = 0;
    int checkClientError = 0;    // errorCode of the firstStep reply of checkClient
    int signError = 0;           // errorCode of the syncSign.sign reply
    int getPubKeyError = 0;
    int getPubKeyErrorTimes = -1;  // how many getPubKey replies carry it (-1: all)
    int deleteError = 0;
    int delayMs = 0;             // before every reply
    bool dribble = false;        // replies sent a few bytes at a time
    bool notifyFirst = false;    // a plain serverNotify before every reply
  };

  SyncTestServer();
  ~SyncTestServer();
  bool start();  // binds 127.0.0.1:0
  void stop();
  int port() const { return m_port; }
  // The server's public key as the client's setting wants it: 256 hex characters.
  std::string publicKeyHex() const;

  void setScript(const Script& s);
  Script script();
  int requests(const std::string& method);
  int connections() const { return m_connections.load(); }
  bool hasDevice(const std::string& sn);
  bool device(const std::string& sn, DeviceEntry& out);
  void forgetDevice(const std::string& sn);
  void resetCounts();

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
  int m_port = 0;
  std::atomic<int> m_connections{0};
};

class KmsTestServer {
 public:
  struct Script {
    int pubKeyLen = 68;              // DER length of the served public key (cut or padded)
    enum Keys { normal, noKeys, fewerKeys, longVersion, shortKey, zeroKey } keys = normal;
    int errorCode = 0;
    int status = 200;
    std::string contentLength;       // sent instead of the real value when set
    bool cutBody = false;            // half the body, then close
    int delayMs = 0;                 // before the reply
    bool dribble = false;            // reply sent a few bytes at a time
    std::string date;                // Date header value instead of now
    bool requireProof = true;        // unknown device or bad proof: errorCode -2005
  };
  struct Seen {
    int serverPubRequests = 0;
    int secretsRequests = 0;
    std::string host;
    std::map<std::string, std::string> params;  // the decrypted query of the last key request
    bool proofOk = false;
    bool macOk = false;
  };

  explicit KmsTestServer(SyncTestServer* sync);
  ~KmsTestServer();
  bool start();
  void stop();
  int port() const { return m_port; }

  void setScript(const Script& s);
  Seen seen();
  void resetSeen();
  // The key the server hands out for a version and derivation identifier.
  std::vector<unsigned char> keyFor(const std::string& version, const std::string& deriveKeyId);
  // plain in SM4-OFB under that key, as a holder of the key encrypts media data.
  std::vector<unsigned char> sealFor(const std::string& version, const std::string& deriveKeyId,
                                     const std::vector<unsigned char>& iv, const std::vector<unsigned char>& plain);
  std::string currentVersion() const { return "V1"; }

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
  int m_port = 0;
};

}  // namespace nbtestkms
