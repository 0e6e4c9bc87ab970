// Constant-time check of the secret paths, run under valgrind memcheck: the secrets are marked
// undefined, so any branch or memory address that depends on them is reported as an error.
// Exit code 0 without valgrind (the marks are no-ops); under valgrind use --error-exitcode.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "GMCrypto/sm2.h"
#include "GMCrypto/sm2_math.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/sm4.h"

namespace {
void secret(const void* p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
void reveal(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

void fill(unsigned char* p, size_t n, unsigned seed) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>((i * 167 + seed * 29 + 11) ^ (i >> 3));
}

void checkSm4() {
  unsigned char key[16], iv[16], data[16 * 37], out[sizeof data], back[sizeof data];
  fill(key, sizeof key, 1);
  fill(iv, sizeof iv, 2);
  fill(data, sizeof data, 3);
  secret(key, sizeof key);
  secret(data, sizeof data);
  sm4_ctx enc, dec;
  sm4_setup_encrypt(&enc, key);  // the key schedule runs the S-box on the key
  sm4_setup_decrypt(&dec, key);
  sm4_ecb(&enc, SM4_ENCRYPT, sizeof data, data, out);  // sixteen-block groups and the tail
  sm4_ecb(&dec, SM4_DECRYPT, sizeof data, out, back);
  sm4_cbc(&enc, SM4_ENCRYPT, sizeof data, iv, data, out);  // one block at a time
  sm4_cbc(&dec, SM4_DECRYPT, sizeof data, iv, out, back);
  sm4_ofb(&enc, sizeof data - 5, iv, data, out);
  unsigned char one[16];
  sm4_block(enc.roundKeys, data, one);
  reveal(back, sizeof back);
  reveal(data, sizeof data);
  if (memcmp(back, data, sizeof data) != 0) printf("SM4 round trip failed\n");
}

// Valgrind has no AVX-512, so this checks the AVX2 path, whose rounds are the AVX-512 path's own
// (and the portable one with VLTS_SM3_IMPL=portable). Nine blocks: two groups of four and a tail,
// for the wide path too.
void checkSm3() {
  unsigned char msg[600], digest[32];
  fill(msg, sizeof msg, 4);
  secret(msg, sizeof msg);
  sm3(msg, sizeof msg, digest);
  sm3_ctx ctx;
  sm3_starts(&ctx);
  sm3_update(&ctx, msg, 70);
  sm3_update(&ctx, msg + 70, sizeof msg - 70);
  sm3_finish(&ctx, digest);
}

void checkSm2() {
  using namespace sm2;
  SM2_Init_ECCParameter();  // public curve data, the base-point table
  unsigned char kb[32];
  fill(kb, sizeof kb, 5);
  Num k;
  numFromBytes(k, kb);
  secret(&k, sizeof k);
  const Curve& c = curve();
  // Fixed base (key generation, signing, encryption's C1) and its affine x.
  Point r;
  baseMulSecret(r, k);
  Num zi, x;
  montInv(zi, r.Z, c.p);  // divsteps: no branch or load depends on the input
  montMul(zi, zi, zi, c.p);
  montMul(x, r.X, zi, c.p);
  fromMont(x, x, c.p);
  // Variable base (decryption, encryption's shared point, key agreement).
  Point p;
  scalarMulSecret(p, k, c.G);
  // Signing algebra modulo n: (1 + d)^-1 (k - r d).
  Num one = {{1, 0, 0, 0}}, d1, inv, t, s;
  modAdd(d1, k, one, c.n);
  invMod(inv, d1, c.n);
  mulMod(t, x, k, c.n);
  modSub(t, k, t, c.n);
  mulMod(s, inv, t, c.n);
  reveal(&s, sizeof s);
  reveal(&p, sizeof p);
  printf("SM2 (%s field) %016llx %016llx\n", sm2FieldImpl(), (unsigned long long)s.v[0],
         (unsigned long long)p.X.v[0]);
}
// What the check must catch: a secret-indexed load and a branch on a secret.
int leakingControl() {
  static const unsigned char table[256] = {1, 2, 3};
  unsigned char key[2] = {7, 9};
  secret(key, sizeof key);
  volatile int v = table[key[0]];
  if (key[1] & 1) v = v + 1;
  return v;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--control") == 0) leakingControl();
  // Valgrind's processor model shows no ADX, so the mulx field runs only when asked for.
  if (argc > 1 && strcmp(argv[1], "--mulx") == 0) {
    SM2_Init_ECCParameter();
    if (!sm2::sm2ForceFieldImpl("mulx")) return 2;
  }
  checkSm4();
  checkSm3();
  checkSm2();
  unsigned errors = VALGRIND_COUNT_ERRORS;
  printf("%s: %u error(s)\n", RUNNING_ON_VALGRIND ? "memcheck" : "not under valgrind", errors);
  return errors ? 1 : 0;
}
