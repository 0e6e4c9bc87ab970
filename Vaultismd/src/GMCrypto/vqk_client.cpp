/*
 * Fetches an SM4 key from a key service over HTTP and decrypts the reply. A caller creates a
 * handle, sets its address and identity, then requests a key. Each request draws a fresh session
 * key, encrypts the query under it, sends it wrapped with SM2 for the server's public key, and
 * decrypts the reply with it. The handle keeps settings, the fetched server key and a clock offset
 * under a mutex that is not held during network calls. The proof texts are process-wide and have
 * their own mutex.
 */
#include "GMCrypto/vqk_client.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/gm_settings.h"
#include "GMCrypto/gm_util.h"
#include "GMCrypto/kms_transport.h"
#include "GMCrypto/sm2.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/sm4.h"
#include "GMCrypto/vqk_codec.h"

namespace {
struct Client {
  std::string serverAddress;
  // -1 means no address has been set; a key request then ends with -101.
  int port = -1;
  std::string clientName, organisation, moduleVersion, clientType;
  // Cleared when the address or port changes, so that the next request fetches the key again.
  bool hasServerKey = false;
  unsigned char serverPublicKey[68] = {};
  // Seconds added to the local clock to form the query's tt field.
  int timeOffset = 0;
  std::string deviceIdentity;
  std::mutex mutex;  // one handle may serve several threads
};


// Writes out only when the decoded reply is exactly 68 bytes, so a failure leaves the caller's
// buffer as it was. The connection is closed even when opening it failed.
int fetchServerKey(Client& c, const std::string& addr, int port, unsigned char out[68]) {
  kms_conn conn;
  int rc = kms_conn_open(&conn, 0, addr.c_str(), port, 5);
  if (rc == 0) rc = kms_conn_get(&conn, "/2/gm/server_pub", nullptr);
  if (rc == 0) {
    const unsigned int n = (unsigned int)strlen(conn.body);
    std::vector<unsigned char> der(vqk_base64DecodeMaxLen(n) + 1);
    unsigned int dlen = (unsigned int)der.size();
    if (vqk_base64Decode(conn.body, n, der.data(), &dlen) != 0 || dlen != 68) {
      rc = VQK_ERR_REPLY;
    } else {
      memcpy(out, der.data(), 68);
    }
  }
  kms_conn_close(&conn);
  (void)c;
  return rc;
}

// Query text, ISO/IEC 9797-1 padding 2, SM4-CBC MAC, SM4-ECB, SM2 key transport; "s=&m=&k=".
int buildQuery(const std::string& text, const unsigned char sessionKey[16], const unsigned char serverKey[68],
               std::string& out) {
  // Leaves room for padding: 2032 bytes of text is already a multiple of 16, yet gains a whole
  // block and becomes 2048.
  if (text.size() > 2048 - 16) return -1;
  std::vector<unsigned char> padded(text.begin(), text.end());
  // The mark is added even when the text fills its last block, so the end can be found again: 30
  // bytes become 32, and 32 become 48.
  padded.push_back(0x80);
  while (padded.size() % 16) padded.push_back(0);
  const int n = (int)padded.size();
  std::vector<unsigned char> cbc(padded.size()), ecb(padded.size());
  sm4_ctx ctx;
  static const unsigned char zeroIv[16] = {0};
  sm4_setup_encrypt(&ctx, sessionKey);
  sm4_cbc(&ctx, SM4_ENCRYPT, n, zeroIv, padded.data(), cbc.data());
  sm4_ecb(&ctx, SM4_ENCRYPT, n, padded.data(), ecb.data());
  // Wiped ahead of the steps that can fail, so no early return leaves round keys or padded text in
  // these buffers.
  Vlts_Cleanse(&ctx, sizeof ctx);
  Vlts_Cleanse(padded.data(), padded.size());
  ECCrefPublicKey pub;
  if (DecodePublicKey(&pub, serverKey, 68) != 0) return -1;
  ECCCipher cipher;
  memset(&cipher, 0, sizeof cipher);
  if (SM2_Encrypt(&pub, sessionKey, 16, &cipher) != 0) return -1;
  unsigned char kder[300];
  int klen = 0;
  if (EncodeECCCipher(&cipher, kder, &klen) != 0) return -1;
  // Base64 can contain '+', '/' and '=', which have meanings of their own in a query, hence the
  // URL encoding. One character can grow to a three-character escape, so the second buffer is
  // three times as long. bl and ul go in as capacity and come back as length.
  auto field = [](const unsigned char* p, unsigned int len, std::string& dst) -> bool {
    std::vector<char> b64(vqk_base64EncodeMaxLen(len) + 1);
    unsigned int bl = (unsigned int)b64.size();
    if (vqk_base64Encode(p, len, b64.data(), &bl) != 0) return false;
    std::vector<char> url(bl * 3 + 1);
    unsigned int ul = (unsigned int)url.size();
    if (vqk_urlEncode(b64.data(), bl, url.data(), &ul) != 0) return false;
    dst.assign(url.data(), ul);
    return true;
  };
  std::string s, m, k;
  // The MAC is just the last CBC block, which depends on all blocks before it. n is at least 16,
  // even for empty text, because of the padding.
  if (!field(ecb.data(), (unsigned)n, s) || !field(cbc.data() + n - 16, 16, m) ||
      !field(kder, (unsigned)klen, k))
    return -1;
  out = "s=" + s + "&m=" + m + "&k=" + k;
  return 0;
}
}  // namespace

kms_proof_state& kms_proof() {
  // Built on the first call, which C++ makes thread-safe; reading or changing the strings still
  // needs the state's mutex.
  static kms_proof_state p;
  return p;
}

// Collects the wanted entries in got and copies them out once all have passed their checks, so a
// failure leaves record untouched. record needs room for the entries taken: up to requested, or
// all announced when requested is 0 or less.
int vqk_parseKeyReply(const char* body, unsigned int len, const unsigned char sessionKey[16], int requested,
                      kms_key_record* record) {
  if (body == nullptr || sessionKey == nullptr) return VQK_ERR_NULL;
  if (len > KMS_MAX_BODY) return VQK_ERR_REPLY;
  std::vector<unsigned char> raw(vqk_base64DecodeMaxLen(len) + 16);
  unsigned int rlen = (unsigned int)raw.size();
  if (vqk_base64Decode(body, len, raw.data(), &rlen) != 0) return VQK_ERR_REPLY;
  if (rlen == 0 || rlen % 16) return VQK_ERR_BLOCKLEN;
  std::vector<unsigned char> plain(rlen + 1);
  sm4_ctx ctx;
  sm4_setup_decrypt(&ctx, sessionKey);
  sm4_ecb(&ctx, SM4_DECRYPT, (int)rlen, raw.data(), plain.data());
  Vlts_Cleanse(&ctx, sizeof ctx);
  // Undoes the 0x80 padding. A 20-byte text arrives as 32 bytes: eleven zeros go, then the mark at
  // index 20, so end is 20. Without a mark the full length is parsed.
  size_t end = rlen;
  while (end > 0 && plain[end - 1] == 0) --end;
  if (end > 0 && plain[end - 1] == 0x80) --end; else end = rlen;
  // The text has no terminator at end, so the length is passed. cJSON keeps its own copies of
  // strings, which lets plain be wiped at once.
  cJSON* j = cJSON_ParseWithLength(reinterpret_cast<const char*>(plain.data()), end);
  Vlts_Cleanse(plain.data(), plain.size());
  if (j == nullptr) return VQK_ERR_REPLY;
  std::unique_ptr<cJSON, void (*)(cJSON*)> guard(j, cJSON_Delete);
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(j, "kmsKeyList");
  const cJSON* count = cJSON_GetObjectItemCaseSensitive(j, "keyCount");
  const cJSON* err = cJSON_GetObjectItemCaseSensitive(j, "errorCode");
  if (!cJSON_IsArray(list) || !cJSON_IsNumber(count) || !cJSON_IsNumber(err)) return VQK_ERR_REPLY;
  int code = 0, announced = 0;
  if (!gm_util::wholeInt(err->valuedouble, code)) return VQK_ERR_REPLY;
  // The service's own code is returned before the count is judged, and it may be positive.
  if (code != 0) return code;
  if (!gm_util::wholeInt(count->valuedouble, announced) || announced < 0 || announced > 1024) return VQK_ERR_REPLY;
  // With 3 announced, requested 1 takes 1, requested 5 takes 3 and requested 0 takes 3.
  int take = (requested <= 0 || announced < requested) ? announced : requested;
  // No keys, or fewer than announced, is no key.
  if (take <= 0 || cJSON_GetArraySize(list) < announced) return VQK_ERR_REPLY;
  if (record == nullptr) return -2;
  std::vector<kms_key_record> got((size_t)take);
  int i = 0;
  // The list has at least take elements, as checked above, so a loop that runs to its end has
  // filled every slot of got.
  for (const cJSON* e = list->child; e && i < take; e = e->next, ++i) {
    const cJSON* ver = cJSON_GetObjectItemCaseSensitive(e, "KeyVersion");
    const cJSON* key = cJSON_GetObjectItemCaseSensitive(e, "key");
    if (!cJSON_IsString(ver) || !cJSON_IsString(key)) return VQK_ERR_REPLY;
    const size_t vl = strlen(ver->valuestring);
    printf("****************KeyVersion:%s, len:%d, keycount:%d *************\n", ver->valuestring, (int)vl,
           announced);
    // Tighter than the 32-byte field, so the later copy of vl + 1 bytes fits with its terminator.
    if (vl > 15) {
      printf("keyversion is too long\n");
      return VQK_ERR_REPLY;
    }
    unsigned char kb[64];
    unsigned int kl = sizeof kb;
    const unsigned int tl = (unsigned int)strlen(key->valuestring);
    // A key field is 16 bytes: anything else is refused, never cut or left half filled.
    if (tl > 48 || vqk_base64Decode(key->valuestring, tl, kb, &kl) != 0 || kl != 16) {
      Vlts_Cleanse(kb, sizeof kb);
      return VQK_ERR_REPLY;
    }
    kms_key_record& r = got[(size_t)i];
    memset(&r, 0, sizeof r);
    memcpy(r.keyVersion, ver->valuestring, vl + 1);
    memcpy(r.key, kb, 16);
    r.valid = 1;
    Vlts_Cleanse(kb, sizeof kb);
  }
  // deriveKeyId and id are not written and keep the caller's values.
  for (int k = 0; k < take; ++k) {
    memcpy(record[k].keyVersion, got[(size_t)k].keyVersion, sizeof record[k].keyVersion);
    memcpy(record[k].key, got[(size_t)k].key, 16);
    record[k].valid = 1;
  }
  Vlts_Cleanse(got.data(), got.size() * sizeof(kms_key_record));
  return 0;
}

extern "C" {

// The caller owns the new handle and releases it with vqk_destroyHandler. A failed allocation of
// the object becomes a return code.
int vqk_initHandler(vqk_handler* handle) {
  if (handle == nullptr) return VQK_ERR_NULL;
  Client* c = new (std::nothrow) Client;
  if (c == nullptr) return VQK_ERR_MALLOC;
  *handle = c;
  return 0;
}

int vqk_setKmsAddr(vqk_handler handle, const char* addr, int port) {
  if (handle == nullptr || addr == nullptr || port < 1024 || port > 65535) return VQK_ERR_NULL;
  if (strlen(addr) > 63) return VQK_ERR_NULL;
  Client* c = static_cast<Client*>(handle);
  std::lock_guard<std::mutex> l(c->mutex);
  // Must come before the assignments, since it compares with the old values. Setting the same
  // address again keeps the fetched key.
  if (c->serverAddress != addr || c->port != port) c->hasServerKey = false;
  c->serverAddress = addr;
  c->port = port;
  return 0;
}

int vqk_setKmsAuthInfo(vqk_handler handle, const char* deviceIdentity, const char* organisation) {
  if (handle == nullptr) return VQK_ERR_NULL;
  Client* c = static_cast<Client*>(handle);
  std::lock_guard<std::mutex> l(c->mutex);
  c->clientName = gm_settings::clientName();
  c->organisation = organisation ? organisation : "";
  c->moduleVersion = "1.2";
  c->clientType = "112";
  c->deviceIdentity = deviceIdentity ? deviceIdentity : "";
  return 0;
}

// No other thread may still be using the handle, because its mutex is destroyed with it.
int vqk_destroyHandler(vqk_handler handle) {
  if (handle == nullptr) return VQK_ERR_NULL;
  delete static_cast<Client*>(handle);
  return 0;
}

// record needs room for one entry. Failures return negative codes, among them -101 for no address,
// -102 for no connection and -105 for no server key.
int vqk_getKeyByVerWithHttp(vqk_handler handle, const char* keyVersion, const char* deriveKeyId,
                            const char* groupId, kms_key_record* record) {
  unsigned char session[16];
  if (genrandom(session, 16) != 0) return -103;
  // The destructor wipes the session key at every return below, error paths included.
  struct Wiper {
    unsigned char* p;
    ~Wiper() { Vlts_Cleanse(p, 16); }
  } wiper{session};
  if (handle == nullptr) return -1;
  Client* c = static_cast<Client*>(handle);
  std::string addr, client, org, mv, ct, dev;
  int port, offset;
  unsigned char serverKey[68];
  bool haveKey;
  {
    // Copies everything the request needs, so a setter called meanwhile does not alter the query
    // being built.
    std::lock_guard<std::mutex> l(c->mutex);
    addr = c->serverAddress;
    port = c->port;
    client = c->clientName;
    org = c->organisation;
    mv = c->moduleVersion;
    ct = c->clientType;
    dev = c->deviceIdentity;
    offset = c->timeOffset;
    haveKey = c->hasServerKey;
    memcpy(serverKey, c->serverPublicKey, 68);
  }
  if (addr.empty() || port == -1) return -101;
  if (!haveKey) {
    if (fetchServerKey(*c, addr, port, serverKey) != 0) return -105;
    std::lock_guard<std::mutex> l(c->mutex);
    memcpy(c->serverPublicKey, serverKey, 68);
    c->hasServerKey = true;
  }
  kms_conn conn;
  if (kms_conn_open(&conn, 0, addr.c_str(), port, 5) != 0) {
    kms_conn_close(&conn);
    return -102;
  }
  std::unique_ptr<kms_conn, void (*)(kms_conn*)> connGuard(&conn, kms_conn_close);
  std::string plain, sign;
  {
    kms_proof_state& p = kms_proof();
    std::lock_guard<std::mutex> l(p.mutex);
    plain = p.plain;
    sign = p.sign;
  }
  const char* ver = (keyVersion && keyVersion[0]) ? keyVersion : "-1";
  // The sum is signed until the cast, so a negative offset works: 1000 with -5 gives 995.
  const unsigned long long tt = (unsigned long long)((long long)time(nullptr) + offset);
  char text[2048];
  int tl;
  if (deriveKeyId && deriveKeyId[0]) {
    tl = snprintf(text, sizeof text,
                  "getKeyType=0&a=%s&o=%s&m=%s&t=%s&v=%s&deriveKeyId=%s&tt=%llu&r=1&of=0&l=%d&d=%s&authType=2&"
                  "plain=%s&sign=%s",
                  client.c_str(), org.c_str(), mv.c_str(), ct.c_str(), ver, deriveKeyId, tt, 1, dev.c_str(),
                  plain.c_str(), sign.c_str());
  } else {
    tl = snprintf(text, sizeof text,
                  "getKeyType=0&a=%s&o=%s&m=%s&t=%s&v=%s&tt=%llu&r=1&of=0&l=%d&d=%s&authType=2&plain=%s&sign=%s",
                  client.c_str(), org.c_str(), mv.c_str(), ct.c_str(), ver, tt, 1, dev.c_str(), plain.c_str(),
                  sign.c_str());
  }
  // snprintf returns the length it needed, so 2048 or more means the text was cut; 2047 is the
  // longest that fits.
  if (tl < 0 || tl >= (int)sizeof text) return -103;
  std::string q(text, (size_t)tl);
  // Added outside the fixed buffer, but the total must still meet buildQuery's limit of 2032.
  if (groupId) q += std::string("&groupid=") + groupId;
  std::string query;
  if (buildQuery(q, session, serverKey, query) != 0) return -103;
  if (kms_conn_get(&conn, "/2/gm/secrets", query.c_str()) != 0) return -104;
  if (conn.body == nullptr || conn.body[0] == '\0') {
    printf("res body is null\n");
    return -104;
  }
  const int rc = vqk_parseKeyReply(conn.body, (unsigned int)strlen(conn.body), session, 1, record);
  if (rc != 0) {
    printf("parserKey failed, ret = %d\n", rc);
    // Callers see no positive codes: a service code of 7 becomes -104, while -2 stays -2.
    return rc < 0 ? rc : -104;
  }
  if (conn.dateLine) {
    // Stops at the first colon, so those inside a time of day stay in the text passed on.
    char* colon = strchr(conn.dateLine, ':');
    const int off = colon ? vqk_getTimeDiffForLocal(colon + 1) : -1;
    std::lock_guard<std::mutex> l(c->mutex);
    c->timeOffset = off;
  }
  return 0;
}

}  // extern "C"

// Locks because a request on another thread may be storing a new offset. handle must not be null.
int vqk_timeOffset(vqk_handler handle) {
  Client* c = static_cast<Client*>(handle);
  std::lock_guard<std::mutex> l(c->mutex);
  return c->timeOffset;
}
