/*
 * Listens on a loopback port picked by the kernel and has one accept thread start a worker thread
 * per connection. The open descriptors and the workers are shared under m_mutex, and a worker
 * closes its descriptor as it takes it out of the set, so the handler must leave fd open. Stopping
 * ends the accept thread first, then wakes the handlers and joins them.
 */
#include "ServerBase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace nbtestkms {

bool ServerBase::start(Handler h, int& port) {
  m_handler = std::move(h);
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) return false;
  const int one = 1;
  setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 16) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(m_listen);
    m_listen = -1;
    return false;
  }
  port = ntohs(a.sin_port);
  m_running = true;
  m_accept = std::thread(&ServerBase::acceptLoop, this);
  return true;
}

void ServerBase::acceptLoop() {
  while (m_running) {
    pollfd p{m_listen, POLLIN, 0};
    // The 50 ms limit lets the loop notice a cleared m_running when no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::lock_guard<std::mutex> l(m_mutex);
    m_fds.insert(fd);
    m_workers.emplace_back([this, fd] {
      m_handler(fd);
      std::lock_guard<std::mutex> g(m_mutex);
      if (m_fds.erase(fd)) close(fd);
    });
  }
}

void ServerBase::stop() {
  if (!m_running.exchange(false)) return;
  if (m_accept.joinable()) m_accept.join();
  // Joined outside the lock, because a finishing worker needs m_mutex to remove its descriptor;
  // holding it here would deadlock.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> l(m_mutex);
    for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
    workers.swap(m_workers);
  }
  for (auto& t : workers) t.join();
  std::lock_guard<std::mutex> l(m_mutex);
  for (int fd : m_fds) close(fd);
  m_fds.clear();
  close(m_listen);
  m_listen = -1;
}

bool sendAll(int fd, const std::string& data, bool dribble) {
  size_t off = 0;
  while (off < data.size()) {
    size_t n = data.size() - off;
    // With dribble, 20 bytes go out as 7, 7 and 6, so the peer has to cope with split reads.
    if (dribble && n > 7) n = 7;
    const ssize_t w = send(fd, data.data() + off, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    off += (size_t)w;
    if (dribble) sleepMs(2);
  }
  return true;
}

void sleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace nbtestkms
