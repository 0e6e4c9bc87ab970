#pragma once
// The local end of a device's web port mapped through P2P: a small HTTP server on 127.0.0.1 that
// serves the simulated device's own web page. One thread per mapped device.
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Strevo {
namespace sim {

class WebPortServer {
 public:
  // Listens on a free port of 127.0.0.1; null when no socket can be had.
  static std::unique_ptr<WebPortServer> start(std::string page);
  ~WebPortServer();
  WebPortServer(const WebPortServer&) = delete;
  WebPortServer& operator=(const WebPortServer&) = delete;

  int port() const { return m_port; }

 private:
  WebPortServer(int listener, int port, int wakeRead, int wakeWrite, std::string page);
  void run();
  void answer(int client);

  int m_listener;
  int m_port;
  int m_wakeRead;
  int m_wakeWrite;
  std::string m_page;
  std::thread m_thread;
};

// The device's page: its identifier, web port and channels, escaped for HTML.
std::string devicePage(const std::string& deviceId, int webPort, const std::vector<std::string>& channelNames);

}  // namespace sim
}  // namespace Strevo
