/*
 * Carries two kinds of TCP exchange over shared connect and send helpers: an HTTP GET whose reply
 * is parsed into the connection record, and a sync channel that sends a line and hands back raw
 * bytes. For HTTP, open resets the record and prepares the Host header, get sends the request once
 * and reads the reply, and close releases the texts and the socket. Sync descriptors belong to the
 * caller, who closes them.
 */
#include "GMCrypto/kms_transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GMCrypto/vqk_codec.h"

namespace {

// Connects to a numeric IPv4 or IPv6 address with send/receive time-outs; -1 on failure.
int connectNumeric(const char* addr, int port, int timeoutMs) {
  if (addr == nullptr || port <= 0 || port > 65535) return -1;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With these flags getaddrinfo only parses text, so a host name fails at once instead of waiting
  // for a resolver.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  addrinfo* res = nullptr;
  if (getaddrinfo(addr, service, &hints, &res) != 0 || res == nullptr) return -1;
  const int s = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    freeaddrinfo(res);
    return -1;
  }
  // 5500 ms becomes 5 s and 500000 microseconds. The options are set before connect because on
  // Linux the send time-out bounds connect too.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#ifdef SO_NOSIGPIPE
  setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  const int rc = connect(s, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  if (rc != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool sendAll(int s, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return; SIGPIPE would end the
    // process by default. A partial send goes round the loop with the rest.
    const ssize_t w = send(s, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// One reply line (carriage returns dropped, at most KMS_MAX_LINE bytes); -1 on error or EOF
// before any byte, else the line length. A longer line is returned in pieces.
int readLine(int s, char* line) {
  int n = 0;
  for (;;) {
    char c;
    // Read byte by byte so that nothing past the line feed is consumed: the body is received
    // straight from the socket afterwards.
    const ssize_t r = recv(s, &c, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return n > 0 ? n : -1;
    if (c == '\n') break;
    if (c == '\r') continue;
    line[n++] = c;
    if (n == KMS_MAX_LINE) break;
  }
  line[n] = '\0';
  return n;
}

char* dupText(const char* s, size_t n) {
  char* p = static_cast<char*>(malloc(n + 1));
  if (p) {
    memcpy(p, s, n);
    p[n] = '\0';
  }
  return p;
}

// The bracketed form of an IPv6 literal for the Host header.
std::string hostText(const char* addr, int port) {
  // "::1" with port 8080 gives "[::1]:8080"; port 80 is the HTTP default and is left out.
  std::string h = strchr(addr, ':') ? std::string("[") + addr + "]" : std::string(addr);
  if (port != 80) h += ":" + std::to_string(port);
  return h;
}

}  // namespace

int kms_conn_open(kms_conn* c, unsigned int requestSent, const char* addr, int port, int timeoutSec) {
  if (c == nullptr || addr == nullptr) return VQK_ERR_NULL;
  // Old contents are overwritten without being freed, so a record in use must be closed first.
  memset(c, 0, sizeof *c);
  // 0 is a valid descriptor, so -1 marks the missing socket; closing a record whose connect failed
  // then leaves descriptor 0 alone.
  c->sock = -1;
  c->requestSent = requestSent;
  c->timeoutSec = timeoutSec > 0 ? timeoutSec : 5;
  const int s = connectNumeric(addr, port, c->timeoutSec * 1000);
  if (s < 0) return VQK_ERR_CONNECT;
  c->sock = s;
  const std::string line = "Host: " + hostText(addr, port) + "\r\n";
  c->headers = dupText(line.data(), line.size());
  if (c->headers == nullptr) {
    kms_conn_close(c);
    return VQK_ERR_MALLOC;
  }
  return 0;
}

int kms_conn_get(kms_conn* c, const char* path, const char* query) {
  if (c == nullptr || path == nullptr || c->sock < 0) return VQK_ERR_NULL;
  if (!c->requestSent) {
    std::string req = "GET ";
    req += path;
    if (query && query[0]) {
      req += "?";
      req += query;
    }
    req += " HTTP/1.1\r\n";
    req += c->headers ? c->headers : "";
    req += "Connection: close\r\n\r\n";
    if (!sendAll(c->sock, req.data(), req.size())) return VQK_ERR_SEND;
    c->requestSent = 1;
  }
  return kms_read_reply(c);
}

int kms_read_reply(kms_conn* c) {
  char line[KMS_MAX_LINE + 1];
  if (readLine(c->sock, line) < 0) return VQK_ERR_READ;
  const char* sp = strchr(line, ' ');
  if (sp == nullptr) return VQK_ERR_REPLY;
  // "HTTP/1.1 200 OK" gives 200. With another status the headers and body stay unread.
  c->status = atoi(sp + 1);
  if (c->status != 200) return VQK_ERR_STATUS;
  c->contentLength = -1;
  for (int count = 0;; ++count) {
    const int n = readLine(c->sock, line);
    if (n < 0) return VQK_ERR_READ;
    if (n == 0) break;
    // The empty line is tested first, so 64 headers pass and the 65th is refused.
    if (count >= KMS_MAX_HEADERS) return VQK_ERR_REPLY;
    if (strncmp(line, "Date", 4) == 0) {
      free(c->dateLine);
      c->dateLine = dupText(line, (size_t)n);
      if (c->dateLine == nullptr) return VQK_ERR_MALLOC;
    } else if (strncmp(line, "Content-Length", 14) == 0) {
      const char* colon = strchr(line, ':');
      if (colon == nullptr) return VQK_ERR_REPLY;
      char* end = nullptr;
      errno = 0;
      const long v = strtol(colon + 1, &end, 10);
      while (end && (*end == ' ' || *end == '\t')) ++end;
      // A length that is not a plain number, negative or beyond what a key reply needs is refused.
      if (errno != 0 || end == colon + 1 || (end && *end) || v < 0 || v > KMS_MAX_BODY) return VQK_ERR_REPLY;
      c->contentLength = (int)v;
    }
  }
  // A missing length (still -1) and an empty body both end here, so a reply that gives no length
  // is not read to the end of the stream.
  if (c->contentLength <= 0) return VQK_ERR_READ;
  char* body = static_cast<char*>(malloc((size_t)c->contentLength + 1));
  if (body == nullptr) return VQK_ERR_MALLOC;
  int got = 0;
  while (got < c->contentLength) {
    const ssize_t r = recv(c->sock, body + got, (size_t)(c->contentLength - got), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      free(body);
      return VQK_ERR_READ;
    }
    got += (int)r;
  }
  body[got] = '\0';
  // The earlier body is released only when the new one is complete, so a failed read leaves it in
  // place.
  free(c->body);
  c->body = body;
  return 0;
}

void kms_conn_close(kms_conn* c) {
  if (c == nullptr) return;
  free(c->headers);
  free(c->dateLine);
  free(c->body);
  // Cleared pointers and a socket of -1 make a second close do nothing.
  c->headers = c->dateLine = c->body = nullptr;
  if (c->sock >= 0) close(c->sock);
  c->sock = -1;
}

int sync_connect(const char* addr, int port) { return connectNumeric(addr, port, 5000); }

// Data and line end go out from one buffer. Returns the bytes sent, so 5 bytes of data give 7; -1
// means bad arguments, -2 a failed send.
int sync_send_line(int sock, const void* data, int len) {
  if (data == nullptr || len < 0) return -1;
  std::string out(static_cast<const char*>(data), (size_t)len);
  out += "\r\n";
  if (!sendAll(sock, out.data(), out.size())) {
    printf("sendData error,fd = %d, errno = %d\n", sock, errno);
    return -2;
  }
  return len + 2;
}

// Returns the length of one recv, 0 when the peer closed, -1 on time-out and -2 on another error.
// No terminator is added, so the caller must go by the length.
int sync_recv(int sock, unsigned char* buf, int size) {
  if (buf == nullptr || size <= 0) return -2;
  for (int pass = 0; pass < 2; ++pass) {
    int timeouts = 0;
    ssize_t r;
    for (;;) {
      r = recv(sock, buf, (size_t)size, 0);
      if (r < 0 && errno == EINTR) continue;
      // One time-out is retried, so with the 5-second limit of sync_connect a silent server costs
      // about 10 seconds.
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++timeouts < 2) continue;
      break;
    }
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      printf("recvData timeout,fd = %d, errno = %d\n", sock, errno);
      return -1;
    }
    if (r < 0) {
      printf("recvData error,fd = %d, errno = %d\n", sock, errno);
      return -2;
    }
    if (r == 0) {
      printf("the server closed the socket\n");
      return 0;
    }
    if (pass == 0) {
      // A plain server notice is skipped once.
      cJSON* j = cJSON_ParseWithLength(reinterpret_cast<const char*>(buf), (size_t)r);
      const cJSON* m = j ? cJSON_GetObjectItemCaseSensitive(j, "method") : nullptr;
      // cJSON_IsString is false for null, so a reply that is not JSON or has no method is handed
      // on as it came.
      const bool notify = cJSON_IsString(m) && strcmp(m->valuestring, "serverNotify") == 0;
      cJSON_Delete(j);
      if (notify) {
        memset(buf, 0, (size_t)size);
        continue;
      }
    }
    return (int)r;
  }
  return -2;
}

int sock_wait_readable(int sock, int timeoutMs) {
  pollfd p{sock, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // A hang-up or socket error also makes poll return 1; the next recv then reports it.
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
  }
}

void sock_close(int sock) {
  if (sock >= 0) close(sock);
}
