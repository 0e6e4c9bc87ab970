// The data file reader: raw files of any content, and well-encrypted bodies of any inner content
// (so the inflation is reached), fail cleanly or give data followed by a NUL.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BaseApp/openssl/Crypto.h"
#include "CipherManager/CipherManagerImpl.h"
#include "CipherManager/ReadCipherFile.h"
#include "Tessel/Log.h"

static std::string g_path;
static const unsigned char kKey[33] = "0123456789abcdef0123456789abcdef";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Dropping the log messages keeps the many rejected inputs from flooding the output.
  Velmora::Tessel::setLogSink([](int, const char*, const char*, const char*, int, const char*, const char*) {});
  // The process id keeps parallel fuzzing processes from overwriting each other's file.
  g_path = "/tmp/vlts-fuzz-data-" + std::to_string(getpid());
  VltsDataFileSettings s = Vlts_GetDataFileSettings();
  // 4 MiB at most, so a small input that inflates enormously cannot use up the memory.
  s.maxInflated = 4 * 1048576;
  Vlts_SetDataFileSettings(s);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  std::string file;
  // The first byte picks the form: 7 gives 7 % 3 = 1, a version 1 header with an encrypted body.
  const int mode = data[0] % 3;
  if (mode == 0) {
    file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    // Header of version 1 or 2, then the rest encrypted as the writer does.
    static const unsigned char h1[12] = {0x22, 0x22, 0x22, 0x22, 0x11, 0x11, 0x11, 0x11, 1, 0, 0, 0};
    static const unsigned char h2[12] = {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 1, 0, 0, 0};
    file.assign(reinterpret_cast<const char*>(mode == 1 ? h1 : h2), 12);
    // Version 2 has 16 more bytes ahead of the body, which then starts at offset 28 instead of 12.
    if (mode == 2) file.append(16, '\0');
    if (size > 1) {
      // Block padding adds up to 16 bytes: with size 17 the 16 payload bytes may grow to 32, and
      // the buffer holds 33.
      std::string enc(size + 16, '\0');
      unsigned char iv[16] = {0};
      int n = Vlts_AesCBCEncode(kKey, 256, data + 1, static_cast<unsigned>(size - 1), iv, 16, 2,
                                reinterpret_cast<unsigned char*>(&enc[0]), static_cast<unsigned>(enc.size()));
      if (n > 0) file.append(enc, 0, static_cast<size_t>(n));
    }
  }
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  unsigned char* out = nullptr;
  int r = Vlts_ReadCipherFile(g_path.c_str(), kKey, 32, &out);
  if (r > 0 && out == nullptr) __builtin_trap();
  // The byte after the data belongs to the result too, so the reader has to allocate at least r +
  // 1 bytes.
  if (r > 0 && mode != 0 && out[r] != 0) __builtin_trap();
  free(out);
  int version = 0;
  getFileVerImpl(g_path.c_str(), &version);
  if (version != -1 && version != 1 && version != 2) __builtin_trap();
  return 0;
}
