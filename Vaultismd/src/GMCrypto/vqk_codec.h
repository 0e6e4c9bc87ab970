#pragma once
// Text encoders of the key-management client (base64, hex, URL escaping), the line-wrapping
// base64 of the sync channel and the HTTP-date reader.
#include "BaseApp/VltsExport.h"

// Codes of the key-management client.
#define VQK_ERR_READ 773
#define VQK_ERR_STATUS 775
#define VQK_ERR_MALLOC 4097
#define VQK_ERR_NULL 4098
#define VQK_ERR_SPACE 4099
#define VQK_ERR_BLOCKLEN 4353
#define VQK_ERR_ENCODING 4357
#define VQK_ERR_SOCKET 4865
#define VQK_ERR_CONNECT 4867
#define VQK_ERR_SEND 4868
#define VQK_ERR_REPLY 4870

#ifdef __cplusplus
extern "C" {
#endif
VLTS_EXPORT unsigned int vqk_base64EncodeMaxLen(unsigned int n);
VLTS_EXPORT int vqk_base64Encode(const unsigned char* data, unsigned int len, char* out, unsigned int* outLen);
VLTS_EXPORT unsigned int vqk_base64DecodeMaxLen(unsigned int n);
VLTS_EXPORT int vqk_base64Decode(const char* text, unsigned int len, unsigned char* out, unsigned int* outLen);
VLTS_EXPORT int vqk_hexEncode(const unsigned char* data, unsigned int len, char* out, unsigned int* outLen);
VLTS_EXPORT int vqk_hexDecode(const char* text, unsigned int len, unsigned char* out, unsigned int* outLen);
VLTS_EXPORT int vqk_urlEncode(const char* text, unsigned int len, char* out, unsigned int* outLen);
VLTS_EXPORT int vqk_getTimeDiffForLocal(char* httpDate);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Inside the library only.
// mode 0: line feed after every 64 characters and at the end; 1: as 0, URL-escaped; 2: one line.
// out null: the needed size goes to *outLen and the result is -202.
int base64_encode_lines(char* out, int mode, const unsigned char* data, unsigned int len, unsigned int* outLen);

// Seconds since 1970 of the HTTP date (read as GMT), or -1; the text is modified in place.
long long vqk_parseHttpDate(char* httpDate);
#endif
