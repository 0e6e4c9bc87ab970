/*
 * Gives callers key derivation, reading, writing and version lookup for data files without having
 * to choose format details. Reading first asks getFileVerImpl for the format and then loads the
 * file again through Vlts_ReadFileImpl, while writing uses version 1 throughout.
 */
#include "CipherManager/ReadCipherFile.h"

#include "BaseApp/VltsLog.h"
#include "CipherManager/CipherManagerImpl.h"

int Vlts_GetEncryptKey(const char* keyFixPart, int version, unsigned char** outData) {
  if (outData == nullptr) {
    VLTS_LOG_ERR("Vlts_GetEncryptKey", "param invalid, outData:%p\n", (void*)outData);
    return -1;
  }
  // Version -1 stands for a file that is not encrypted: success with a null key and length 0.
  if (version == -1) {
    *outData = nullptr;
    return 0;
  }
  return getEncryptKeyImpl(keyFixPart, version, outData);
}

int Vlts_ReadCipherFile(const char* path, const unsigned char* key, int keyLen, unsigned char** outData) {
  static const char* kFunc = "Vlts_ReadCipherFile";
  int version = -1;
  if (getFileVerImpl(path, &version) != 0) {
    VLTS_LOG_ERR(kFunc, "read cipher file, get file version fail\n");
    return -1;
  }
  // For an unrecognized file the key is withheld, which makes Vlts_ReadFileImpl return the bytes
  // unchanged. The null key factor skips the version 2 tag comparison.
  int r = version == -1 ? Vlts_ReadFileImpl(path, nullptr, 0, 1, nullptr, outData)
                        : Vlts_ReadFileImpl(path, key, keyLen, version == 2 ? 2 : 1, nullptr, outData);
  if (r < 0) {
    VLTS_LOG_ERR(kFunc, "read cipher file impl fail\n");
    return -1;
  }
  return r;
}

int Vlts_WriteCipherFile(const char* path, const unsigned char* key, int keyLen, const unsigned char* data,
                         int dataLen) {
  return Vlts_WriteFileImpl(path, key, keyLen, data, dataLen, 1, nullptr);
}

int Vlts_GetCipherFileVersion(const char* path, int* version) { return getFileVerImpl(path, version); }
