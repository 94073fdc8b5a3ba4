#include "app/end_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace tavrino::app {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal handler may only write to a pipe; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

EndRequests::EndRequests(QObject* parent) : QObject(parent) {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndRequests::ReadSignals);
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
  delete notifier_;
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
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
