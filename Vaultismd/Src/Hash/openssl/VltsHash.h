#pragma once
// Digest handles and one-shot digests. Ids: 1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-512.
struct VltsHASH;

VltsHASH* Vlts_HASHCreate(int id);
int Vlts_HASHUpdate(VltsHASH* h, const unsigned char* data, int len);
int Vlts_HASHFinal(VltsHASH* h, int outCap, unsigned char* outData);
int Vlts_HASH(int id, const unsigned char* data, int len, int outCap, unsigned char* outData);
int Vlts_HASHDestroy(VltsHASH* h);
