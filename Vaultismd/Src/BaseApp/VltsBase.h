#pragma once
// Byte utilities: base64, hexadecimal text, padding arithmetic and heap helpers.
#include <cstddef>

int Vlts_Base64EncodeLen(int len);
int Vlts_Base64Encode(char* out, const unsigned char* in, int len);
int Vlts_Base64DecodeLen(const char* text);
int Vlts_Base64Decode(unsigned char* out, const char* text);

unsigned char Vlts_HexCharToNibble(char c);
char Vlts_NibbleToHexChar(unsigned int value, int upper);
void Vlts_ByteToHex(unsigned char byte, int upper, char* high, char* low);
void Vlts_HexPairToByte(char high, char low, unsigned char* out);
int Vlts_BytesToHex(const unsigned char* in, unsigned int len, int upper, char* out);
int Vlts_HexToBytes(const char* in, unsigned int len, unsigned char* out);
int Vlts_BaseStringEncode(const unsigned char* from, int len, char** outData);
int Vlts_BaseStringDecode(const char* from, unsigned char** outData);

unsigned int Vlts_PaddedLen(unsigned int len, unsigned int block);
unsigned int Vlts_PadCount(unsigned int len, unsigned int block);
int Vlts_ZeroPadCount(const unsigned char* buf, int len);
unsigned int Vlts_LastBytePad(const unsigned char* buf, int len);

void* Vlts_Calloc(size_t size);
void* Vlts_Realloc(void* block, size_t size);

// Constant-time equality of two byte strings of the same length (1 when equal).
int Vlts_ConstTimeEqual(const void* a, const void* b, size_t len);
// Clears a secret so that the compiler keeps the stores.
void Vlts_Cleanse(void* p, size_t len);
