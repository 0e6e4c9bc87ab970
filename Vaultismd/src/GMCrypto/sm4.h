/*
 * Declares SM4 on 16-byte keys and blocks, with its modes of operation. A caller expands a key
 * into an sm4_ctx with a setup function and passes that context to a mode function. The keyed
 * variants take the raw key instead.
 */
#pragma once
// SM4 (GM/T 0002) with ECB, CBC and OFB, and the process-wide cache of key schedules and OFB streams.
#include <cstdint>

#define SM4_ENCRYPT 1
#define SM4_DECRYPT 0

typedef struct sm4_ctx {
  int32_t mode;
  // One word for each of the 32 rounds. These words are as secret as the key.
  uint32_t roundKeys[32];
} sm4_ctx;

void sm4_setup_encrypt(sm4_ctx* ctx, const unsigned char key[16]);
void sm4_setup_decrypt(sm4_ctx* ctx, const unsigned char key[16]);
void sm4_setup_encrypt_cached(sm4_ctx* ctx, const unsigned char key[16]);
void sm4_setup_decrypt_cached(sm4_ctx* ctx, const unsigned char key[16]);
void sm4_block(const uint32_t roundKeys[32], const unsigned char in[16], unsigned char out[16]);
void sm4_ecb(sm4_ctx* ctx, int mode, int length, const unsigned char* input, unsigned char* output);
void sm4_cbc(sm4_ctx* ctx, int mode, int length, const unsigned char iv[16], const unsigned char* input,
             unsigned char* output);
void sm4_cbc_keyed(int mode, int length, const unsigned char key[16], const unsigned char iv[16],
                   const unsigned char* input, unsigned char* output);
// OFB XORs data with a keystream, so one call both encrypts and decrypts.
void sm4_ofb(sm4_ctx* ctx, int length, const unsigned char iv[16], const unsigned char* input,
             unsigned char* output);
void sm4_ofb_cached(sm4_ctx* ctx, int length, const unsigned char iv[16], const unsigned char* input,
                    unsigned char* output);
void sm4_ofb_keyed(int length, const unsigned char key[16], const unsigned char iv[16], const unsigned char* input,
                   unsigned char* output);
