#pragma once
// The key-management client's transports: a minimal HTTP/1.1 GET over one TCP connection per
// request, and the sync channel's line-out, reply-in TCP exchange.
#include <cstddef>

// Longest reply body the client accepts (a key reply is a few hundred bytes).
#define KMS_MAX_BODY 65536
#define KMS_MAX_LINE 2047
#define KMS_MAX_HEADERS 64

struct kms_conn {
  int sock;
  unsigned int requestSent;
  char* headers;
  int status;
  int contentLength;
  char* dateLine;
  char* body;
  int timeoutSec;
};

int kms_conn_open(kms_conn* c, unsigned int requestSent, const char* addr, int port, int timeoutSec);
int kms_conn_get(kms_conn* c, const char* path, const char* query);
void kms_conn_close(kms_conn* c);
// Reads the reply of an exchange whose request went out already (status line, headers, body).
// Exposed for the reader's fuzz target: fd may be any readable descriptor.
int kms_read_reply(kms_conn* c);

int sync_connect(const char* addr, int port);
int sync_send_line(int sock, const void* data, int len);
int sync_recv(int sock, unsigned char* buf, int size);
// Waits up to timeoutMs for readable data on sock: 1 readable, 0 time-out, -1 error.
int sock_wait_readable(int sock, int timeoutMs);
void sock_close(int sock);
