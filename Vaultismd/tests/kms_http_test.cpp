// The HTTP GET client and the sync transport against canned loopback replies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GMCrypto/kms_transport.h"
#include "GMCrypto/vqk_codec.h"

namespace {

// Accepts one connection, keeps the request, answers with the given pieces (a pause between).
class CannedServer {
 public:
  // Port 0 lets the system choose a free port, which getsockname reads back. The socket is
  // listening before the thread starts, so a client may connect as soon as the constructor
  // returns. The lambda copies its arguments because they are gone by the time it uses them.
  explicit CannedServer(std::vector<std::string> pieces, int pauseMs = 0) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_fd, 1);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    m_thread = std::thread([this, pieces, pauseMs] {
      const int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      // The first line end is enough to stop reading, which lets the same server answer HTTP
      // requests and single-line messages.
      while (request.find("\r\n\r\n") == std::string::npos && request.find("\r\n") == std::string::npos) {
        const ssize_t r = recv(c, buf, sizeof buf, 0);
        if (r <= 0) break;
        request.append(buf, (size_t)r);
      }
      for (const std::string& p : pieces) {
        // MSG_NOSIGNAL keeps a client that has already hung up from killing the test process with
        // SIGPIPE.
        send(c, p.data(), p.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
      close(c);
    });
  }
  ~CannedServer() {
    // Wakes a thread still blocked in accept when no client ever came, since the join would
    // otherwise hang. The descriptor is closed after the join, so the thread never uses a closed
    // one.
    shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
  }
  int port = 0;
  // Filled by the server thread before it sends the first piece, so tests read it after a reply
  // has arrived.
  std::string request;

 private:
  int m_fd;
  std::thread m_thread;
};

// Returns the first error and leaves closing the connection to the caller.
int get(CannedServer& s, kms_conn& c, const char* query = "a=1") {
  int rc = kms_conn_open(&c, 0, "127.0.0.1", s.port, 2);
  if (rc == 0) rc = kms_conn_get(&c, "/2/gm/secrets", query);
  return rc;
}

TEST(KmsHttp, ReadsReplyAcrossReceivesAndSendsHostWithPort) {
  // The cuts fall inside both header names and inside the body, and the 20 ms pause makes them
  // likely to arrive in separate receives.
  CannedServer s({"HTTP/1.1 200 OK\r\nDa", "te: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Len", "gth: 5\r\n\r\nhel",
                  "lo"},
                 20);
  kms_conn c;
  ASSERT_EQ(get(s, c), 0);
  EXPECT_EQ(c.status, 200);
  EXPECT_STREQ(c.body, "hello");
  EXPECT_STREQ(c.dateLine, "Date: Sun, 06 Nov 1994 08:49:37 GMT");
  kms_conn_close(&c);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(s.request.rfind("GET /2/gm/secrets?a=1 HTTP/1.1\r\n", 0), 0u) << s.request;
  EXPECT_NE(s.request.find("Host: 127.0.0.1:" + std::to_string(s.port) + "\r\n"), std::string::npos);
}

// Separates the kinds of failure. A body that ends early, such as 5 of 10 promised bytes, is a
// read error, as is a missing or zero length. A length that is negative, too large or followed by
// other characters makes the reply itself bad.
TEST(KmsHttp, RefusesBadReplies) {
  struct Case {
    const char* reply;
    int rc;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", VQK_ERR_STATUS},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", VQK_ERR_READ},
      {"HTTP/1.1 200 OK\r\n\r\nbody", VQK_ERR_READ},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", VQK_ERR_READ},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nx", VQK_ERR_REPLY},
      {"HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\nx", VQK_ERR_REPLY},
      {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nx", VQK_ERR_REPLY},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4x\r\n\r\nxxxx", VQK_ERR_REPLY},
      {"NOSPACE\r\n\r\n", VQK_ERR_REPLY},
      {"", VQK_ERR_READ},
  };
  for (const Case& k : cases) {
    CannedServer s({k.reply});
    kms_conn c;
    EXPECT_EQ(get(s, c), k.rc) << k.reply;
    kms_conn_close(&c);
  }
}

TEST(KmsHttp, ManyHeaderLinesAreRefused) {
  std::string reply = "HTTP/1.1 200 OK\r\n";
  // Each line is 109 bytes, so the padding comes to 21800 bytes. The rest of the reply is valid,
  // which leaves the headers as the reason for refusal.
  for (int i = 0; i < 200; ++i) reply += "X-Pad: " + std::string(100, 'a') + "\r\n";
  reply += "Content-Length: 1\r\n\r\nx";
  CannedServer s({reply});
  kms_conn c;
  EXPECT_EQ(get(s, c), VQK_ERR_REPLY);
  kms_conn_close(&c);
}

TEST(KmsHttp, ConnectFailure) {
  kms_conn c;
  int port;
  {
    // Lives just long enough to obtain a port that nothing listens on once the block ends.
    CannedServer s({});
    port = s.port;
  }
  EXPECT_EQ(kms_conn_open(&c, 0, "127.0.0.1", port, 1), VQK_ERR_CONNECT);
  kms_conn_close(&c);
  EXPECT_EQ(kms_conn_open(&c, 0, "not-an-address", 8080, 1), VQK_ERR_CONNECT);
  kms_conn_close(&c);
}

TEST(KmsSyncTransport, LineOutAndNoticeSkipped) {
  // The notice and the answer go out as two pieces 50 ms apart, so the receiver has to drop the
  // first and keep waiting for the second.
  CannedServer s({"{\"method\":\"serverNotify\",\"name\":\"n\",\"params\":{}}", "{\"method\":\"x\"}"}, 50);
  const int fd = sync_connect("127.0.0.1", s.port);
  ASSERT_GE(fd, 0);
  // Three characters plus the carriage return and line feed it appends.
  EXPECT_EQ(sync_send_line(fd, "abc", 3), 5);
  unsigned char buf[256];
  const int n = sync_recv(fd, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), (size_t)n), "{\"method\":\"x\"}");
  // Zero reports that the server closed the connection after its last piece.
  EXPECT_EQ(sync_recv(fd, buf, sizeof buf), 0);
  sock_close(fd);
  EXPECT_EQ(s.request, "abc\r\n");
  EXPECT_EQ(sync_send_line(fd, nullptr, 3), -1);
}

}  // namespace
