#pragma once
// A TCP listener on 127.0.0.1 that runs a handler per connection on its own thread; stop() closes
// everything and joins.
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nbtestkms {

class ServerBase {
 public:
  using Handler = std::function<void(int fd)>;
  ~ServerBase() { stop(); }
  bool start(Handler h, int& port);
  void stop();

 private:
  void acceptLoop();
  Handler m_handler;
  int m_listen = -1;
  std::atomic<bool> m_running{false};
  std::thread m_accept;
  std::mutex m_mutex;
  std::set<int> m_fds;
  std::vector<std::thread> m_workers;
};

// Socket helpers of the servers.
bool sendAll(int fd, const std::string& data, bool dribble);
void sleepMs(int ms);

}  // namespace nbtestkms
