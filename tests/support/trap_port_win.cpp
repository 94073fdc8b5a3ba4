// Windows: the trap port over Winsock.
#include <winsock2.h>

#include <stdexcept>
#include <string>

#include "trap_port.h"

namespace tavrino::testing {

namespace {

// The class keeps its socket as an int, so it is converted back for each Winsock call.
SOCKET Socket(int handle) {
  return static_cast<SOCKET>(handle);
}

// A socket listening on a free loopback port; the port goes into port. Winsock is started for
// each listener and cleaned up with it.
int Listen(int& port, const char* what) {
  // Winsock counts its startups, so each listener's WSAStartup is paired with the WSACleanup in
  // its owner's destructor.
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    throw std::runtime_error(std::string(what) + ": WSAStartup");
  }
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) {
    throw std::runtime_error(std::string(what) + ": socket " + std::to_string(::WSAGetLastError()));
  }
  // The port stays zero, which makes bind choose a free one; getsockname then reports which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved before closesocket, which may replace the last error.
    const int reason = ::WSAGetLastError();
    ::closesocket(listener);
    throw std::runtime_error(std::string(what) + ": " + std::to_string(reason));
  }
  port = ntohs(address.sin_port);
  return static_cast<int>(listener);
}

}  // namespace

TrapPort::TrapPort() {
  socket_ = Listen(port_, "trap port");
  // Started last, since Accept uses socket_ at once.
  thread_ = std::thread(&TrapPort::Accept, this);
}

SilentPort::SilentPort() {
  socket_ = Listen(port_, "silent port");
}

SilentPort::~SilentPort() {
  ::closesocket(Socket(socket_));
  ::WSACleanup();
}

TrapPort::~TrapPort() {
  // The thread is stopped and joined before the socket closes and Winsock is released, as it uses
  // both.
  stop_ = true;
  thread_.join();
  ::closesocket(Socket(socket_));
  ::WSACleanup();
}

void TrapPort::Accept() {
  while (!stop_) {
    // select overwrites the set, so it is rebuilt on each round.
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(Socket(socket_), &ready);
    // Waits at most 50 ms, so stop_ is checked again even when nobody connects.
    timeval wait{0, 50'000};
    if (::select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
    const SOCKET client = ::accept(Socket(socket_), nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    ++connections_;
    ::closesocket(client);
  }
}

}  // namespace tavrino::testing
