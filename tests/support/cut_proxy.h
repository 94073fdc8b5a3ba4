#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace tavrino::testing {

// A loopback port that passes connections on to a server, and cuts one at a chosen statement, as
// a network that fails would: once a client has sent the statement (the Nth time it goes by, on
// any connection), the proxy passes it on, waits for the server's answer and then closes both
// sides without passing the answer back. The server has carried the statement out; the client
// has lost its answer. From then on the proxy takes new connections but never answers them (a
// network that stays dead) until Pass(). Linux's.
class CutProxy {
 public:
  CutProxy(int serverPort, std::string statement, int occurrence);
  ~CutProxy();
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  int Port() const { return port_; }
  // Connections taken so far, before and after the cut.
  int Connections() const { return connections_.load(); }
  bool HasCut() const { return cut_.load(); }
  // New connections are passed on again.
  void Pass() { dead_ = false; }

 private:
  void Run();

  int serverPort_;
  std::string packet_;  // the statement as the client sends it: COM_QUERY and its text
  int occurrence_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> cut_{false};
  std::atomic<bool> dead_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavrino::testing
