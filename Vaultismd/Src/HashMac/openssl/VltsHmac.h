#pragma once
// HMAC handles and one-shot HMAC. Ids: 0 MD5, 1 SHA-1, 2 SHA-256, 3 SHA-512.
struct VltsHMAC;

VltsHMAC* Vlts_HMACCreate(int id, const unsigned char* key, int keyLen);
int Vlts_HMACUpdate(VltsHMAC* h, const unsigned char* data, int len);
// Allocates the MAC (caller frees); the output pointer stays null on failure.
int Vlts_HMACFinal(VltsHMAC* h, unsigned char** outData);
int Vlts_HMAC(int id, const unsigned char* data, int len, const unsigned char* key, int keyLen,
              unsigned char** outData);
void Vlts_HMACDestroy(VltsHMAC* h);
