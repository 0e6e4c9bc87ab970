// The HTTP reply reader over any bytes a server may send: it ends, bounded, with a code.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "GMCrypto/kms_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // The whole input is written before anything reads it, so it has to fit into the socket buffers;
  // otherwise the write below would block for good.
  if (size > 60000) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  size_t off = 0;
  while (off < size) {
    const ssize_t w = write(sv[0], data + off, size - off);
    if (w <= 0) break;
    off += (size_t)w;
  }
  // Closing the sending end lets the reader see the end of the stream after the last byte instead
  // of waiting for more.
  close(sv[0]);
  kms_conn c;
  memset(&c, 0, sizeof c);
  c.sock = sv[1];
  c.requestSent = 1;
  const int rc = kms_read_reply(&c);
  if (rc == 0) {
    if (c.body == nullptr || c.contentLength <= 0 || c.contentLength > KMS_MAX_BODY) __builtin_trap();
    if (strlen(c.body) > (size_t)c.contentLength) __builtin_trap();
  }
  kms_conn_close(&c);
  return 0;
}
