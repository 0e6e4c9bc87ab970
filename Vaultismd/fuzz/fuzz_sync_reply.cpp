// The sync reply reader for each method: any text ends in a code, fields never overrun.
#include <cstring>
#include <vector>

#include "GMCrypto/GMCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  static const struct {
    const char* method;
    size_t out;
  } kinds[] = {{"syncSign.getPubKey", 128}, {"syncSign.checkServer", 128}, {"syncSign.checkClient", 96},
               {"syncSign.sign", 96},       {"syncDelete", 0}};
  const auto& k = kinds[data[0] % 5];
  std::vector<unsigned char> out(k.out + 8, 0xA5);
  gm_parse_reply(k.method, reinterpret_cast<const char*>(data + 1), size - 1, k.out ? out.data() : nullptr, k.out);
  for (size_t i = k.out; i < out.size(); ++i)
    if (out[i] != 0xA5) __builtin_trap();
  return 0;
}
