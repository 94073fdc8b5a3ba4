/*
 * Relays traffic between loopback clients and a MySQL-protocol server from one thread, which polls
 * the listener and both sockets of each pair. Server bytes go back as they arrive, while client
 * bytes are gathered into whole packets so that a statement can be recognised. At the chosen
 * occurrence the loop drops the pair and leaves later clients unanswered until Pass(). The flags
 * and the connection count are atomic because the test's thread uses them while the loop runs.
 */
#include "cut_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tavrino::testing {

namespace {

// The port in the address stays 0, so the system picks a free one, and getsockname() tells which.
int Listen(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("cut proxy: ") + std::strerror(errno));
  }
  port = ntohs(address.sin_port);
  return listener;
}

int Connect(int port) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("cut proxy: ") + std::strerror(errno));
  }
  return server;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error return; without it SIGPIPE would end the test process.
bool SendAll(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// A client and its server, and what the client has sent of a packet not yet whole.
struct Pair {
  int client = -1;
  int server = -1;
  std::vector<char> pending;
  bool open() const { return client >= 0; }
  // Setting both to -1 makes a second Close() harmless and marks the pair for removal through
  // open().
  void Close() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
    client = server = -1;
  }
};

}  // namespace

CutProxy::CutProxy(int serverPort, std::string statement, int occurrence)
    : serverPort_(serverPort), packet_("\x03" + statement), occurrence_(occurrence) {
  // Listening starts before the thread, so Port() is valid and clients can connect as soon as the
  // constructor returns.
  listener_ = Listen(port_);
  thread_ = std::thread(&CutProxy::Run, this);
}

CutProxy::~CutProxy() {
  stop_ = true;
  // Run() still polls the listener until it sees stop_, so the join must come before the close.
  // The 50 ms timeout of its poll lets an idle loop notice.
  thread_.join();
  ::close(listener_);
}

void CutProxy::Run() {
  std::vector<Pair> pairs;
  std::vector<int> silent;  // connections taken while the network is dead
  int seen = 0;
  char buffer[65536];
  while (!stop_) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    for (const Pair& pair : pairs) {
      fds.push_back({pair.client, POLLIN, 0});
      fds.push_back({pair.server, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    // A pair accepted in this round has no entries in fds yet, so the loop below stops at the old
    // count. Pair i has its entries at 1 + 2i and 2 + 2i: pair 1 uses 3 and 4.
    const std::size_t polled = pairs.size();
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        ++connections_;
        if (dead_) {
          // Kept open and unread, so that the client waits for an answer instead of seeing a
          // closed connection.
          silent.push_back(client);
        } else {
          pairs.push_back({client, Connect(serverPort_), {}});
        }
      }
    }
    for (std::size_t i = 0; i < polled; ++i) {
      Pair& pair = pairs[i];
      const short fromClient = fds[1 + 2 * i].revents;
      const short fromServer = fds[2 + 2 * i].revents;
      if (fromServer & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(pair.server, buffer, sizeof buffer, 0);
        if (got <= 0 || !SendAll(pair.client, buffer, static_cast<std::size_t>(got))) {
          pair.Close();
          continue;
        }
      }
      if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(pair.client, buffer, sizeof buffer, 0);
        if (got <= 0) {
          pair.Close();
          continue;
        }
        // Whole packets (3 bytes of length, 1 of sequence, the payload) go on one at a time.
        pair.pending.insert(pair.pending.end(), buffer, buffer + got);
        std::size_t at = 0;
        while (pair.pending.size() - at >= 4) {
          const auto* head = reinterpret_cast<const unsigned char*>(pair.pending.data() + at);
          // The length is little-endian and leaves out the 4 header bytes: 09 00 00 means 9 bytes
          // of payload, 13 in all.
          const std::size_t length = head[0] | head[1] << 8 | head[2] << 16;
          if (pair.pending.size() - at < 4 + length) break;
          const char* payload = pair.pending.data() + at + 4;
          SendAll(pair.server, pair.pending.data() + at, 4 + length);
          at += 4 + length;
          // The whole payload must match, and seen counts over all pairs. The packet has already
          // gone to the server by now.
          if (!cut_ && std::string(payload, length) == packet_ && ++seen == occurrence_) {
            // The server carries it out and answers; the answer goes nowhere.
            pollfd answer{pair.server, POLLIN, 0};
            ::poll(&answer, 1, 10'000);
            // dead_ is set before cut_: a test that sees HasCut() and then calls Pass() cannot
            // have its change overwritten here.
            dead_ = true;
            cut_ = true;
            pair.Close();
            break;
          }
        }
        if (pair.open()) pair.pending.erase(pair.pending.begin(), pair.pending.begin() + at);
      }
    }
    // Closed pairs are removed only after the loop, since removing one earlier would shift the
    // others away from their fds entries.
    std::erase_if(pairs, [](const Pair& pair) { return !pair.open(); });
  }
  for (Pair& pair : pairs) pair.Close();
  for (const int client : silent) ::close(client);
}

}  // namespace tavrino::testing
