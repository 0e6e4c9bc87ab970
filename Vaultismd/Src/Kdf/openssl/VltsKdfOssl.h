#pragma once
// The derivation steps that call OpenSSL directly.

// CMAC over AES-256 (32-byte key); writes 16 bytes. Returns the MAC length or -1.
int Vlts_CmacAes256(const unsigned char key[32], const unsigned char* data, int len, unsigned char out[16]);
