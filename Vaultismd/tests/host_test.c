/* A host of libVaultismd.so written in plain C: it includes only the library's C headers, links
   only the shared library, and calls through its exports. The one piece that is not C is
   host_qy_component.cpp, the framework side of a host, which configures the Qy cipher component
   (its configuration is a JSON value). The known answers come from the published standards and
   RFCs; the Qy data is encrypted by the test key service, a process of its own (nbtestkms-server).
   Exit status 0 when every check holds. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GMCrypto/GMCrypto.h"
#include "GMCrypto/sm2.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/vqk_codec.h"
#include "Kdf/VltsKdf.h"
#include "QyCipher/QyCipherLib.h"
#include "host_qy_component.h"

/* ---- checks ---- */

static int g_failures;

/* Counts a failure and carries on, so one run reports every broken check. The result is handed
   back so that a caller can skip steps which depend on it, as testQyDecrypt does. */
static int check(int ok, const char* what, const char* file, int line) {
  if (!ok) {
    fprintf(stderr, "%s:%d: failed: %s\n", file, line, what);
    ++g_failures;
  }
  return ok;
}
/* A macro, so that the condition's text and the caller's own file and line reach the message;
   comparing with 0 turns any scalar into a plain truth value. */
#define CHECK(cond) check((cond) != 0, #cond, __FILE__, __LINE__)

/* Both values are widened to long long, so int codes, unsigned lengths and size_t share one
   function. Printing hex beside decimal makes codes such as 0x130B0014 recognisable. */
static int checkInt(long long got, long long want, const char* what, const char* file, int line) {
  if (got == want) return 1;
  fprintf(stderr, "%s:%d: failed: %s is %lld (0x%llX), not %lld (0x%llX)\n", file, line, what, got, got, want, want);
  ++g_failures;
  return 0;
}
#define CHECK_INT(got, want) checkInt((long long)(got), (long long)(want), #got, __FILE__, __LINE__)

/* The caller provides 2n + 1 bytes: two digits for each byte, high half first, and the terminator.
   0xAB becomes 'A', 'B'. */
static void toHex(const unsigned char* in, size_t n, char* out) {
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[in[i] >> 4];
    out[2 * i + 1] = digits[in[i] & 15];
  }
  out[2 * n] = '\0';
}

/* Decodes hex text (either case) into out; the number of bytes. */
static size_t fromHex(const char* hex, unsigned char* out, size_t cap) {
  size_t n = 0;
  /* Testing hex[0] before hex[1] keeps the read inside the string, and an odd last digit is
     dropped. Bad digits or a full buffer also end the loop early, so callers learn of a short
     decode through the returned count. */
  for (; hex[0] && hex[1] && n < cap; hex += 2) {
    unsigned v = 0;
    if (sscanf(hex, "%2x", &v) != 1) break;
    out[n++] = (unsigned char)v;
  }
  return n;
}

static int checkBytes(const unsigned char* got, size_t n, const char* wantHex, const char* what, const char* file,
                      int line) {
  char text[2 * 512 + 1];
  unsigned char want[512];
  /* The size test comes first because it guards the memcmp. Requiring exactly n decoded bytes also
     fails an expected text that is too short or too long, instead of comparing just the common
     part. */
  if (n > sizeof want || fromHex(wantHex, want, sizeof want) != n || memcmp(got, want, n) != 0) {
    /* A result longer than 512 bytes is cut to what text can hold. */
    toHex(got, n < sizeof want ? n : sizeof want, text);
    fprintf(stderr, "%s:%d: failed: %s is %s, not %s\n", file, line, what, text, wantHex);
    ++g_failures;
    return 0;
  }
  return 1;
}
#define CHECK_BYTES(got, n, wantHex) checkBytes((got), (n), (wantHex), #got, __FILE__, __LINE__)

/* A field of a GM/T 0018 record: the 32-byte value right-aligned in 64 bytes. */
static void setField(unsigned char field[64], const char* hex) {
  /* The upper half has to be zero, not left over from the stack, since whole fields are passed to
     the library and compared after decoding. */
  memset(field, 0, 64);
  fromHex(hex, field + 32, 32);
}

/* ---- SM3, HMAC-SM3, KDF, PBKDF2, random ---- */

static void testSm3(void) {
  static const struct {
    const char* piece;
    int repeat;
    const char* digest;
  } cases[] = {
      /* GM/T 0004 examples 1 and 2. */
      {"abc", 1, "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0"},
      {"abcd", 16, "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732"},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    unsigned char msg[64], out[32];
    const size_t piece = strlen(cases[c].piece);
    size_t len = 0;
    /* The second case fills msg exactly, 16 times 4 bytes; a longer case needs a larger buffer. At
       64 bytes the message is a full block, so its padding falls into a second one. */
    for (int r = 0; r < cases[c].repeat; ++r, len += piece) memcpy(msg + len, cases[c].piece, piece);
    sm3(msg, (int)len, out);
    CHECK_BYTES(out, 32, cases[c].digest);
    /* The same in uneven pieces. */
    sm3_ctx ctx;
    sm3_starts(&ctx);
    size_t at = 0;
    /* The step grows by 6 and the last piece is cut to what remains. For 64 bytes the pieces are
       1, 7, 13, 19 and 24, so updates start at and cross varied offsets in the block; for "abc"
       they are 1 and 2. */
    for (size_t step = 1; at < len; at += step, step += 6) sm3_update(&ctx, msg + at, (int)(at + step > len ? len - at : step));
    sm3_finish(&ctx, out);
    CHECK_BYTES(out, 32, cases[c].digest);
  }
  /* One compression of the padded block of "abc" from the initial value is the digest. */
  unsigned char block[64] = {'a', 'b', 'c', 0x80};
  /* The padded block ends in the message length in bits, big-endian: 3 bytes are 24 bits, which
     fits the last byte. The 0x80 after the text is the padding's marker and the rest stays zero. */
  block[63] = 24;
  sm3_ctx ctx;
  sm3_starts(&ctx);
  wc_sm3_compress_ex(&ctx, block);
  unsigned char state[32];
  /* The digest is the eight state words in big-endian order, so each is split from its top byte
     down: 0x66C7F0F4 gives 66 C7 F0 F4. Copying the words directly would reverse them on a
     little-endian machine. */
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 4; ++b) state[4 * i + b] = (unsigned char)(ctx.state[i] >> (24 - 8 * b));
  CHECK_BYTES(state, 32, cases[0].digest);
  CHECK_INT(sm3_file(), 0);
}

static void testHmacSm3(void) {
  /* RFC 2202's "Jefe" case, the expected value from OpenSSL's HMAC over its own SM3. */
  static const char key[] = "Jefe", data[] = "what do ya want for nothing?";
  static const char want[] = "2E87F1D16862E6D964B50A5200BF2B10B764FAA9680A296A2405F24BEC39F882";
  unsigned char out[32];
  sm3_hmac((const unsigned char*)key, 4, (const unsigned char*)data, (int)strlen(data), out);
  CHECK_BYTES(out, 32, want);
  sm3_ctx ctx;
  sm3_hmac_starts(&ctx, (const unsigned char*)key, 4);
  /* Split after "what do ya", 10 bytes and then 18, to show that the pieces join up to the
     one-shot result. */
  sm3_hmac_update(&ctx, (const unsigned char*)data, 10);
  sm3_hmac_update(&ctx, (const unsigned char*)data + 10, (int)strlen(data) - 10);
  sm3_hmac_finish(&ctx, out);
  CHECK_BYTES(out, 32, want);
  /* A key longer than the block is replaced by its digest. */
  unsigned char longKey[65], keyDigest[32], viaDigest[32];
  /* 65 bytes is the shortest key that exceeds the 64-byte block. */
  memset(longKey, 0x5A, sizeof longKey);
  sm3(longKey, (int)sizeof longKey, keyDigest);
  sm3_hmac(longKey, (int)sizeof longKey, (const unsigned char*)data, 5, out);
  sm3_hmac(keyDigest, 32, (const unsigned char*)data, 5, viaDigest);
  CHECK(memcmp(out, viaDigest, 32) == 0);
}

static void testSm3Kdf(void) {
  const unsigned char z[] = "shared secret Z";
  const int zLen = (int)sizeof z - 1;
  unsigned char out[33], input[64], first[32], second[32];
  /* 33 bytes is one more than a single SM3 output, so the derivation has to run a second round and
     cut it to one byte. Each round hashes Z followed by a 32-bit big-endian counter that starts at
     1; the test rebuilds both rounds with sm3. */
  sm3kdf(out, 33, z, zLen);
  memcpy(input, z, (size_t)zLen);
  memcpy(input + zLen, "\0\0\0\1", 4);
  sm3(input, zLen + 4, first);
  /* Only the counter's lowest byte changes, which turns 00000001 into 00000002. */
  input[zLen + 3] = 2;
  sm3(input, zLen + 4, second);
  CHECK(memcmp(out, first, 32) == 0);
  CHECK_INT(out[32], second[0]);
}

static void testPbkdf2(void) {
  static const struct {
    const char *pass, *salt;
    int iter, digest, keyLen;
    const char* key;
  } cases[] = {
      /* RFC 6070 (HMAC-SHA-1) and RFC 7914 section 11 (HMAC-SHA-256). */
      {"password", "salt", 1, 0, 20, "0C8F3569888F28555F1932429C21D7EF468CC74C"},
      {"password", "salt", 4096, 0, 20, "4B1C0F64B4E1AC208BD70B3CC21A0C3054156920"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 0, 25,
       "3D2EEC4FE41C849B80C8D83662C0E44A8B291A964CF2F07038"},
      {"passwd", "salt", 1, 1, 64,
       "55AC046E56E3089FEC1691C22544B605F94185216DDE0465E68B9D57C20DACBC"
       "49CA9CCCF179B645991664B39D77EF317C71B845B1E30BD509112041D3A19783"},
  };
  /* The digest selector is 0 for SHA-1 and 1 for SHA-256. Asking for 25 bytes from SHA-1's 20, or
     64 from SHA-256's 32, makes the derivation join more than one block. */
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    unsigned char key[64];
    CHECK_INT(Vlts_PKCS5_PBKDF2(cases[c].pass, (int)strlen(cases[c].pass), (const unsigned char*)cases[c].salt,
                                (int)strlen(cases[c].salt), cases[c].iter, cases[c].digest, cases[c].keyLen, key),
              0);
    CHECK_BYTES(key, (size_t)cases[c].keyLen, cases[c].key);
  }
  unsigned char key[20];
  /* Selector 2 names no digest and must be refused. */
  CHECK_INT(Vlts_PKCS5_PBKDF2("p", 1, (const unsigned char*)"s", 1, 1, 2, 20, key), -1);
}

static void testRandom(void) {
  unsigned char a[32], b[32];
  CHECK_INT(genrandom(a, 32), 0);
  CHECK_INT(genrandom(b, 32), 0);
  /* Two honest 32-byte draws are equal with a chance of 1 in 2^256, so a match means the source is
     broken. */
  CHECK(memcmp(a, b, 32) != 0);
}

/* ---- SM2 ---- */

/* The GM/T 0003.5 examples on the recommended curve. */
static const char kPubX[] = "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020";
static const char kPubY[] = "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
static const char kPriv[] = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
/* The signer's identity, 16 bytes. It is hashed together with the public key and the message, so
   signer and verifier must use the same one. */
static const char kId[] = "1234567812345678";

static void publishedKey(ECCrefPublicKey* pub, ECCrefPrivateKey* priv) {
  pub->bits = 256;
  setField(pub->x, kPubX);
  setField(pub->y, kPubY);
  priv->bits = 256;
  setField(priv->K, kPriv);
}

static void testSm2PublishedExamples(void) {
  /* No other test here makes this call, and the SM2 tests that follow run after it; mind that when
     reordering the table in main. */
  CHECK_INT(SM2_Init_ECCParameter(), 0);
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  publishedKey(&pub, &priv);
  const unsigned char msg[] = "message digest";
  unsigned char e[32];
  SM2_Sm3Hash(msg, (int)sizeof msg - 1, (const unsigned char*)kId, 16, &pub, e);
  ECCSignature sig;
  setField(sig.r, "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3");
  setField(sig.s, "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");
  /* Mode 1 takes a finished 32-byte digest, here e with identity and public key already mixed in.
     Mode 0, used further down, takes the message itself. */
  CHECK_INT(SM2_Verify(1, &pub, e, 32, &sig), 0);
  /* The value is right-aligned in its field, so byte 63 is its lowest byte. One flipped bit there
     must be enough to reject the signature. */
  sig.s[63] ^= 1;
  CHECK_INT(SM2_Verify(1, &pub, e, 32, &sig), SM2_ERR_VERIFY);

  ECCCipher cipher;
  memset(&cipher, 0, sizeof cipher);
  setField(cipher.x, "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73");
  setField(cipher.y, "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0");
  fromHex("59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766", cipher.M, 32);
  /* The cipher's body is as long as the plaintext, so L is the 19 bytes decoded here, the length
     of "encryption standard". M is a plain 32-byte digest and, unlike x and y, has no padding in
     front. */
  cipher.L = (unsigned)fromHex("21886CA989CA9C7D58087307CA93092D651EFA", cipher.C, sizeof cipher.C);
  unsigned char plain[ECC_MAX_CIPHER_LEN];
  unsigned int plainLen = 0;
  CHECK_INT(SM2_Decrypt(&priv, &cipher, plain, &plainLen), 0);
  CHECK(plainLen == 19 && memcmp(plain, "encryption standard", 19) == 0);
  CHECK_INT(SM2_Test(), 0);
}

static void testSm2GeneratedKey(void) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  CHECK_INT(SM2_GenerateKeyPair(&pub, &priv), 0);
  CHECK_INT(pub.bits, 256);
  unsigned char msg[100];
  for (size_t i = 0; i < sizeof msg; ++i) msg[i] = (unsigned char)(i * 7);

  ECCSignature sig;
  CHECK_INT(SM2_Sign(0, &priv, msg, (int)sizeof msg, &sig), 0);
  CHECK_INT(SM2_Verify(0, &pub, msg, (int)sizeof msg, &sig), 0);
  /* The signature now belongs to a different message. The change stays in msg, so the encryption
     below works on the altered bytes and compares against them. */
  msg[0] ^= 1;
  CHECK_INT(SM2_Verify(0, &pub, msg, (int)sizeof msg, &sig), SM2_ERR_VERIFY);
  CHECK_INT(SM2_Sign(2, &priv, msg, (int)sizeof msg, &sig), SM2_ERR_MODE);
  /* Mode 1 needs exactly a 32-byte digest, so 31 bytes is refused by length before it can be
     signed. */
  CHECK_INT(SM2_Sign(1, &priv, msg, 31, &sig), SM2_ERR_DIGEST_LEN);

  ECCCipher cipher;
  CHECK_INT(SM2_Encrypt(&pub, msg, (int)sizeof msg, &cipher), 0);
  CHECK_INT(cipher.L, sizeof msg);
  unsigned char back[ECC_MAX_CIPHER_LEN];
  unsigned int backLen = 0;
  CHECK_INT(SM2_Decrypt(&priv, &cipher, back, &backLen), 0);
  CHECK(backLen == sizeof msg && memcmp(back, msg, sizeof msg) == 0);
  /* M is a digest over the plaintext and the shared point. Decryption recomputes it, so a changed
     bit must give an error, not a wrong plaintext. */
  cipher.M[0] ^= 1;
  CHECK_INT(SM2_Decrypt(&priv, &cipher, back, &backLen), SM2_ERR_DECRYPT);
}

static void testSm2Der(void) {
  ECCrefPublicKey pub, pubBack;
  ECCrefPrivateKey priv;
  CHECK_INT(SM2_GenerateKeyPair(&pub, &priv), 0);
  unsigned char der[300];
  int len = 0;
  CHECK_INT(EncodePublicKey(&pub, der, &len), 0);
  /* A BIT STRING holding the point: 2 bytes of tag and length, 1 for unused bits, the 04 marker
     and 64 bytes of coordinates make 68. */
  CHECK_INT(len, 68);
  CHECK_INT(DecodePublicKey(&pubBack, der, len), 0);
  /* Comparing the whole structure means that decoding has to restore bits and the zero upper
     halves of x and y as well. */
  CHECK(memcmp(&pubBack, &pub, sizeof pub) == 0);
  CHECK_INT(DecodePublicKey(&pubBack, der, 67), SM2_ERR_DER_LEN);

  /* A value with its top bit set keeps a leading zero byte: INTEGER 0x21 0x00 0x80 ... */
  ECCSignature sig, sigBack;
  setField(sig.r, "80112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
  setField(sig.s, "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20");
  CHECK_INT(EncodeECCSignature(&sig, der, &len), 0);
  /* 0x45 is 69: r takes 2 + 33 bytes because of its leading zero, while s starts with 01 and takes
     2 + 32. */
  CHECK_BYTES(der, 6, "304502210080");
  CHECK_INT(DecodeECCSignature(&sigBack, der, len), 0);
  CHECK(memcmp(&sigBack, &sig, sizeof sig) == 0);

  ECCCipher cipher, cipherBack;
  const unsigned char msg[] = "DER of a ciphertext";
  CHECK_INT(SM2_Encrypt(&pub, msg, (int)sizeof msg - 1, &cipher), 0);
  CHECK_INT(EncodeECCCipher(&cipher, der, &len), 0);
  CHECK_INT(der[0], 0x30);
  memset(&cipherBack, 0, sizeof cipherBack);
  CHECK_INT(DecodeECCCipher(&cipherBack, der, len), 0);
  /* All 64 bytes are compared, so the zero padding must come back too. C is compared just up to L,
     since the bytes after it carry no data. */
  CHECK(memcmp(cipherBack.x, cipher.x, 64) == 0 && memcmp(cipherBack.y, cipher.y, 64) == 0);
  CHECK(memcmp(cipherBack.M, cipher.M, 32) == 0 && cipherBack.L == cipher.L &&
        memcmp(cipherBack.C, cipher.C, cipher.L) == 0);
  /* 0x30 is the tag of a SEQUENCE and 0x31 that of a SET; the decoder must check the outer tag and
     not just skip it. */
  der[0] = 0x31;
  CHECK_INT(DecodeECCCipher(&cipherBack, der, len), SM2_ERR_DER_TAG);
}

/* Neither party sees the other's private share. Party 1 makes d1 and a masked public key; party 2
   adds d2 and derives the joint public key. Signing and decryption then pass intermediate values
   from 1 to 2 and back, and the results must work with the ordinary SM2_Verify and SM2_Encrypt
   under the joint key. */
static void testSm2TwoParty(void) {
  ECCrefPrivateKey d1, d2;
  ECCrefPublicKey masked1, joint;
  CHECK_INT(SM2_GenKeyComponent1(&d1, &masked1), 0);
  CHECK_INT(SM2_GenKeyComponent2(&masked1, &d2, &joint), 0);

  const unsigned char msg[] = "signed by two parties";
  unsigned char e[32], k1[32], record[128], partial[96], z[32];
  /* Party 1 keeps k1 for the closing step; e and record go to party 2. */
  CHECK_INT(SM2_KeyComponent1Sign(0, msg, (int)sizeof msg - 1, (const unsigned char*)kId, 16, &joint, e, k1, record),
            0);
  SM2_Sm3Hash(msg, (int)sizeof msg - 1, (const unsigned char*)kId, 16, &joint, z);
  CHECK(memcmp(e, z, 32) == 0);
  CHECK_INT(SM2_KeyComponent2Sign(&d2, e, record, partial), 0);
  ECCSignature sig;
  /* Needs the k1 from the first step: partial was built on that step's record, so values from
     another run would not fit. */
  CHECK_INT(SM2_KeyComponent3Sign(&d1, k1, partial, &sig), 0);
  CHECK_INT(SM2_Verify(1, &joint, e, 32, &sig), 0);

  ECCCipher cipher;
  CHECK_INT(SM2_Encrypt(&joint, msg, (int)sizeof msg - 1, &cipher), 0);
  ECCrefPublicKey t1, t2;
  CHECK_INT(SM2_KeyComponent1Dec(&d1, &cipher, &t1), 0);
  CHECK_INT(SM2_KeyComponent2Dec(&d2, &t1, &t2), 0);
  unsigned char plain[ECC_MAX_CIPHER_LEN];
  int plainLen = 0;
  /* The last step takes no private share: t2 already carries both parties' contributions. */
  CHECK_INT(SM2_KeyComponent3Dec(&cipher, &t2, plain, &plainLen), 0);
  CHECK(plainLen == (int)sizeof msg - 1 && memcmp(plain, msg, sizeof msg - 1) == 0);
}

/* ---- text encoders and module information ---- */

static void testEncoders(void) {
  static const struct {
    const char *plain, *base64;
  } cases[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const unsigned n = (unsigned)strlen(cases[c].plain);
    char text[16];
    /* The strcmp below relies on a terminating zero. The capacity given is one less than the
       buffer, which leaves room for it whether or not the encoder counts it. */
    unsigned textLen = sizeof text - 1;
    /* Padding rounds up to whole groups of 4 characters for 3 bytes, so 4 input bytes need 8
       characters. */
    CHECK_INT(vqk_base64EncodeMaxLen(n), strlen(cases[c].base64));
    CHECK_INT(vqk_base64Encode((const unsigned char*)cases[c].plain, n, text, &textLen), 0);
    CHECK(strcmp(text, cases[c].base64) == 0);
    unsigned char back[16];
    unsigned backLen = sizeof back;
    CHECK_INT(vqk_base64Decode(cases[c].base64, (unsigned)strlen(cases[c].base64), back, &backLen), 0);
    CHECK(backLen == n && memcmp(back, cases[c].plain, n) == 0);
  }
  char small[3];
  unsigned smallLen = 3;
  /* "f" needs the 4 characters "Zg==", one more than the capacity of 3. */
  CHECK_INT(vqk_base64Encode((const unsigned char*)"f", 1, small, &smallLen), VQK_ERR_SPACE);
  unsigned char bytes[8];
  unsigned bytesLen = sizeof bytes;
  /* Line breaks and spaces are skipped, even between the data and its padding, while a foreign
     character such as '*' below is an error. */
  CHECK_INT(vqk_base64Decode("Zm9v\nYg ==", 10, bytes, &bytesLen), 0);
  CHECK(bytesLen == 4 && memcmp(bytes, "foob", 4) == 0);
  /* The length goes in as capacity and comes out as the number of bytes written, so it is set
     again before each call. */
  bytesLen = sizeof bytes;
  CHECK_INT(vqk_base64Decode("Zm*v", 4, bytes, &bytesLen), -1);

  char hex[8];
  unsigned hexLen = sizeof hex;
  CHECK_INT(vqk_hexEncode((const unsigned char*)"\x01\xAB\xFF", 3, hex, &hexLen), 0);
  CHECK(hexLen == 6 && memcmp(hex, "01ABFF", 6) == 0);
  bytesLen = sizeof bytes;
  CHECK_INT(vqk_hexDecode("01ABFF", 6, bytes, &bytesLen), 0);
  CHECK(bytesLen == 3 && memcmp(bytes, "\x01\xAB\xFF", 3) == 0);

  char url[32];
  unsigned urlLen = sizeof url;
  /* Form encoding: a space becomes '+', so a real '+' must become %2B. Three escapes of 3
     characters and 7 single ones make 16. */
  CHECK_INT(vqk_urlEncode("a b+/=*-._", 10, url, &urlLen), 0);
  CHECK(urlLen == 16 && memcmp(url, "a+b%2B%2F%3D*-._", 16) == 0);
}

static void testCryptoInfo(void) {
  GMInfoText name, version;
  CHECK_INT(getCryptoInfo(&name, &version), 0);
  /* The text is compared by its stated length, with no terminator assumed. */
  CHECK(name.len == 3 && memcmp(name.text, "VQK", 3) == 0);
  CHECK(version.len == 18 && memcmp(version.text, "VQK.version.03.000", 18) == 0);
  CHECK_INT(getCryptoInfo(NULL, &version), -1);
}

/* ---- the Qy cipher component against the test key service ---- */

typedef struct KeyService {
  pid_t pid;
  FILE* in;  /* its commands */
  FILE* out; /* its answers */
  int kmsPort, syncPort;
  char publicKey[300];
} KeyService;

static int startKeyService(KeyService* ks) {
  const char* program = getenv("NB_TEST_KMS_SERVER");
  int toChild[2], fromChild[2];
  if (program == NULL || pipe(toChild) != 0 || pipe(fromChild) != 0) return 0;
  ks->pid = fork();
  if (ks->pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    /* The child must not hold the writing end of its own input, or it would never see the end of
       file that tells it to stop. */
    close(toChild[1]);
    close(fromChild[0]);
    execl(program, program, (char*)NULL);
    /* Reached only if the program could not be started. _exit leaves alone the stdio buffers
       copied from the parent, which exit would write a second time. */
    _exit(127);
  }
  close(toChild[0]);
  /* With this copy closed, a child that dies gives end of file on the read below instead of
     leaving it blocked. */
  close(fromChild[1]);
  ks->in = fdopen(toChild[1], "w");
  ks->out = fdopen(fromChild[0], "r");
  /* Waits for the service's greeting, which carries its ports and public key. A failed fork leaves
     pid at -1 and is caught here; 299 characters plus the terminator fill publicKey. */
  return ks->pid > 0 && ks->in && ks->out &&
         fscanf(ks->out, "kms %d sync %d pubkey %299s", &ks->kmsPort, &ks->syncPort, ks->publicKey) == 3;
}

/* Closing its input ends the service; its exit status must be 0. */
static int stopKeyService(KeyService* ks) {
  int status = -1;
  fclose(ks->in);
  fclose(ks->out);
  /* Waiting comes after closing the streams, since the service runs until its input ends.
     WIFEXITED is tested first because a process killed by a signal has no exit status. */
  return waitpid(ks->pid, &status, 0) == ks->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The service's SM4-OFB encryption of plain under the key of (version, random). */
static int seal(KeyService* ks, const char* version, const char* random, const unsigned char iv[16],
                const unsigned char* plain, size_t n, unsigned char* enc) {
  char ivHex[33], *plainHex = malloc(2 * n + 1), *answer = malloc(2 * n + 3);
  int ok = 0;
  if (plainHex && answer) {
    toHex(iv, 16, ivHex);
    toHex(plain, n, plainHex);
    fprintf(ks->in, "seal %s %s %s %s\n", version, random, ivHex, plainHex);
    /* A pipe stream is fully buffered: without the flush the command would stay here while the
       next line waits for its answer. */
    fflush(ks->in);
    /* OFB keeps the length, so the answer must be exactly 2n hex digits. */
    ok = fscanf(ks->out, "%s", answer) == 1 && strlen(answer) == 2 * n && fromHex(answer, enc, n) == n;
  }
  free(plainHex);
  free(answer);
  return ok;
}

static int removeEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st, (void)flag, (void)ftw;
  /* A nonzero result would end the walk, so the first entry that cannot be removed stops the
     cleanup. */
  return remove(path);
}

static void testQyDecrypt(void) {
  enum { kPlainLen = 1000 };
  unsigned char iv[16], plain[kPlainLen], enc[kPlainLen], out[kPlainLen], randomBytes[16];
  unsigned char version[16] = {'V', '1'};
  char random[33];
  unsigned outLen = kPlainLen, randomLen = sizeof random;
  CHECK_INT(genrandom(iv, 16), 0);
  CHECK_INT(genrandom(plain, kPlainLen), 0);
  CHECK_INT(genrandom(randomBytes, 16), 0);
  CHECK_INT(vqk_hexEncode(randomBytes, 16, random, &randomLen), 0);
  /* The text is passed to seal as a C string, so its end is set by hand after the 32 digits. */
  random[32] = '\0';

  /* Nothing registered yet: no component to decrypt with. */
  CHECK(Vlts_QyDecrypt(iv, 16, version, 16, (const unsigned char*)random, 32, enc, kPlainLen, out, &outLen) != 0);

  KeyService ks;
  /* A writable array, because mkdtemp replaces the X's in place. */
  char root[] = "/tmp/vlts_host_XXXXXX";
  if (!CHECK(startKeyService(&ks)) || !CHECK(mkdtemp(root) != NULL)) return;
  char configDir[64], logDir[64], config[1024];
  snprintf(configDir, sizeof configDir, "%s/config", root);
  snprintf(logDir, sizeof logDir, "%s/log", root);
  CHECK(mkdir(configDir, 0700) == 0 && mkdir(logDir, 0700) == 0);
  snprintf(config, sizeof config,
           "{\"deviceIdentity\": \"QY-C-HOST-0001\", \"configPath\": \"%s\", \"logPath\": \"%s\","
           " \"keyCacheNumber\": 50, \"serverAddr\": \"127.0.0.1\", \"kmsPort\": %d, \"syncPort\": %d,"
           " \"syncServerPublicKey\": \"%s\", \"clientName\": \"nbclient\", \"organisation\": \"nborg\"}",
           configDir, logDir, ks.kmsPort, ks.syncPort, ks.publicKey);

  /* Has to come before host_qy_start, which looks the component up in the registry. */
  initVaultisQyCipherComponentLibrary();
  if (CHECK(host_qy_start(config)) && CHECK(seal(&ks, "V1", random, iv, plain, kPlainLen, enc))) {
    /* Shows that the data really was encrypted; otherwise a decryption that merely copies its
       input would pass. */
    CHECK(memcmp(enc, plain, kPlainLen) != 0);
    /* The refused call at the top was handed outLen too, so the capacity is set afresh. */
    outLen = kPlainLen;
    CHECK_INT(Vlts_QyDecrypt(iv, 16, version, 16, (const unsigned char*)random, 32, enc, kPlainLen, out, &outLen),
              0);
    CHECK(outLen == kPlainLen && memcmp(out, plain, kPlainLen) == 0);
    /* A key version the service does not know: its answer -1009, mapped. */
    unsigned char unknown[16] = {'V', '9'};
    CHECK_INT(Vlts_QyDecrypt(iv, 16, unknown, 16, (const unsigned char*)random, 32, enc, kPlainLen, out, &outLen),
              0x130B0014);
    /* A short IV is refused, and reported as a failure. */
    CHECK(Vlts_QyDecrypt(iv, 8, version, 16, (const unsigned char*)random, 32, enc, kPlainLen, out, &outLen) != 0);
  }
  CHECK(host_qy_stop());
  outLen = kPlainLen;
  /* A stopped component must refuse the same request that succeeded before. */
  CHECK(Vlts_QyDecrypt(iv, 16, version, 16, (const unsigned char*)random, 32, enc, kPlainLen, out, &outLen) != 0);
  CHECK(stopKeyService(&ks));
  /* FTW_DEPTH visits a directory after its contents, as remove needs it empty, and FTW_PHYS keeps
     the walk from following symbolic links out of root. */
  nftw(root, removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

int main(void) {
  static const struct {
    const char* name;
    void (*run)(void);
  } tests[] = {
      {"sm3", testSm3},
      {"hmac-sm3", testHmacSm3},
      {"sm3kdf", testSm3Kdf},
      {"pbkdf2", testPbkdf2},
      {"genrandom", testRandom},
      {"sm2 published examples", testSm2PublishedExamples},
      {"sm2 generated key", testSm2GeneratedKey},
      {"sm2 der", testSm2Der},
      {"sm2 two parties", testSm2TwoParty},
      {"encoders", testEncoders},
      {"crypto info", testCryptoInfo},
      {"qy decrypt", testQyDecrypt},
  };
  for (size_t t = 0; t < sizeof tests / sizeof tests[0]; ++t) {
    /* Comparing the count before and after a test gives it its own verdict, although the counter
       is shared by all of them. */
    const int before = g_failures;
    tests[t].run();
    printf("%-24s %s\n", tests[t].name, g_failures == before ? "ok" : "FAILED");
  }
  printf("%d check(s) failed\n", g_failures);
  /* The count itself is not returned: an exit status keeps 8 bits, so 256 failures would read as
     success. */
  return g_failures == 0 ? 0 : 1;
}
