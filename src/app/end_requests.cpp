#include "app/end_requests.h"

#include <QtGui/qguiapplication_platform.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace tavrino::app {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::chrono::milliseconds kGrace{1000};
constexpr char kStopWatching = 0;  // on the watch's pipe; any other byte is a signal's number

// The signal handler may only write to pipes: the event loop reads the first, the watch the second.
int signalPipe[2] = {-1, -1};
int watchPipe[2] = {-1, -1};

extern "C" void OnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
  written = ::write(watchPipe[1], &byte, 1);
  errno = saved;
}

// The display connection's socket, or -1 without one (another platform than X11).
int DisplaySocket() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr && x11->connection() != nullptr ? xcb_get_file_descriptor(x11->connection())
                                                        : -1;
}

bool OpenPipes() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  if (::pipe2(watchPipe, O_CLOEXEC | O_NONBLOCK) == 0) return true;
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
  return false;
}

[[noreturn]] void EndNow(int status) {
  static constexpr char kMessage[] =
      "tavrino: encerrado sem esperar mais: o pedido de encerramento não foi atendido em 1 s\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(status);
}

// Waits for an end request (a signal's number on the pipe, or the display's hang-up) and then,
// for the grace time, for the word that the event loop has ended.
void Watch(int pipe, int display) {
  // Signals are handled on the other threads; here they would only cut the wait short.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);

  using Clock = std::chrono::steady_clock;
  pollfd watched[2] = {{pipe, POLLIN, 0}, {display, POLLRDHUP, 0}};
  Clock::time_point deadline = Clock::time_point::max();
  int status = 0;
  const auto request = [&](int requestStatus) {
    if (deadline != Clock::time_point::max()) return;
    deadline = Clock::now() + kGrace;
    status = requestStatus;
  };
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = ::poll(watched, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && Clock::now() >= deadline) EndNow(status);
    if (ready < 0) return;
    if (watched[0].revents & POLLIN) {
      char bytes[16];
      const ssize_t count = ::read(pipe, bytes, sizeof bytes);
      for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == kStopWatching) return;
        request(128 + bytes[i]);
      }
    }
    if (watched[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      watched[1].fd = -1;  // seen once is enough
      request(1);
    }
  }
}

}  // namespace

EndRequests::EndRequests(QObject* parent) : QObject(parent) {
  if (OpenPipes()) {
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndRequests::ReadSignals);
    watch_ = std::thread(Watch, watchPipe[0], DisplaySocket());
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) sigaction(number, &action, nullptr);
  }

  // Qt turns the session manager's quit into closing every window, which the main window refuses;
  // it must end the program instead.
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { emit requested(); });
}

EndRequests::~EndRequests() {
  qApp->removeEventFilter(this);
  if (notifier_ == nullptr) return;
  for (const int number : kSignals) std::signal(number, SIG_DFL);
  const char stop = kStopWatching;
  while (::write(watchPipe[1], &stop, 1) < 0 && errno == EAGAIN) {
    std::this_thread::yield();  // the pipe is full of signals the watch has yet to read
  }
  watch_.join();
  delete notifier_;
  for (int* pipe : {signalPipe, watchPipe}) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    pipe[0] = pipe[1] = -1;
  }
}

bool EndRequests::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit) {
    emit requested();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void EndRequests::ReadSignals() {
  char bytes[16];
  while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
  }
  emit requested();
}

}  // namespace tavrino::app
