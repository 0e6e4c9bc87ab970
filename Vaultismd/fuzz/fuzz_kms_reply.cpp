// The key reply reader: raw bodies, and JSON texts wrapped as the service wraps them (padding,
// SM4-ECB under the session key, base64) so that the JSON reading is reached.
#include <cstring>
#include <string>
#include <vector>

#include "GMCrypto/sm4.h"
#include "GMCrypto/vqk_client.h"
#include "GMCrypto/vqk_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  static const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string body;
  if (data[0] & 1) {
    body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    std::vector<unsigned char> pt(data + 1, data + size);
    pt.push_back(0x80);
    while (pt.size() % 16) pt.push_back(0);
    std::vector<unsigned char> ct(pt.size());
    sm4_ctx ctx;
    sm4_setup_encrypt(&ctx, key);
    sm4_ecb(&ctx, SM4_ENCRYPT, (int)pt.size(), pt.data(), ct.data());
    body.assign(vqk_base64EncodeMaxLen((unsigned)ct.size()) + 1, '\0');
    unsigned n = (unsigned)body.size();
    if (vqk_base64Encode(ct.data(), (unsigned)ct.size(), &body[0], &n) != 0) __builtin_trap();
    body.resize(n);
  }
  kms_key_record rec[2];
  memset(rec, 0, sizeof rec);
  const int rc = vqk_parseKeyReply(body.data(), (unsigned)body.size(), key, 1, rec);
  if (rc == 0 && (rec[0].valid != 1 || strnlen(rec[0].keyVersion, 32) > 15)) __builtin_trap();
  if (rc != 0 && rec[0].valid) __builtin_trap();
  if (rec[1].valid) __builtin_trap();
  return 0;
}
