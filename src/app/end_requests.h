#pragma once

#include <QObject>

class QSocketNotifier;

namespace tavrino::app {

// Everything that asks the program to end at once: the end of the desktop session (the session
// manager's save request or its quit) and the termination signals SIGTERM, SIGHUP and SIGINT.
// Each becomes one requested() through the event loop. There is one such object at a time.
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
};

}  // namespace tavrino::app
