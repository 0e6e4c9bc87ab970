/*
 * Declares the calls that derive a key, read or write a data file and look up its version; -1
 * means failure.
 */
#pragma once
// Plain function entry to the data file.
int Vlts_GetEncryptKey(const char* keyFixPart, int version, unsigned char** outData);
int Vlts_ReadCipherFile(const char* path, const unsigned char* key, int keyLen, unsigned char** outData);
int Vlts_WriteCipherFile(const char* path, const unsigned char* key, int keyLen, const unsigned char* data, int dataLen);
int Vlts_GetCipherFileVersion(const char* path, int* version);
