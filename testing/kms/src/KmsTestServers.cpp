/*
 * Answers a key-service client from two small socket servers and computes their replies with
 * OpenSSL. The sync server enrols a device through getPubKey, takes a session key in checkServer
 * and then checks or completes joint signatures for that device. The key server opens an encrypted
 * query, asks the sync server for the device's public key to check the proof in it, and returns a
 * key derived from a random master. A client therefore enrols first and fetches keys afterwards,
 * unless requireProof is off. Connection handlers and test code share scripts and records under
 * each Impl's mutex.
 */
#include "nbtestkms/KmsTestServers.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <ctime>
#include <sstream>

#include "ServerBase.h"

namespace nbtestkms {
namespace {

using Bytes = std::vector<unsigned char>;
const char kId[] = "1234567812345678";

// ---- OpenSSL helpers ----
Bytes sm3(const Bytes& in) {
  unsigned char out[32];
  unsigned int n = 0;
  EVP_Digest(in.data(), in.size(), out, &n, EVP_sm3(), nullptr);
  return Bytes(out, out + 32);
}

// One-shot SM4 in the mode named. Padding is off, so for ECB and CBC the caller pads the input to
// whole blocks of 16 bytes, while OFB takes any length. An empty iv is passed as null, which suits
// ECB.
Bytes sm4(const char* name, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex2(ctx, c, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), (int)in.size());
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  out.resize((size_t)(n + m));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return out;
}
// OFB XORs the data with a key stream, so encrypting again decrypts; that is why the direction is
// fixed and requests and replies both pass through here. The stream starts over for each message.
Bytes ofb(const Bytes& key, const Bytes& in) { return sm4("SM4-OFB", true, key, Bytes(16, 0), in); }

std::string b64(const Bytes& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), in.data(), (int)in.size());
  out.resize((size_t)n);
  return out;
}
// EVP_DecodeBlock counts padding as zero bytes, so these are taken off by hand: "QQ==" decodes to
// 3 bytes, loses 2 and leaves the single byte 0x41. Line breaks and spaces are dropped before the
// length is tested.
bool unb64(std::string text, Bytes& out) {
  std::string t;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') t += c;
  if (t.size() % 4) return false;
  out.assign(t.size() / 4 * 3 + 1, 0);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()), (int)t.size());
  if (n < 0) return false;
  size_t pad = 0;
  if (!t.empty() && t.back() == '=') ++pad;
  if (t.size() > 1 && t[t.size() - 2] == '=') ++pad;
  out.resize((size_t)n - pad);
  return true;
}
}  // namespace

std::string hex(const Bytes& b) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}
// An odd length returns before out is touched; a bad digit returns with out partly filled, so
// callers use out after a true result.
bool unhex(const std::string& s, Bytes& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned v;
    if (sscanf(s.c_str() + i, "%2x", &v) != 1) return false;
    out.push_back((unsigned char)v);
  }
  return true;
}

namespace {
// '+' becomes a space and %2B a '+', which matters because base64 text can contain '+'. A '%'
// without two characters after it is kept as it is.
std::string urlDecode(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      o += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
      i += 2;
    } else if (s[i] == '+') {
      o += ' ';
    } else {
      o += s[i];
    }
  }
  return o;
}
// A piece without '=' is skipped, a repeated name keeps its last value, and the split is at the
// first '=' so that base64 padding in a value survives. Values are not URL-decoded here.
std::map<std::string, std::string> splitQuery(const std::string& q) {
  std::map<std::string, std::string> m;
  std::stringstream ss(q);
  std::string kv;
  while (std::getline(ss, kv, '&')) {
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) m[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return m;
}

// The SM2 curve of OpenSSL, for the two-party steps.
struct Curve {
  EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_sm2);
  BIGNUM *n = BN_new(), *p = BN_new(), *a = BN_new(), *b = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  Curve() {
    EC_GROUP_get_order(g, n, ctx);
    EC_GROUP_get_curve(g, p, a, b, ctx);
  }
  ~Curve() {
    BN_free(n);
    BN_free(p);
    BN_free(a);
    BN_free(b);
    BN_CTX_free(ctx);
    EC_GROUP_free(g);
  }
};
// Pads on the left to 32 bytes, so a small value such as 5 becomes 31 zero bytes and 05; the
// records below are cut at fixed offsets and rely on this.
Bytes bn32(const BIGNUM* v) {
  Bytes b(32);
  BN_bn2binpad(v, b.data(), 32);
  return b;
}
BIGNUM* bnOf(const unsigned char* p, size_t n = 32) { return BN_bin2bn(p, (int)n, nullptr); }

// Z of the identity with the given public coordinates (zeros allowed, as the sync check uses).
Bytes zValue(const Curve& c, const Bytes& x, const Bytes& y) {
  // Z starts with the length of the identity in bits, as two bytes: 16 characters are 128 bits,
  // 0x0080. Then come the identity, a, b, the generator and the public point, each number in 32
  // bytes.
  Bytes in = {0x00, 0x80};
  in.insert(in.end(), kId, kId + 16);
  const EC_POINT* G = EC_GROUP_get0_generator(c.g);
  BIGNUM *gx = BN_new(), *gy = BN_new();
  EC_POINT_get_affine_coordinates(c.g, G, gx, gy, c.ctx);
  for (const BIGNUM* v : {(const BIGNUM*)c.a, (const BIGNUM*)c.b, (const BIGNUM*)gx, (const BIGNUM*)gy}) {
    Bytes b = bn32(v);
    in.insert(in.end(), b.begin(), b.end());
  }
  BN_free(gx);
  BN_free(gy);
  in.insert(in.end(), x.begin(), x.end());
  in.insert(in.end(), y.begin(), y.end());
  return sm3(in);
}

EVP_PKEY* pkeyFromPoint(const Bytes& x, const Bytes& y) {
  Bytes pub = {0x04};
  pub.insert(pub.end(), x.begin(), x.end());
  pub.insert(pub.end(), y.begin(), y.end());
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return key;
}

Bytes pointBytes(EVP_PKEY* key) {
  unsigned char pub[65];
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &n);
  return Bytes(pub + 1, pub + 65);
}

// DER (r, s) <-> 32-byte values.
Bytes derOf(const Bytes& r, const Bytes& s) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // set0 hands both numbers to the signature, so ECDSA_SIG_free releases them and nothing else
  // may.
  ECDSA_SIG_set0(sig, bnOf(r.data()), bnOf(s.data()));
  unsigned char* der = nullptr;
  const int n = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}
bool rsOf(const Bytes& der, Bytes& r, Bytes& s) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, (long)der.size());
  if (!sig) return false;
  r = bn32(ECDSA_SIG_get0_r(sig));
  s = bn32(ECDSA_SIG_get0_s(sig));
  ECDSA_SIG_free(sig);
  return true;
}

// Sign / verify a 32-byte digest e itself (no further hashing).
Bytes signDigest(EVP_PKEY* key, const Bytes& e) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_sign_init(c);
  size_t n = 0;
  // The first call yields the largest possible size. A DER signature can turn out shorter, so the
  // length from the second call trims the buffer.
  EVP_PKEY_sign(c, nullptr, &n, e.data(), e.size());
  Bytes der(n);
  EVP_PKEY_sign(c, der.data(), &n, e.data(), e.size());
  der.resize(n);
  EVP_PKEY_CTX_free(c);
  return der;
}
bool verifyDigest(EVP_PKEY* key, const Bytes& e, const Bytes& der) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_verify_init(c);
  const int ok = EVP_PKEY_verify(c, der.data(), der.size(), e.data(), e.size());
  EVP_PKEY_CTX_free(c);
  // Malformed input can give a negative result, so the comparison with 1 matters: a plain truth
  // test would take -1 for success.
  return ok == 1;
}
// Signature of msg with SM3 and Z of the default identity.
bool verifyMessage(EVP_PKEY* key, const Bytes& msg, const Bytes& der) {
  EVP_MD_CTX* m = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
  // The identity has to be in place before any message bytes are hashed, because Z, which depends
  // on it, goes into the digest first.
  EVP_PKEY_CTX_set1_id(pctx, kId, 16);
  EVP_MD_CTX_set_pkey_ctx(m, pctx);
  EVP_DigestVerifyInit(m, nullptr, EVP_sm3(), nullptr, key);
  const int ok = EVP_DigestVerify(m, der.data(), der.size(), msg.data(), msg.size());
  EVP_MD_CTX_free(m);
  EVP_PKEY_CTX_free(pctx);
  return ok == 1;
}

// Places a 32-byte value in the low half of a 64-byte slot. Readers of a record of two slots
// therefore find the first value at offset 32 and the second at 96.
Bytes field64(const Bytes& v32) {
  Bytes f(32, 0);
  f.insert(f.end(), v32.begin(), v32.end());
  return f;
}

std::string readUntilCrLf(int fd, bool& ok) {
  std::string buf;
  char tmp[512];
  ok = false;
  while (buf.size() < 65536) {
    const ssize_t r = recv(fd, tmp, sizeof tmp, 0);
    if (r <= 0) return buf;
    buf.append(tmp, (size_t)r);
    // The end mark is looked for at the end of the received data alone, so a client has to wait
    // for its reply before the next request; two that arrive together would come back as one line.
    // A close or 65536 bytes without the mark leaves ok false.
    if (buf.size() >= 2 && buf.compare(buf.size() - 2, 2, "\r\n") == 0) {
      ok = true;
      buf.resize(buf.size() - 2);
      return buf;
    }
  }
  return buf;
}

cJSON* reply(const char* method, const char* name) {
  cJSON* o = cJSON_CreateObject();
  cJSON_AddStringToObject(o, "method", method);
  cJSON_AddStringToObject(o, "name", name);
  cJSON_AddItemToObject(o, "params", cJSON_CreateObject());
  return o;
}
// Consumes o: the tree is deleted here, so neither it nor a params pointer taken from it can be
// used afterwards.
std::string print(cJSON* o) {
  char* t = cJSON_PrintUnformatted(o);
  std::string s = t;
  cJSON_free(t);
  cJSON_Delete(o);
  return s;
}

}  // namespace

// ===================== sync server =====================
struct SyncTestServer::Impl {
  Curve curve;
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  ServerBase base;
  // Guards script, counts and devices, which tests read and change while connections are being
  // served.
  std::mutex mutex;
  Script script;
  std::map<std::string, int> counts;
  std::map<std::string, DeviceEntry> devices;
  ~Impl() { EVP_PKEY_free(key); }

  void handle(int fd, std::atomic<int>& conns);
  // An empty result means close the connection without a reply. protect asks for encryption under
  // R, and trailing for a newline after the ciphertext.
  std::string answer(const std::string& method, const std::string& name, cJSON* params, Bytes& R, bool& protect,
                     bool& trailing);
};

SyncTestServer::SyncTestServer() : m(new Impl) {}
SyncTestServer::~SyncTestServer() { stop(); }
bool SyncTestServer::start() {
  return m->base.start([this](int fd) { m->handle(fd, m_connections); }, m_port);
}
void SyncTestServer::stop() { m->base.stop(); }
std::string SyncTestServer::publicKeyHex() const {
  const Bytes xy = pointBytes(m->key);
  return hex(field64(Bytes(xy.begin(), xy.begin() + 32))) + hex(field64(Bytes(xy.begin() + 32, xy.end())));
}
void SyncTestServer::setScript(const Script& s) {
  std::lock_guard<std::mutex> l(m->mutex);
  m->script = s;
}
SyncTestServer::Script SyncTestServer::script() {
  std::lock_guard<std::mutex> l(m->mutex);
  return m->script;
}
int SyncTestServer::requests(const std::string& method) {
  std::lock_guard<std::mutex> l(m->mutex);
  return m->counts[method];
}
bool SyncTestServer::hasDevice(const std::string& sn) {
  std::lock_guard<std::mutex> l(m->mutex);
  return m->devices.count(sn) != 0;
}
bool SyncTestServer::device(const std::string& sn, DeviceEntry& out) {
  std::lock_guard<std::mutex> l(m->mutex);
  auto it = m->devices.find(sn);
  if (it == m->devices.end()) return false;
  out = it->second;
  return true;
}
void SyncTestServer::forgetDevice(const std::string& sn) {
  std::lock_guard<std::mutex> l(m->mutex);
  m->devices.erase(sn);
}
void SyncTestServer::resetCounts() {
  std::lock_guard<std::mutex> l(m->mutex);
  m->counts.clear();
  m_connections = 0;
}

void SyncTestServer::Impl::handle(int fd, std::atomic<int>& conns) {
  ++conns;
  Bytes R;  // session key of this connection
  for (;;) {
    bool ok = false;
    const std::string line = readUntilCrLf(fd, ok);
    if (!ok) return;
    std::string json = line;
    // Base64 has no '{', so the first character tells plain JSON from an encrypted request. The
    // latter needs the 16-byte R that checkServer set on this same connection.
    if (line.empty() || line[0] != '{') {
      Bytes enc;
      if (R.size() != 16 || !unb64(line, enc)) return;
      const Bytes plain = ofb(R, enc);
      json.assign(plain.begin(), plain.end());
    }
    cJSON* req = cJSON_Parse(json.c_str());
    if (!req) return;
    const cJSON* mth = cJSON_GetObjectItem(req, "method");
    const cJSON* nm = cJSON_GetObjectItem(req, "name");
    cJSON* params = cJSON_GetObjectItem(req, "params");
    const std::string method = cJSON_IsString(mth) ? mth->valuestring : "";
    const std::string name = cJSON_IsString(nm) ? nm->valuestring : "";
    Script sc;
    {
      std::lock_guard<std::mutex> l(mutex);
      ++counts[method];
      // The copy lets the lock go before answer, which takes the same non-recursive mutex.
      sc = script;
    }
    bool protect = false, trailing = true;
    std::string out = answer(method, name, params, R, protect, trailing);
    cJSON_Delete(req);
    // Tested after answer has run, so a cut reply still has its effect: a cut getPubKey leaves the
    // device enrolled.
    if (out.empty() || sc.cutFor == method) return;
    sleepMs(sc.delayMs);
    if (sc.notifyFirst) {
      sendAll(fd, "{\"method\":\"serverNotify\",\"name\":\"notice\",\"params\":{}}", false);
      sleepMs(30);
    }
    std::string wire;
    if (protect) {
      const Bytes enc = ofb(R, Bytes(out.begin(), out.end()));
      wire.assign(enc.begin(), enc.end());
      if (trailing) wire += '\n';
    } else {
      wire = out + "\r\n";
    }
    if (!sendAll(fd, wire, sc.dribble)) return;
  }
}

std::string SyncTestServer::Impl::answer(const std::string& method, const std::string& name, cJSON* params,
                                         Bytes& R, bool& protect, bool& trailing) {
  Script sc;
  {
    std::lock_guard<std::mutex> l(mutex);
    sc = script;
  }
  auto str = [&](const char* k) {
    const cJSON* v = cJSON_GetObjectItem(params, k);
    return std::string(cJSON_IsString(v) ? v->valuestring : "");
  };
  const std::string replyMethod = sc.wrongMethodFor == method ? "syncSign.other" : method;
  // Two more hex digits make the field one byte too long: for P, 258 characters instead of 256.
  const std::string grow = sc.oversizeFor == method ? "00" : "";
  const Curve& c = curve;
  if (method == "syncSign.getPubKey") {
    cJSON* o = reply(replyMethod.c_str(), "client");
    cJSON* p = cJSON_GetObjectItem(o, "params");
    Bytes P1;
    if (!unhex(str("P1"), P1) || P1.size() != 128) return {};
    bool refuse = sc.getPubKeyError != 0;
    // The count goes down in the live script, not in the copy sc. With getPubKeyErrorTimes 2 the
    // first two requests are refused and the third enrols; -1 skips this block and refuses each
    // time.
    if (refuse && sc.getPubKeyErrorTimes >= 0) {
      std::lock_guard<std::mutex> l(mutex);
      refuse = script.getPubKeyErrorTimes > 0;
      if (refuse) --script.getPubKeyErrorTimes;
    }
    if (refuse) {
      cJSON_AddNumberToObject(p, "errorCode", sc.getPubKeyError);
      return print(o);
    }
    // d1 = (x - y) mod n from the masked record; P = [(d1^-1 d2^-1) - 1]G.
    BIGNUM *x = bnOf(P1.data() + 32), *y = bnOf(P1.data() + 96), *d1 = BN_new(), *d2 = BN_new(), *t = BN_new();
    BN_mod_sub(d1, x, y, c.n, c.ctx);
    BN_rand_range(d2, c.n);
    BIGNUM* d1i = BN_mod_inverse(nullptr, d1, c.n, c.ctx);
    BIGNUM* d2i = BN_mod_inverse(nullptr, d2, c.n, c.ctx);
    BN_mod_mul(t, d1i, d2i, c.n, c.ctx);
    // With d as the joint private key, 1 + d = d1^-1 d2^-1 mod n; the 1 is taken off before the
    // generator is multiplied to get P.
    BN_sub_word(t, 1);
    EC_POINT* P = EC_POINT_new(c.g);
    EC_POINT_mul(c.g, P, t, nullptr, nullptr, c.ctx);
    BIGNUM *px = BN_new(), *py = BN_new();
    EC_POINT_get_affine_coordinates(c.g, P, px, py, c.ctx);
    DeviceEntry dev{bn32(d2), bn32(px), bn32(py)};
    {
      std::lock_guard<std::mutex> l(mutex);
      devices[str("DeviceSN")] = dev;
    }
    cJSON_AddNumberToObject(p, "errorCode", 0);
    cJSON_AddStringToObject(p, "P", (hex(field64(dev.px)) + hex(field64(dev.py)) + grow).c_str());
    for (BIGNUM* b : {x, y, d1, d2, t, d1i, d2i, px, py}) BN_free(b);
    EC_POINT_free(P);
    return print(o);
  }
  if (method == "syncSign.checkServer") {
    // R changes here and the reply is already encrypted under it, so the client must switch keys
    // before reading the answer.
    if (!unhex(str("rand"), R) || R.size() != 16) return {};
    protect = true;
    const Bytes xy = pointBytes(key);
    const Bytes z = sc.badServerSign ? zValue(c, Bytes(xy.begin(), xy.begin() + 32), Bytes(xy.begin() + 32, xy.end()))
                                     : zValue(c, Bytes(32, 0), Bytes(32, 0));
    Bytes zm = z;
    zm.insert(zm.end(), R.begin(), R.end());
    Bytes r, s;
    rsOf(signDigest(key, sm3(zm)), r, s);
    cJSON* o = reply(replyMethod.c_str(), "firstStep");
    cJSON* p = cJSON_GetObjectItem(o, "params");
    cJSON_AddNumberToObject(p, "errorCode", 0);
    cJSON_AddStringToObject(p, "sign", (hex(field64(r)) + hex(field64(s)) + grow).c_str());
    return print(o);
  }
  if (method == "syncSign.checkClient" || method == "syncSign.sign") {
    protect = true;
    DeviceEntry dev;
    const bool known = [&] {
      std::lock_guard<std::mutex> l(mutex);
      auto it = devices.find(str("DeviceSN"));
      if (it == devices.end()) return false;
      dev = it->second;
      return true;
    }();
    if (name == "thirdStep") {
      // The client's joint signature over e = SM3(DeviceSN), checked against P.
      cJSON* o = reply(replyMethod.c_str(), "fourthStep");
      cJSON* p = cJSON_GetObjectItem(o, "params");
      Bytes sig;
      // -2004 stands for an unknown device or a signature field of the wrong shape, 1 for a
      // signature that does not verify and 0 for success. A scripted error replaces even a
      // success.
      int code = -2004;
      if (known && unhex(str("sign"), sig) && sig.size() == 128) {
        EVP_PKEY* pk = pkeyFromPoint(dev.px, dev.py);
        const std::string sn = str("DeviceSN");
        const bool ok = verifyDigest(pk, sm3(Bytes(sn.begin(), sn.end())),
                                     derOf(Bytes(sig.begin() + 32, sig.begin() + 64), Bytes(sig.begin() + 96, sig.end())));
        EVP_PKEY_free(pk);
        code = ok ? 0 : 1;
      }
      if (sc.fourthStepError) code = sc.fourthStepError;
      cJSON_AddNumberToObject(p, "errorCode", code);
      return print(o);
    }
    cJSON* o = reply(replyMethod.c_str(), name.c_str());
    cJSON* p = cJSON_GetObjectItem(o, "params");
    const int scripted = method == "syncSign.sign" ? sc.signError : sc.checkClientError;
    Bytes e, rec;
    if (!known || scripted) {
      cJSON_AddNumberToObject(p, "errorCode", scripted ? scripted : -2004);
      return print(o);
    }
    if (!unhex(str("hash"), e) || e.size() != 32 || !unhex(str("sign1"), rec) || rec.size() != 128) return {};
    BIGNUM *A = bnOf(rec.data() + 32), *B = bnOf(rec.data() + 96), *E = bnOf(e.data()), *t = BN_new();
    BIGNUM* d2 = bnOf(dev.d2.data());
    BIGNUM* d2i = BN_mod_inverse(nullptr, d2, c.n, c.ctx);
    BIGNUM *en = BN_new(), *P0 = BN_new(), *P1 = BN_new();
    BN_nnmod(en, E, c.n, c.ctx);
    BN_mod_add(t, A, en, c.n, c.ctx);
    int code = 0;
    // The client's pair must satisfy B = A + e mod n. With e = 4 and A = 3, B must be 7; A equal
    // to e is refused as well.
    if (BN_cmp(t, B) != 0 || BN_cmp(A, en) == 0) code = 1;
    // sign2 carries three 32-byte values, 192 hex characters: A + d2^-1 mod n, e reduced by the
    // field prime p, and d2^-1 mod n. The hash is thus reduced by n for the check but by p for the
    // reply.
    BN_mod_add(P0, A, d2i, c.n, c.ctx);
    BN_nnmod(P1, E, c.p, c.ctx);
    cJSON_AddNumberToObject(p, "errorCode", code);
    if (code == 0) {
      Bytes s2 = bn32(P0), p1 = bn32(P1), p2 = bn32(d2i);
      s2.insert(s2.end(), p1.begin(), p1.end());
      s2.insert(s2.end(), p2.begin(), p2.end());
      cJSON_AddStringToObject(p, "sign2", (hex(s2) + grow).c_str());
    }
    for (BIGNUM* b : {A, B, E, t, d2, d2i, en, P0, P1}) BN_free(b);
    return print(o);
  }
  if (method == "syncDelete") {
    protect = true;
    // This reply ends without a newline, so the client has to find its end some other way.
    trailing = false;
    cJSON* o = reply(replyMethod.c_str(), "client");
    cJSON* p = cJSON_GetObjectItem(o, "params");
    if (sc.deleteError == 0) {
      std::lock_guard<std::mutex> l(mutex);
      devices.erase(str("DeviceSN"));
    }
    cJSON_AddNumberToObject(p, "errorCode", sc.deleteError);
    return print(o);
  }
  return {};
}

// ===================== key server =====================
struct KmsTestServer::Impl {
  SyncTestServer* sync;
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  ServerBase base;
  std::mutex mutex;
  Script script;
  Seen seen;
  Bytes master = Bytes(32, 0x5A);
  ~Impl() { EVP_PKEY_free(key); }
  void handle(int fd);
  std::string secrets(const std::string& query, const Script& sc);
};

KmsTestServer::KmsTestServer(SyncTestServer* sync) : m(new Impl) {
  m->sync = sync;
  RAND_bytes(m->master.data(), 32);
}
KmsTestServer::~KmsTestServer() { stop(); }
bool KmsTestServer::start() {
  return m->base.start([this](int fd) { m->handle(fd); }, m_port);
}
void KmsTestServer::stop() { m->base.stop(); }
void KmsTestServer::setScript(const Script& s) {
  std::lock_guard<std::mutex> l(m->mutex);
  m->script = s;
}
KmsTestServer::Seen KmsTestServer::seen() {
  std::lock_guard<std::mutex> l(m->mutex);
  return m->seen;
}
void KmsTestServer::resetSeen() {
  std::lock_guard<std::mutex> l(m->mutex);
  m->seen = Seen();
}
std::vector<unsigned char> KmsTestServer::keyFor(const std::string& version, const std::string& deriveKeyId) {
  Bytes in = m->master;
  in.insert(in.end(), version.begin(), version.end());
  // The separator keeps pairs apart: without it version V1 with identifier 0a and version V10 with
  // identifier a would hash the same bytes.
  in.push_back('|');
  in.insert(in.end(), deriveKeyId.begin(), deriveKeyId.end());
  Bytes k = sm3(in);
  k.resize(16);
  return k;
}
std::vector<unsigned char> KmsTestServer::sealFor(const std::string& version, const std::string& deriveKeyId,
                                                  const std::vector<unsigned char>& iv,
                                                  const std::vector<unsigned char>& plain) {
  return sm4("SM4-OFB", true, keyFor(version, deriveKeyId), iv, plain);
}

void KmsTestServer::Impl::handle(int fd) {
  std::string head;
  char ch;
  while (head.size() < 16384) {
    const ssize_t r = recv(fd, &ch, 1, 0);
    if (r <= 0) return;
    head += ch;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  std::istringstream in(head);
  std::string verb, target, line;
  in >> verb >> target;
  std::getline(in, line);
  std::string host;
  while (std::getline(in, line)) {
    if (line.rfind("Host: ", 0) == 0) host = line.substr(6, line.find('\r') - 6);
  }
  Script sc;
  {
    std::lock_guard<std::mutex> l(mutex);
    sc = script;
    seen.host = host;
  }
  const size_t qm = target.find('?');
  const std::string path = target.substr(0, qm);
  const std::string query = qm == std::string::npos ? "" : target.substr(qm + 1);
  std::string body;
  if (path == "/2/gm/server_pub") {
    {
      std::lock_guard<std::mutex> l(mutex);
      ++seen.serverPubRequests;
    }
    // A bit string header, 0x42 = 66 bytes long: one byte of unused bits, the 0x04 prefix and 64
    // of coordinates. With the 2 header bytes that makes the default pubKeyLen of 68; a scripted
    // 60 cuts off the last 8 bytes of y.
    Bytes der = {0x03, 0x42, 0x00, 0x04};
    const Bytes xy = pointBytes(key);
    der.insert(der.end(), xy.begin(), xy.end());
    der.resize((size_t)sc.pubKeyLen, 0);
    body = b64(der);
  } else if (path == "/2/gm/secrets") {
    {
      std::lock_guard<std::mutex> l(mutex);
      ++seen.secretsRequests;
    }
    body = secrets(query, sc);
  }
  sleepMs(sc.delayMs);
  char date[64];
  const time_t now = time(nullptr);
  struct tm g;
  gmtime_r(&now, &g);
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &g);
  // An empty body, as after an unknown path or a query that secrets could not open, forces 404
  // whatever status the script sets.
  std::string resp = "HTTP/1.1 " + std::to_string(body.empty() ? 404 : sc.status) +
                     (sc.status == 200 && !body.empty() ? " OK" : " Not Found") + "\r\n";
  resp += "Date: " + (sc.date.empty() ? std::string(date) : sc.date) + "\r\n";
  resp += "Content-Type: text/plain\r\n";
  // The length is that of the whole body, so with cutBody a client is promised 200 bytes, say, and
  // gets 100.
  resp += "Content-Length: " + (sc.contentLength.empty() ? std::to_string(body.size()) : sc.contentLength) + "\r\n";
  resp += "Connection: close\r\n\r\n";
  resp += sc.cutBody ? body.substr(0, body.size() / 2) : body;
  sendAll(fd, resp, sc.dribble);
}

std::string KmsTestServer::Impl::secrets(const std::string& query, const Script& sc) {
  auto q = splitQuery(query);
  Bytes s, mac, k;
  if (!unb64(urlDecode(q["s"]), s) || !unb64(urlDecode(q["m"]), mac) || !unb64(urlDecode(q["k"]), k)) return {};
  // The session key: SM2 decryption of k with the server key.
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_decrypt_init(c);
  size_t n = 0;
  Bytes session;
  if (EVP_PKEY_decrypt(c, nullptr, &n, k.data(), k.size()) == 1) {
    // The first call gives an upper bound and the second the true length. A failed decryption
    // leaves session empty, which the length test below turns into a refusal.
    session.resize(n);
    if (EVP_PKEY_decrypt(c, session.data(), &n, k.data(), k.size()) != 1) session.clear();
    session.resize(session.empty() ? 0 : n);
  }
  EVP_PKEY_CTX_free(c);
  if (session.size() != 16 || s.empty() || s.size() % 16) return {};
  const Bytes padded = sm4("SM4-ECB", false, session, {}, s);
  // The MAC is the last block of the padded text encrypted in CBC mode, so it covers the padding
  // too.
  const Bytes cbc = sm4("SM4-CBC", true, session, Bytes(16, 0), padded);
  const bool macOk = mac.size() == 16 && std::equal(mac.begin(), mac.end(), cbc.end() - 16);
  size_t end = padded.size();
  while (end > 0 && padded[end - 1] == 0) --end;
  // The padding is 0x80 and then zeros: for "ab" that is 13 zeros, so the loop stops at end = 3
  // and the text is the first 2 bytes.
  if (end == 0 || padded[end - 1] != 0x80) return {};
  const std::string text(padded.begin(), padded.begin() + (long)end - 1);
  auto params = splitQuery(text);
  // The proof: "sign" over "plain" under the device's joint key.
  bool proofOk = false;
  DeviceEntry dev;
  Bytes plain, sig;
  // device copies the entry under the sync server's own lock, before this server's mutex is taken,
  // so the two are not held together. A null sync leaves proofOk false.
  if (sync && sync->device(params["d"], dev) && unhex(params["plain"], plain) && plain.size() == 32 &&
      unhex(params["sign"], sig) && sig.size() == 128) {
    EVP_PKEY* pk = pkeyFromPoint(dev.px, dev.py);
    proofOk = verifyMessage(pk, plain, derOf(Bytes(sig.begin() + 32, sig.begin() + 64), Bytes(sig.begin() + 96, sig.end())));
    EVP_PKEY_free(pk);
  }
  {
    std::lock_guard<std::mutex> l(mutex);
    // Recorded before the error code is chosen, so a test can see what was wrong with a request
    // refused further down.
    seen.params = params;
    seen.proofOk = proofOk;
    seen.macOk = macOk;
  }
  cJSON* o = cJSON_CreateObject();
  int code = sc.errorCode;
  // The first error stands: a scripted code, then -2005 for proof or MAC, then -1009 for a version
  // other than V0 and V1. Turning requireProof off lets a wrong MAC through too.
  if (code == 0 && sc.requireProof && (!proofOk || !macOk)) code = -2005;
  std::string version = params["v"] == "-1" ? std::string("V1") : params["v"];
  if (code == 0 && version != "V1" && version != "V0") code = -1009;
  cJSON_AddNumberToObject(o, "errorCode", code);
  cJSON* list = cJSON_CreateArray();
  int count = 0;
  if (code == 0 && sc.keys != Script::noKeys) {
    Bytes keyBytes;
    {
      // Must stay the same derivation as keyFor, or data from sealFor would not open with the key
      // served here.
      Bytes in = master;
      in.insert(in.end(), version.begin(), version.end());
      in.push_back('|');
      const std::string& d = params["deriveKeyId"];
      in.insert(in.end(), d.begin(), d.end());
      keyBytes = sm3(in);
      keyBytes.resize(16);
    }
    if (sc.keys == Script::shortKey) keyBytes.resize(15);
    if (sc.keys == Script::zeroKey) keyBytes.clear();
    cJSON* e = cJSON_CreateObject();
    cJSON_AddStringToObject(e, "KeyVersion", sc.keys == Script::longVersion ? "V123456789012345" : version.c_str());
    cJSON_AddStringToObject(e, "key", b64(keyBytes).c_str());
    cJSON_AddItemToArray(list, e);
    count = sc.keys == Script::fewerKeys ? 2 : 1;
  }
  cJSON_AddNumberToObject(o, "keyCount", count);
  cJSON_AddItemToObject(o, "kmsKeyList", list);
  const std::string json = print(o);
  Bytes pt(json.begin(), json.end());
  // Same padding as in the request: 0x80 is added even to text that already fills its blocks, so
  // the receiver can find the end.
  pt.push_back(0x80);
  while (pt.size() % 16) pt.push_back(0);
  return b64(sm4("SM4-ECB", true, session, {}, pt));
}

}  // namespace nbtestkms
