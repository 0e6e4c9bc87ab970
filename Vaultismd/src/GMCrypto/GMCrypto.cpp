/*
 * Signs with an SM2 key that is split between this process and a sync server, and runs the JSON
 * exchanges that make, use and delete the pair. Key and signing calls work on a Snapshot of the
 * configuration, and withSession gives them a new or kept connection. For a signature, mutualAuth
 * checks the server, sets the session key R and proves the client; jointSign then joins the two
 * parts. The pair sits in g_GM_Key under keyMutex, backed by the key store file.
 * initGMCryptoModule has to succeed first, since those calls refuse to work without a valid
 * configuration.
 */
#include "GMCrypto/GMCrypto.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/gm_keystore.h"
#include "GMCrypto/gm_log.h"
#include "GMCrypto/gm_settings.h"
#include "GMCrypto/kms_transport.h"
#include "GMCrypto/sm2.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/gm_util.h"
#include "GMCrypto/sm4.h"
#include "GMCrypto/vqk_codec.h"

namespace {

const char kSignId[] = "1234567812345678";
const int kReplyMax = 1024;

struct Config {
  std::mutex mutex;
  std::string serverAddr;
  int port = 0;
  std::string device_sn;
  bool isVaild = false;
  int connectType = 0;
  std::string configDir;
};
Config& cfg() {
  static Config c;
  return c;
}
// A private copy of the settings, so network calls run without the configuration mutex and one
// operation sees the same values throughout, even if the module is shut down meanwhile.
struct Snapshot {
  std::string addr, sn, dir;
  int port = 0, type = 0;
  bool valid = false;
};
Snapshot snapshot() {
  Config& c = cfg();
  std::lock_guard<std::mutex> l(c.mutex);
  // The values are matched by position, and swapping two of the strings would still compile, so
  // keep this order in step with the struct.
  return Snapshot{c.serverAddr, c.device_sn, c.configDir, c.port, c.connectType, c.isVaild};
}

std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::mutex& keyMutex() {
  static std::mutex m;
  return m;
}
std::mutex& authMutex() {
  static std::mutex m;
  return m;
}
// Lock order is socketMutex, authMutex, keyMutex, as a signature on the kept connection takes
// them. Code that holds keyMutex must not ask for either of the other two.
std::mutex& socketMutex() {
  static std::mutex m;
  return m;
}
GMKeyPair g_GM_Key;  // under keyMutex
GMAsymmetricCrypto* g_table = nullptr;


using gm_util::hex;

// Exactly 2*n hex characters into n bytes.
bool unhex(const char* s, unsigned char* out, size_t n) {
  // The exact length is checked first, so a short or long field is refused before anything is
  // written to out.
  if (s == nullptr || strlen(s) != 2 * n) return false;
  unsigned int l = (unsigned int)n;
  return vqk_hexDecode(s, (unsigned int)(2 * n), out, &l) == 0 && l == n;
}

// One connection's session: socket, session key R, authenticated flag.
struct Session {
  int sock = -1;
  unsigned char R[16] = {};
  bool authed = false;
  bool kept = false;
  ~Session() {
    if (!kept) sock_close(sock);
    Vlts_Cleanse(R, sizeof R);
  }
};
Session g_kept;  // connection type other than 0, under socketMutex

// How exchange treats the received bytes: kPlain takes them as they are, kProtected drops the last
// byte and decrypts the rest, kProtectedAll decrypts all of them.
enum ReplyForm { kPlain, kProtected, kProtectedAll };

// Builds the request text; an empty string means that printing failed.
std::string compose(const char* method, const char* name, cJSON* params) {
  cJSON* o = cJSON_CreateObject();
  cJSON_AddStringToObject(o, "method", method);
  cJSON_AddStringToObject(o, "name", name);
  // The message owns params from here on, so the one cJSON_Delete below frees it too and callers
  // must not delete it themselves.
  cJSON_AddItemToObject(o, "params", params);
  cJSON_AddStringToObject(o, "SDKVersion", "3.0");
  char* t = cJSON_PrintUnformatted(o);
  cJSON_Delete(o);
  std::string s = t ? t : "";
  if (t) {
    Vlts_Cleanse(t, strlen(t));
    cJSON_free(t);
  }
  return s;
}

// Tells whether the bytes so far are one complete JSON object. With the 9 bytes {"a":1}\r\n the
// line end is trimmed and the 7 left parse to their end; a cut-off {"a": fails, which makes
// exchange read on.
bool parsesWhole(const char* p, size_t n) {
  while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n' || p[n - 1] == ' ')) --n;
  if (n == 0) return false;
  const char* end = nullptr;
  cJSON* j = cJSON_ParseWithLengthOpts(p, n, &end, 0);
  // The parser accepts text after the object, so the end pointer has to be compared to refuse it.
  const bool ok = j != nullptr && cJSON_IsObject(j) && end == p + n;
  cJSON_Delete(j);
  return ok;
}

// Sends one request and reads its whole reply (across as many receives as it takes, bounded in
// size and time). json receives the reply's JSON text. -102 on a failed exchange, -204 when the
// reply cannot be read.
int exchange(Session& s, const Snapshot& sn, const std::string& request, bool protect, ReplyForm form,
             std::string& json) {
  // A session starts without a socket, and a failed exchange takes it away again, so the
  // connection is opened here on first need.
  if (s.sock < 0) {
    s.sock = sync_connect(sn.addr.c_str(), sn.port);
    if (s.sock < 0) {
      printf("connectsocket failed sock = %d, connectType = %d, gm_config.serverAddr = %s, gm_config.port = %d\n",
             s.sock, sn.type, sn.addr.c_str(), sn.port);
      gm_sync_log("connectsocket failed sock = %d, connectType = %d, gm_config.serverAddr = %s, gm_config.port = %d\n",
                  s.sock, sn.type, sn.addr.c_str(), sn.port);
      return -102;
    }
  }
  static const unsigned char zeroIv[16] = {0};
  int rc;
  if (protect) {
    std::vector<unsigned char> enc(request.size());
    sm4_ofb_keyed((int)request.size(), s.R, zeroIv, reinterpret_cast<const unsigned char*>(request.data()),
                  enc.data());
    unsigned int need = 0;
    // With no output buffer this call only reports the length needed; the second call does the
    // encoding.
    base64_encode_lines(nullptr, 0, enc.data(), (unsigned)enc.size(), &need);
    std::vector<char> b64(need + 1);
    unsigned int bl = need;
    if (base64_encode_lines(b64.data(), 0, enc.data(), (unsigned)enc.size(), &bl) != 0) return -301;
    rc = sync_send_line(s.sock, b64.data(), (int)bl);
  } else {
    rc = sync_send_line(s.sock, request.data(), (int)request.size());
  }
  // Besides reporting the failure, this closes the socket and clears authed. A kept session then
  // reconnects on its next use and goes through the whole handshake again before it signs.
  auto fail = [&](const char* what) {
    printf("%s failed sock = %d, connectType = %d, gm_config.serverAddr = %s, gm_config.port = %d\n", what, s.sock,
           sn.type, sn.addr.c_str(), sn.port);
    gm_sync_log("%s failed sock = %d, connectType = %d, gm_config.serverAddr = %s, gm_config.port = %d\n", what,
                s.sock, sn.type, sn.addr.c_str(), sn.port);
    sock_close(s.sock);
    s.sock = -1;
    s.authed = false;
    return -102;
  };
  if (rc < 0) return fail("sendData");
  unsigned char buf[kReplyMax];
  int n = sync_recv(s.sock, buf, kReplyMax);
  if (n <= 0) return fail("recvData");
  std::vector<char> plain(kReplyMax);
  for (;;) {
    size_t clen = (size_t)n;
    // The last byte is left out of the decryption. If a 301-byte reply arrives as 200 and 101
    // bytes, the first round decrypts 199 and does not parse; the second decrypts 300 and does.
    if (form == kProtected) clen = n > 0 ? (size_t)n - 1 : 0;
    if (form == kPlain) {
      memcpy(plain.data(), buf, clen);
    } else {
      // Each round decrypts again from the first byte, because the OFB key stream starts over with
      // every call.
      sm4_ofb_keyed((int)clen, s.R, zeroIv, buf, reinterpret_cast<unsigned char*>(plain.data()));
    }
    if (parsesWhole(plain.data(), clen)) {
      json.assign(plain.data(), clen);
      Vlts_Cleanse(plain.data(), plain.size());
      return 0;
    }
    // Not complete yet: read on, but never past the buffer or the time-out.
    if (n >= kReplyMax) {
      Vlts_Cleanse(plain.data(), plain.size());
      return -204;
    }
    if (sock_wait_readable(s.sock, 5000) != 1) {
      Vlts_Cleanse(plain.data(), plain.size());
      return fail("recvData");
    }
    const ssize_t r = recv(s.sock, buf + n, (size_t)(kReplyMax - n), 0);
    if (r <= 0) {
      Vlts_Cleanse(plain.data(), plain.size());
      return fail("recvData");
    }
    n += (int)r;
  }
}

// The result tells only whether a whole number was found; the server's own code goes to code, so a
// missing field is not mistaken for success.
int errorCodeOf(const cJSON* params, int& code) {
  const cJSON* e = cJSON_GetObjectItemCaseSensitive(params, "errorCode");
  return cJSON_IsNumber(e) && gm_util::wholeInt(e->valuedouble, code) ? 0 : -204;
}

bool loadServerKey(ECCrefPublicKey& pub) {
  const std::string h = gm_settings::syncServerPublicKey();
  memset(&pub, 0, sizeof pub);
  pub.bits = 256;
  unsigned char raw[128];
  // The setting is 256 hex characters: 64 bytes of x, then 64 bytes of y.
  if (!unhex(h.c_str(), raw, 128)) return false;
  memcpy(pub.x, raw, 64);
  memcpy(pub.y, raw + 64, 64);
  return true;
}

int checkServer(Session& s, const Snapshot& sn) {
  ECCrefPublicKey serverKey;
  if (!loadServerKey(serverKey)) {
    gm_sync_log("sync server public key is not configured\n");
    return -209;
  }
  // R is drawn anew for each handshake: the server has to sign these 16 bytes, and they become the
  // key for the session's protected messages. The request goes out unprotected, but its reply is
  // already read with R.
  if (genrandom(s.R, 16) != 0) return -1;
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "rand", hex(s.R, 16).c_str());
  std::string reply;
  int rc = exchange(s, sn, compose("syncSign.checkServer", "firstStep", p), false, kProtected, reply);
  if (rc != 0) return rc == -204 ? rc : -102;
  ECCSignature sig;
  // The reply is decoded straight into the record, so ECCSignature has to be exactly 128 bytes;
  // gm_parse_reply answers any other size with -204.
  rc = gm_parse_reply("syncSign.checkServer", reply.data(), reply.size(), reinterpret_cast<unsigned char*>(&sig),
                      sizeof sig);
  if (rc != 0) {
    printf("parser json in check server error!\n");
    gm_sync_log("parserJson failed ret= %d\n", rc);
    return rc;
  }
  ECCrefPublicKey zero;
  memset(&zero, 0, sizeof zero);
  unsigned char e[32];
  SM2_Sm3Hash(s.R, 16, reinterpret_cast<const unsigned char*>(kSignId), 16, &zero, e);
  const int v = SM2_Verify(1, &serverKey, e, 32, &sig);
  if (v != 0) {
    printf("sm2_verify failed ret =%d\n", v);
    gm_sync_log("SM2_Verify failed ret= %d\n", v);
    return 3796 - v;
  }
  return 0;
}

// The joint signature of the two parties: our share k1, the server's partial signature, our
// last step. 0 and sig, or -1 (our step), -102 (exchange), -202 (no pair) or the reply's code.
int jointSign(Session& s, const Snapshot& sn, const char* method, int mode, const unsigned char* data, int len,
              ECCSignature& sig) {
  unsigned char e[32], k1[32], rec[128];
  // The callers use mode 0 for a message, here the device number, and mode 1 for a finished
  // 32-byte digest.
  int rc = SM2_KeyComponent1Sign(mode, data, len, nullptr, 0, nullptr, e, k1, rec);
  if (rc != 0) {
    gm_sync_log("SM2_KeyComponent1Sign failed ret= %d\n", rc);
    return -1;
  }
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "hash", hex(e, 32).c_str());
  cJSON_AddStringToObject(p, "sign1", hex(rec, 128).c_str());
  cJSON_AddNumberToObject(p, "encodeType", 0);
  cJSON_AddStringToObject(p, "DeviceSN", sn.sn.c_str());
  std::string reply;
  rc = exchange(s, sn, compose(method, "firstStep", p), true, kProtected, reply);
  unsigned char sign2[96];
  if (rc != 0) {
    gm_sync_log("sendAndRecv failed recv_len= %d\n", rc);
    rc = -102;
  } else if ((rc = gm_parse_reply(method, reply.data(), reply.size(), sign2, sizeof sign2)) != 0) {
    gm_sync_log("parserJson failed ret= %d\n", rc);
  } else {
    // The key is locked for the last step only, not during the network exchange. It may have been
    // deleted or cleared meanwhile, so valid is checked here even if the caller did so before.
    std::lock_guard<std::mutex> l(keyMutex());
    if (!g_GM_Key.valid) {
      gm_sync_log("g_GM_Key is NULL\n");
      rc = -202;
    } else if (SM2_KeyComponent3Sign(&g_GM_Key.d1, k1, sign2, &sig) != 0) {
      rc = -1;
    }
  }
  // Every path after the share was made ends here, so k1 is wiped on failure as well.
  Vlts_Cleanse(k1, sizeof k1);
  return rc;
}

// Proves the client in two exchanges: jointSign makes a signature over the device number with the
// server's help, then the finished signature is sent back for the server to check.
int checkClient(Session& s, const Snapshot& sn) {
  if (!sn.valid) return -1;
  ECCSignature sig;
  int rc = jointSign(s, sn, "syncSign.checkClient", 0, reinterpret_cast<const unsigned char*>(sn.sn.data()),
                     (int)sn.sn.size(), sig);
  if (rc != 0) return rc;
  cJSON* p = cJSON_CreateObject();
  std::string reply;
  cJSON_AddStringToObject(p, "sign", hex(reinterpret_cast<unsigned char*>(&sig), sizeof sig).c_str());
  cJSON_AddNumberToObject(p, "encodeType", 0);
  cJSON_AddStringToObject(p, "DeviceSN", sn.sn.c_str());
  rc = exchange(s, sn, compose("syncSign.checkClient", "thirdStep", p), true, kProtected, reply);
  if (rc != 0) {
    gm_sync_log("sendAndRecv failed recv_len= %d\n", rc);
    return -102;
  }
  // This answer is expected to carry just a result code, so no output buffer is passed.
  rc = gm_parse_reply("syncSign.checkClient", reply.data(), reply.size(), nullptr, 0);
  if (rc != 0) {
    printf("server check return failed!\n");
    gm_sync_log("server check return failed server_check_result = %d\n", rc);
    return -209;
  }
  return 0;
}

int mutualAuth(Session& s, const Snapshot& sn) {
  // Only a kept session can arrive here already authenticated; with connection type 0 each
  // operation runs the full handshake.
  if (s.authed) return 0;
  std::lock_guard<std::mutex> l(authMutex());
  int rc = checkServer(s, sn);
  if (rc != 0) {
    printf("check server failed! ret = %d\n", rc);
    gm_sync_log("check server failed! ret = %d\n", rc);
    return -209;
  }
  rc = checkClient(s, sn);
  if (rc != 0) {
    printf("probe client failed! ret = %d\n", rc);
    gm_sync_log("probe client failed! ret = %d\n", rc);
    return -210;
  }
  // Set only after both sides are proved, so a handshake that stops halfway is repeated from the
  // start.
  s.authed = true;
  return 0;
}

// Runs op on a session: a new connection for type 0, else the kept one under the socket mutex.
template <class F>
int withSession(const Snapshot& sn, F op) {
  if (sn.type == 0) {
    // Leaving the block closes the socket and wipes R, whatever op returns.
    Session s;
    return op(s);
  }
  // Held for the whole of op, so requests on the kept connection run one after another and their
  // replies cannot mix.
  std::lock_guard<std::mutex> l(socketMutex());
  // Tells the destructor to leave the socket alone; uninitGMCryptoModule closes it.
  g_kept.kept = true;
  return op(g_kept);
}

// Makes a new pair with the server; under keyMutex.
int makePair(const Snapshot& sn) {
  GMKeyPair k;
  memset(&k, 0, sizeof k);
  ECCrefPublicKey masked;
  int rc = SM2_GenKeyComponent1(&k.d1, &masked);
  if (rc != 0) return -1;
  unsigned char raw[128];
  memcpy(raw, masked.x, 64);
  memcpy(raw + 64, masked.y, 64);
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "P1", hex(raw, 128).c_str());
  cJSON_AddStringToObject(p, "DeviceSN", sn.sn.c_str());
  cJSON_AddNumberToObject(p, "encodeType", 0);
  const std::string req = compose("syncSign.getPubKey", "client", p);
  std::string reply;
  {
    // Using the kept connection would need socketMutex while keyMutex is held, the reverse of the
    // order in jointSign, and the two could deadlock.
    Session s;  // always its own connection
    rc = exchange(s, sn, req, false, kPlain, reply);
  }
  if (rc != 0) {
    Vlts_Cleanse(&k, sizeof k);
    return rc == -204 ? rc : -102;
  }
  rc = gm_parse_reply("syncSign.getPubKey", reply.data(), reply.size(), raw, sizeof raw);
  if (rc != 0) {
    printf("parserJson failed ret= %d\n", rc);
    gm_sync_log("parserJson failed ret= %d\n", rc);
    Vlts_Cleanse(&k, sizeof k);
    return rc;
  }
  memcpy(k.P.x, raw, 64);
  memcpy(k.P.y, raw + 64, 64);
  k.P.bits = 512;
  k.valid = 1;
  // The pair is stored before it goes into g_GM_Key. If writing fails, the process does not work
  // with a pair that would be gone after a restart.
  rc = gm_keystore_write(sn.dir, &k, sn.sn.c_str());
  if (rc != 0) {
    gm_sync_log("saveGMKeyConfig failed ret= %d\n", rc);
    Vlts_Cleanse(&k, sizeof k);
    return rc;
  }
  g_GM_Key = k;
  Vlts_Cleanse(&k, sizeof k);
  return 0;
}

int getSyncKeyPairsImpl(GMAsymmetricCrypto*, unsigned char out[64]) {
  if (out == nullptr) {
    printf("getSyncKeyPairs parameter is NULL\n");
    gm_sync_log("getSyncKeyPairs parameter is NULL\n");
    return -1;
  }
  const Snapshot sn = snapshot();
  if (!sn.valid) {
    gm_sync_log("gm_config.isVaild is 0\n");
    return -1;
  }
  // Held across the file read and the exchange with the server, so two first callers cannot each
  // make a pair.
  std::lock_guard<std::mutex> l(keyMutex());
  if (!g_GM_Key.valid) {
    GMKeyPair k;
    // Looks in memory, then in the key store, and only then makes a new pair with the server. A
    // store that cannot be read counts as having no pair.
    if (gm_keystore_read(sn.dir, &k, sn.sn.c_str()) == 0 && k.valid) {
      g_GM_Key = k;
    } else {
      const int rc = makePair(sn);
      if (rc != 0) {
        gm_sync_log("getSM2Key error ret = %d\n", rc);
        return rc;
      }
    }
    Vlts_Cleanse(&k, sizeof k);
  }
  // The 32-byte coordinates sit at the end of 64-byte fields, hence the offset; out receives x and
  // then y.
  memcpy(out, g_GM_Key.P.x + 32, 32);
  memcpy(out + 32, g_GM_Key.P.y + 32, 32);
  return 0;
}

int sm3Hash2SignImpl(GMAsymmetricCrypto*, const GMDataItem* items, int count, const GMPublicPoint* point,
                     GMDigest* out) {
  if (out == nullptr || point == nullptr || (count > 0 && items == nullptr)) {
    printf("sm3Hash2Sign parameter  is NULL\n");
    return -1;
  }
  out->valid = 0;
  ECCrefPublicKey pub;
  memset(&pub, 0, sizeof pub);
  pub.bits = 512;
  memcpy(pub.x + 32, point->x, 32);
  memcpy(pub.y + 32, point->y, 32);
  unsigned char z[32];
  SM2_Sm3HashGall(point->id, (int)point->idLen, &pub, z);
  sm3_ctx c;
  sm3_starts(&c);
  sm3_update(&c, z, 32);
  // The items are hashed as one stream after z: "ab" and "c" give the same digest as a single
  // "abc". With no items the digest covers z alone.
  for (int i = 0; i < count; ++i)
    if (items[i].data && items[i].len) sm3_update(&c, items[i].data, (int)items[i].len);
  sm3_finish(&c, out->digest);
  out->valid = 1;
  return 0;
}

int sm2SignImpl(GMAsymmetricCrypto* thiz, const unsigned char digest[32], GMSignatureOut* out) {
  const Snapshot sn = snapshot();
  if (!sn.valid) {
    gm_sync_log("gm_config  is NULL\n");
    return -1;
  }
  {
    std::lock_guard<std::mutex> l(keyMutex());
    // Checked early so that a missing pair ends in -202 without any network traffic. The lock is
    // released before withSession, which keeps to the lock order.
    if (!g_GM_Key.valid) {
      gm_sync_log("g_GM_Key  is NULL\n");
      return -202;
    }
  }
  // On entry len is the room at der, and 72 bytes is the longest DER signature; on success len
  // becomes the actual length.
  if (thiz == nullptr || digest == nullptr || out == nullptr || out->der == nullptr || out->len < 72) {
    gm_sync_log("sm2Sign parameter  is NULL\n");
    return -1;
  }
  return withSession(sn, [&](Session& s) {
    int rc = mutualAuth(s, sn);
    if (rc != 0) {
      gm_sync_log("mutual_Auth error\n");
      return rc;
    }
    ECCSignature sig;
    rc = jointSign(s, sn, "syncSign.sign", 1, digest, 32, sig);
    if (rc != 0) return rc;
    int len = 0;
    unsigned char der[80];
    // Encoded into a local buffer first, so the caller's buffer is written only when the whole
    // signature fits.
    if (EncodeECCSignature(&sig, der, &len) != 0 || len <= 0 || (unsigned)len > out->len) return -1;
    memcpy(out->der, der, (size_t)len);
    out->len = (unsigned)len;
    return 0;
  });
}

}  // namespace

// Returns -204 for a reply that cannot be read or does not fit the request, otherwise the server's
// own errorCode. outLen has to match the field exactly: 96 bytes for sign2, 128 for P and sign.
int gm_parse_reply(const char* method, const char* json, size_t len, unsigned char* out, size_t outLen) {
  if (method == nullptr || json == nullptr) return -204;
  cJSON* j = cJSON_ParseWithLength(json, len);
  if (j == nullptr) return -204;
  // The items read below point into this tree, and the guard frees it on each return.
  std::unique_ptr<cJSON, void (*)(cJSON*)> guard(j, cJSON_Delete);
  const cJSON* m = cJSON_GetObjectItemCaseSensitive(j, "method");
  const cJSON* params = cJSON_GetObjectItemCaseSensitive(j, "params");
  const cJSON* name = cJSON_GetObjectItemCaseSensitive(j, "name");
  if (!cJSON_IsString(m) || !cJSON_IsObject(params) || !cJSON_IsString(name)) return -204;
  // A reply to another request than ours is no answer.
  if (strcmp(m->valuestring, method) != 0) return -204;
  int code = 0;
  if (strcmp(method, "syncSign.sign") == 0 || strcmp(method, "syncSign.checkClient") == 0) {
    if (errorCodeOf(params, code) != 0) {
      printf("error code is null\n");
      return -204;
    }
    if (strcmp(name->valuestring, "fourthStep") == 0) return code;
    if (code != 0) {
      printf("error code is %d\n", code);
      return code;
    }
    const cJSON* s2 = cJSON_GetObjectItemCaseSensitive(params, "sign2");
    if (out == nullptr || outLen != 96 || !cJSON_IsString(s2) || !unhex(s2->valuestring, out, 96)) return -204;
    return 0;
  }
  if (strcmp(method, "syncSign.getPubKey") == 0 || strcmp(method, "syncSign.checkServer") == 0) {
    if (errorCodeOf(params, code) != 0) return -204;
    if (code != 0) return code;
    const cJSON* f = cJSON_GetObjectItemCaseSensitive(params, strcmp(method, "syncSign.getPubKey") == 0 ? "P" : "sign");
    if (out == nullptr || outLen != 128 || !cJSON_IsString(f) || !unhex(f->valuestring, out, 128)) return -204;
    return 0;
  }
  if (strcmp(method, "syncDelete") == 0) {
    if (errorCodeOf(params, code) != 0) return -204;
    return code;
  }
  return -204;
}

std::string gm_config_dir() { return snapshot().dir; }

extern "C" {

int initGMCryptoModule(const GMCryptoConfig* config) {
  if (config == nullptr) {
    printf("initGMCryptoModule parameter is NULL\n");
    return -1;
  }
  {
    Config& c = cfg();
    std::lock_guard<std::mutex> l(c.mutex);
    // A second call succeeds without looking at its arguments; new settings take effect only after
    // uninitGMCryptoModule.
    if (c.isVaild) {
      printf("gm_config.isVaild is 1\n");
      return 0;
    }
  }
  // strnlen bounds the copy, so a field filled to its last byte without a NUL is still read
  // correctly.
  const std::string confDir(config->configPath, strnlen(config->configPath, sizeof config->configPath));
  const std::string logDir(config->logPath, strnlen(config->logPath, sizeof config->logPath));
  // Set before the checks below, so that their failures already go to the chosen log directory.
  gm_log_set_dir(logDir.c_str());
  struct stat st;
  if (confDir.empty() || stat(confDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    printf("config path [%s] is not exist\n", confDir.c_str());
    gm_sync_log("config path [%s] is not exist\n", confDir.c_str());
    return -302;
  }
  {
    Config& c = cfg();
    std::lock_guard<std::mutex> l(c.mutex);
    c.connectType = config->connectType;
    c.configDir = confDir;
    c.device_sn.assign(config->deviceIdentity, strnlen(config->deviceIdentity, sizeof config->deviceIdentity));
    c.serverAddr.assign(config->serverAddress, strnlen(config->serverAddress, sizeof config->serverAddress));
    c.port = config->port;
    // Has to be set before the key pair is fetched, because getSyncKeyPairsImpl refuses an invalid
    // configuration. It is taken back below on failure, so init can be tried again.
    c.isVaild = true;
  }
  SM2_Init_ECCParameter();
  unsigned char pt[64];
  const int rc = getSyncKeyPairsImpl(nullptr, pt);
  if (rc != 0) {
    {
      Config& c = cfg();
      std::lock_guard<std::mutex> l(c.mutex);
      c.isVaild = false;
    }
    printf("get sync key pairs error, ret = %d\n", rc);
    gm_sync_log("get sync key pairs error, ret = %d\n", rc);
    return rc;
  }
  return 0;
}

// Takes the mutexes one at a time, never two together, so it cannot deadlock with a running
// operation.
int uninitGMCryptoModule(void) {
  {
    std::lock_guard<std::mutex> l(tableMutex());
    // The table belongs to the module: pointers from getGMAsymmetricCrypto must not be used or
    // freed by callers after this.
    free(g_table);
    g_table = nullptr;
  }
  {
    std::lock_guard<std::mutex> l(socketMutex());
    sock_close(g_kept.sock);
    g_kept.sock = -1;
    g_kept.authed = false;
  }
  {
    Config& c = cfg();
    std::lock_guard<std::mutex> l(c.mutex);
    c.serverAddr.clear();
    c.port = 0;
    c.device_sn.clear();
    c.isVaild = false;
  }
  std::lock_guard<std::mutex> l(keyMutex());
  // Only the copy in memory goes; the key store file stays, so a later init can read the pair
  // back.
  Vlts_Cleanse(&g_GM_Key, sizeof g_GM_Key);
  return 0;
}

int getGMAsymmetricCrypto(GMAsymmetricCrypto** table) {
  if (table == nullptr) return -1;
  const Snapshot sn = snapshot();
  // Without a valid configuration the table is still handed out, but its key and signing calls
  // return -1 until init has succeeded.
  if (sn.valid) {
    std::lock_guard<std::mutex> l(keyMutex());
    if (!g_GM_Key.valid) {
      GMKeyPair k;
      // Unlike getSyncKeyPairsImpl, a failed read ends the call here; no new pair is made.
      const int rc = gm_keystore_read(sn.dir, &k, sn.sn.c_str());
      if (rc != 0) {
        printf(" readGMKeyConfig error ret = %d\n", rc);
        gm_sync_log(" readGMKeyConfig error ret = %d\n", rc);
        return -1;
      }
      g_GM_Key = k;
      Vlts_Cleanse(&k, sizeof k);
    }
  }
  std::lock_guard<std::mutex> l(tableMutex());
  if (g_table == nullptr) {
    g_table = static_cast<GMAsymmetricCrypto*>(calloc(1, sizeof(GMAsymmetricCrypto)));
    if (g_table == nullptr) return -301;
    g_table->getSyncKeyPairs = getSyncKeyPairsImpl;
    g_table->sm3Hash2Sign = sm3Hash2SignImpl;
    g_table->sm2Sign = sm2SignImpl;
  }
  *table = g_table;
  return 0;
}

int getCryptoInfo(GMInfoText* name, GMInfoText* version) {
  if (name == nullptr || version == nullptr) return -1;
  // The texts are string literals, so the caller must not free them; the lengths leave out the
  // closing NUL.
  name->text = "VQK";
  name->len = 3;
  version->text = "VQK.version.03.000";
  version->len = 18;
  return 0;
}

int delSyncKeyPairs(void*, const char* deviceIdentity, const char* token) {
  Snapshot sn = snapshot();
  // A null or empty identity means the configured device.
  if (deviceIdentity && deviceIdentity[0]) sn.sn = deviceIdentity;
  return withSession(sn, [&](Session& s) {
    int rc = checkServer(s, sn);
    if (rc != 0) {
      printf("check server failed! ret = %d\n", rc);
      gm_sync_log("check server failed! ret = %d\n", rc);
      return -209;
    }
    {
      // The local pair goes after the server has proved itself but before the delete request is
      // sent, so with a result of -102 the device has already lost its copy.
      std::lock_guard<std::mutex> l(keyMutex());
      Vlts_Cleanse(&g_GM_Key, sizeof g_GM_Key);
      gm_keystore_remove(sn.dir, sn.sn.c_str());
    }
    cJSON* p = cJSON_CreateObject();
    if (token) cJSON_AddStringToObject(p, "Token", token);
    cJSON_AddStringToObject(p, "DeviceSN", sn.sn.c_str());
    std::string reply;
    rc = exchange(s, sn, compose("syncDelete", "client", p), true, kProtectedAll, reply);
    if (rc != 0) {
      printf("sendAndRecv failed recv_len = %d!\n", rc);
      gm_sync_log("SyncDelete error ret = %d\n", -102);
      return -102;
    }
    rc = gm_parse_reply("syncDelete", reply.data(), reply.size(), nullptr, 0);
    if (rc != 0) gm_sync_log("SyncDelete error ret = %d\n", rc);
    // checkServer has replaced R on this session, so the next signature on a kept connection has
    // to run the full handshake again.
    s.authed = false;
    return rc;
  });
}

}  // extern "C"
