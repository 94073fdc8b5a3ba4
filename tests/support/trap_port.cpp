/*
 * Opens loopback listeners on ports picked by the system. TrapPort runs a thread that accepts,
 * counts and closes connections, while SilentPort only listens and never accepts. The count and
 * the stop flag are atomic because the thread shares them with the owner.
 */
#include "trap_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tavrino::testing {

namespace {

// A socket listening on a free loopback port; the port goes into port.
int Listen(int& port, const char* what) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  // The port stays zero, so bind picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved before close, which may change errno.
    const std::string reason = std::strerror(errno);
    ::close(listener);
    throw std::runtime_error(std::string(what) + ": " + reason);
  }
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace

TrapPort::TrapPort() {
  socket_ = Listen(port_, "trap port");
  thread_ = std::thread(&TrapPort::Accept, this);
}

SilentPort::SilentPort() {
  socket_ = Listen(port_, "silent port");
}

SilentPort::~SilentPort() {
  ::close(socket_);
}

TrapPort::~TrapPort() {
  // The thread must be joined before the socket closes, because it still polls that descriptor.
  stop_ = true;
  thread_.join();
  ::close(socket_);
}

void TrapPort::Accept() {
  while (!stop_) {
    pollfd ready{socket_, POLLIN, 0};
    // The 50 ms limit bounds how long the destructor waits for stop_ to be noticed.
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    ::close(client);
  }
}

}  // namespace tavrino::testing
