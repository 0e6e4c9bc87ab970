// DER forms of SM2 public keys, signatures and ciphertexts. The decoders check every length
// against the bytes they were given and write the record only when the whole input is sound.
#include <cstring>

#include "GMCrypto/sm2.h"

namespace {
// Reads DER from a bounded buffer; every read checks what is left.
struct Reader {
  const unsigned char* p;
  int left;
  bool byte(unsigned char& b) {
    if (left < 1) return false;
    b = *p++;
    --left;
    return true;
  }
  // Short form, or the long forms 0x81 (>= 0x80) and 0x82 (>= 0x100): DER's minimal lengths.
  bool length(int& len) {
    unsigned char b;
    if (!byte(b)) return false;
    if (b < 0x80) {
      len = b;
    } else if (b == 0x81) {
      unsigned char l0;
      if (!byte(l0) || l0 < 0x80) return false;
      len = l0;
    } else if (b == 0x82) {
      unsigned char l0, l1;
      if (!byte(l0) || !byte(l1)) return false;
      len = l0 << 8 | l1;
      if (len < 0x100) return false;
    } else {
      return false;
    }
    return len <= left;
  }
};

int writeLength(unsigned char* out, int len) {
  if (len < 0x80) {
    out[0] = (unsigned char)len;
    return 1;
  }
  if (len < 0x100) {
    out[0] = 0x81;
    out[1] = (unsigned char)len;
    return 2;
  }
  out[0] = 0x82;
  out[1] = (unsigned char)(len >> 8);
  out[2] = (unsigned char)len;
  return 3;
}

// INTEGER content of a 32-byte value, all 32 bytes kept, 0x00 in front when the top bit is set.
int writeFullInteger(unsigned char* out, const unsigned char v[32]) {
  int n = 0;
  out[n++] = 0x02;
  if (v[0] & 0x80) {
    out[n++] = 0x21;
    out[n++] = 0x00;
  } else {
    out[n++] = 0x20;
  }
  memcpy(out + n, v, 32);
  return n + 32;
}

// Minimal INTEGER of a 32-byte value; zero is one 0x00 byte.
int writeMinimalInteger(unsigned char* out, const unsigned char v[32]) {
  int skip = 0;
  while (skip < 31 && v[skip] == 0) ++skip;
  int body = 32 - skip;
  int n = 0;
  out[n++] = 0x02;
  bool pad = (v[skip] & 0x80) != 0;
  out[n++] = (unsigned char)(body + (pad ? 1 : 0));
  if (pad) out[n++] = 0x00;
  memcpy(out + n, v + skip, (size_t)body);
  return n + body;
}

enum class IntRules { Signature, CipherX, CipherY };

// Reads INTEGER content into a 32-byte right-aligned value.
int readInteger(Reader& r, unsigned char value[32], IntRules rules) {
  unsigned char tag, b;
  if (!r.byte(tag)) return SM2_ERR_DER_LEN;
  if (tag != 0x02) return SM2_ERR_DER_TAG;
  if (!r.byte(b)) return SM2_ERR_DER_LEN;
  int len = b;
  if (len == 0 || len > 0x21 || len > r.left) return SM2_ERR_DER_LEN;
  const unsigned char* c = r.p;
  memset(value, 0, 32);
  if (len == 0x21) {
    if (c[0] != 0x00) return SM2_ERR_DER_TAG;
    if (rules != IntRules::Signature && !(c[1] & 0x80)) return SM2_ERR_DER_TAG;
    memcpy(value, c + 1, 32);
  } else if (len == 0x20) {
    if (rules == IntRules::CipherX && (c[0] & 0x80)) return SM2_ERR_DER_LEN;
    if (rules == IntRules::CipherY && (c[0] & 0x80)) return SM2_ERR_DER_TAG;
    memcpy(value, c, 32);
  } else {
    if (c[0] & 0x80) return SM2_ERR_DER_TAG;  // negative
    memcpy(value + 32 - len, c, (size_t)len);
  }
  r.p += len;
  r.left -= len;
  return 0;
}
}  // namespace

int EncodePublicKey(const ECCrefPublicKey* pub, unsigned char* out, int* len) {
  out[0] = 0x03;
  out[1] = 0x42;
  out[2] = 0x00;
  out[3] = 0x04;
  memcpy(out + 4, pub->x + 32, 32);
  memcpy(out + 36, pub->y + 32, 32);
  *len = 68;
  return 0;
}

int DecodePublicKey(ECCrefPublicKey* pub, const unsigned char* in, int len) {
  if (pub == nullptr || in == nullptr || len != 68 || in[1] != 0x42) return SM2_ERR_DER_LEN;
  if (in[0] != 0x03 || in[2] != 0x00 || in[3] != 0x04) return SM2_ERR_DER_TAG;
  memset(pub, 0, sizeof *pub);
  pub->bits = 256;
  memcpy(pub->x + 32, in + 4, 32);
  memcpy(pub->y + 32, in + 36, 32);
  return 0;
}

int EncodeECCSignature(const ECCSignature* sig, unsigned char* out, int* len) {
  unsigned char body[70];
  int n = writeFullInteger(body, sig->r + 32);
  n += writeFullInteger(body + n, sig->s + 32);
  out[0] = 0x30;
  out[1] = (unsigned char)n;
  memcpy(out + 2, body, (size_t)n);
  *len = n + 2;
  return 0;
}

int DecodeECCSignature(ECCSignature* sig, const unsigned char* in, int len) {
  if (sig == nullptr || in == nullptr || len < 2) return SM2_ERR_DER_LEN;
  if (in[0] != 0x30) return SM2_ERR_DER_TAG;
  if (in[1] >= 0x80 || in[1] + 2 != len) return SM2_ERR_DER_LEN;
  Reader r{in + 2, len - 2};
  ECCSignature out;
  memset(&out, 0, sizeof out);
  int rc = readInteger(r, out.r + 32, IntRules::Signature);
  if (rc == 0) rc = readInteger(r, out.s + 32, IntRules::Signature);
  if (rc == 0 && r.left != 0) rc = SM2_ERR_DER_LEN;
  if (rc != 0) return rc;
  *sig = out;
  return 0;
}

int EncodeECCCipher(const ECCCipher* cipher, unsigned char* out, int* len) {
  if (cipher->L > ECC_MAX_CIPHER_LEN) return SM2_ERR_DER_LEN;
  unsigned char body[256];
  int n = writeMinimalInteger(body, cipher->x + 32);
  n += writeMinimalInteger(body + n, cipher->y + 32);
  body[n++] = 0x04;
  body[n++] = 0x20;
  memcpy(body + n, cipher->M, 32);
  n += 32;
  body[n++] = 0x04;
  if (cipher->L == 0) {
    // Peers expect the empty cipher text as one zero byte.
    body[n++] = 0x01;
    body[n++] = 0x00;
  } else {
    n += writeLength(body + n, (int)cipher->L);
    memcpy(body + n, cipher->C, cipher->L);
    n += (int)cipher->L;
  }
  int h = 0;
  out[h++] = 0x30;
  h += writeLength(out + h, n);
  memcpy(out + h, body, (size_t)n);
  *len = h + n;
  return 0;
}

int DecodeECCCipher(ECCCipher* cipher, const unsigned char* in, int len) {
  if (cipher == nullptr || in == nullptr || len < 2) return SM2_ERR_DER_LEN;
  if (in[0] != 0x30) return SM2_ERR_DER_TAG;
  Reader r{in + 1, len - 1};
  int seqLen = 0;
  if (!r.length(seqLen) || seqLen != r.left) return SM2_ERR_DER_LEN;
  ECCCipher out;
  memset(&out, 0, sizeof out);
  int rc = readInteger(r, out.x + 32, IntRules::CipherX);
  if (rc == 0) rc = readInteger(r, out.y + 32, IntRules::CipherY);
  if (rc != 0) return rc;
  unsigned char tag = 0, b = 0;
  if (!r.byte(tag)) return SM2_ERR_DER_LEN;
  if (tag != 0x04) return SM2_ERR_DER_TAG;
  if (!r.byte(b)) return SM2_ERR_DER_LEN;
  if (b != 0x20 || r.left < 32) return SM2_ERR_DER_LEN;
  memcpy(out.M, r.p, 32);
  r.p += 32;
  r.left -= 32;
  if (!r.byte(tag)) return SM2_ERR_DER_LEN;
  if (tag != 0x04) return SM2_ERR_DER_TAG;
  int clen = 0;
  if (!r.length(clen) || clen > ECC_MAX_CIPHER_LEN || clen != r.left) return SM2_ERR_DER_LEN;
  memcpy(out.C, r.p, (size_t)clen);
  // One zero byte is how the empty cipher text is written.
  out.L = (clen == 1 && out.C[0] == 0) ? 0 : (unsigned int)clen;
  *cipher = out;
  return 0;
}
