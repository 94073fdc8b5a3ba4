#pragma once

#include <QObject>
#include <thread>

class QSocketNotifier;

namespace tavrino::app {

// Everything that asks the program to end at once: the end of the desktop session (the session
// manager's save request or its quit, or the display going away) and the termination signals
// SIGTERM, SIGHUP and SIGINT. Each becomes one requested() through the event loop. There is one
// such object at a time.
//
// The event loop can be held for minutes: a statement waits for a server that stopped answering
// until the connection's read time-out. So a thread of its own also sees the signals and the
// display, and ends the process when it has not ended by itself one second after the request
// (status 128 + the signal's number; 1 when the display went). Nothing is lost by that: every
// statement takes effect by itself, and the server rolls back whatever an ended connection left
// open. That watch ends with this object, once the event loop has ended.
class EndRequests : public QObject {
  Q_OBJECT
 public:
  explicit EndRequests(QObject* parent = nullptr);
  ~EndRequests() override;

 signals:
  void requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReadSignals();

  QSocketNotifier* notifier_ = nullptr;
  std::thread watch_;
};

}  // namespace tavrino::app
