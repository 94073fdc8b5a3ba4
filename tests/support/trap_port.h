#pragma once

#include <atomic>
#include <thread>

namespace tavrino::testing {

// A loopback port that stands in for a store the tests must never reach: it accepts every
// connection, counts it and closes it at once (a client then fails quickly at its handshake).
class TrapPort {
 public:
  TrapPort();
  ~TrapPort();
  TrapPort(const TrapPort&) = delete;
  TrapPort& operator=(const TrapPort&) = delete;

  int Port() const { return port_; }
  // Connections accepted so far.
  int Connections() const { return connections_.load(); }

 private:
  void Accept();

  int socket_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A loopback port where a server seems to be but never speaks: the connection is taken (the
// system completes it) and then nothing, as with a server that hangs.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace tavrino::testing
