#pragma once
// The data file: zlib-compressed data under AES-256-CBC behind a small header, and the key that
// a key fix part gives.
#include <cstddef>

constexpr unsigned int kVltsFileHighMagic = 0x22222222;
constexpr unsigned int kVltsFileLowMagicV1 = 0x11111111;
constexpr unsigned int kVltsFileLowMagicV2 = 0x22222222;
constexpr int kVltsFileHeadV1 = 12;
constexpr int kVltsFileHeadV2 = 28;

// Settings of the data file. The IV is all zero by default (stored files depend on it); the
// inflation bound refuses a body that would inflate past it (64 MiB by default).
struct VltsDataFileSettings {
  unsigned char iv[16];
  size_t maxInflated;
};
VltsDataFileSettings Vlts_GetDataFileSettings();
void Vlts_SetDataFileSettings(const VltsDataFileSettings& s);
// The next output size of the inflation retry: doubling below 8 MiB, then 1 MiB steps.
size_t Vlts_UncompressNextSize(size_t size);

int getEncryptKeyImpl(const char* keyFixPart, int version, unsigned char** outData);
int Vlts_GetV1KeyImpl(const char* keyFixPart, unsigned char** outData);
int makeKeyfactStr(const char* keyFactor, char* out, int outLen);
int getFileVerImpl(const char* path, int* version);
long Vlts_ReadSrcFile(const char* path, unsigned char** outData);
int Vlts_UncompressImpl(const unsigned char* data, int len, unsigned char** outData);
int Vlts_WriteFileImpl(const char* path, const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                       int version, const char* keyFactor);
int Vlts_ReadFileImpl(const char* path, const unsigned char* key, int keyLen, int version, const char* keyFactor,
                      unsigned char** outData);
int Vlts_ScorePasswordImpl(const char* password);
