/*
 * Serves one fixed HTML page over HTTP on the loopback address. The socket calls that can fail run
 * in start, before the object exists, so a constructed server already has its descriptors and a
 * thread waiting for connections. That thread answers clients one after another and closes each
 * connection after its response. For shutdown the destructor writes to a pipe that both waits
 * poll, then joins the thread.
 */
#include "WebPortServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Strevo {
namespace sim {
namespace {

constexpr int kBacklog = 8;
// Applies to each wait for more bytes, not to the request as a whole.
constexpr int kReadTimeoutMs = 2000;
// Checked before each read, so a request can end up to 1023 bytes above it.
constexpr size_t kMaxRequestBytes = 8192;

// Works byte by byte; UTF-8 sequences pass unchanged because their bytes are never ASCII.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Content-Length counts the body even when it is left out, since a HEAD answer describes what GET
// would send.
std::string response(const char* status, const std::string& body, bool withBody) {
  std::string head = std::string("HTTP/1.1 ") + status +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n";
  return withBody ? head + body : head;
}

void sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a connection closed by the client into an error return; otherwise SIGPIPE
    // would by default end the process. A partial send continues from the new offset.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string devicePage(const std::string& deviceId, int webPort, const std::vector<std::string>& channelNames) {
  std::string id = escapeHtml(deviceId);
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + id +
                     " web configuration</title></head>\n<body><h1>" + id + "</h1>\n<p>Device web port " +
                     std::to_string(webPort) + "</p>\n<ul>\n";
  for (const auto& name : channelNames) page += "<li>" + escapeHtml(name) + "</li>\n";
  page += "</ul>\n</body></html>\n";
  return page;
}

std::unique_ptr<WebPortServer> WebPortServer::start(std::string page) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads the chosen port back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int pipeFds[2];
  // The pipe is made last, so whichever call fails, the socket is the only descriptor to close.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<WebPortServer>(
      new WebPortServer(fd, ntohs(addr.sin_port), pipeFds[0], pipeFds[1], std::move(page)));
}

WebPortServer::WebPortServer(int listener, int port, int wakeRead, int wakeWrite, std::string page)
    : m_listener(listener), m_port(port), m_wakeRead(wakeRead), m_wakeWrite(wakeWrite), m_page(std::move(page)) {
  // Started in the body, once the descriptors and page that run uses are set.
  m_thread = std::thread([this] { run(); });
}

WebPortServer::~WebPortServer() {
  char stop = 1;
  (void)!::write(m_wakeWrite, &stop, 1);
  // The thread must be gone before the descriptors close, or it could poll a number that has been
  // reused.
  m_thread.join();
  ::close(m_listener);
  ::close(m_wakeRead);
  ::close(m_wakeWrite);
}

void WebPortServer::run() {
  for (;;) {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The stop byte is never read, so the pipe stays readable: when answer returns because of it,
    // this check ends the loop too.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

// One request per connection: the page for GET (head only for HEAD), 405 otherwise.
void WebPortServer::answer(int client) {
  std::string request;
  char buffer[1024];
  // The blank line ending the headers may be split across reads, so the search covers everything
  // received so far.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
    pollfd fds[2] = {{client, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    // A silent client or a shutdown ends the exchange without a response.
    if (::poll(fds, 2, kReadTimeoutMs) <= 0 || fds[1].revents) return;
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // Reached without the blank line only when the size limit stopped the loop.
  if (request.find("\r\n\r\n") == std::string::npos) {
    sendAll(client, response("400 Bad Request", "<html><body>Bad request</body></html>\n", true));
  } else if (request.compare(0, 4, "GET ") == 0) {
    // The path isn't looked at: each GET receives the same page.
    sendAll(client, response("200 OK", m_page, true));
  } else if (request.compare(0, 5, "HEAD ") == 0) {
    sendAll(client, response("200 OK", m_page, false));
  } else {
    sendAll(client, response("405 Method Not Allowed", "<html><body>Method not allowed</body></html>\n", true));
  }
}

}  // namespace sim
}  // namespace Strevo
