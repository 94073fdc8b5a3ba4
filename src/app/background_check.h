#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <chrono>

#include "recalc/teste_conexao.h"
#include "store/connection.h"

namespace tavrino::app {

// The test of a connection on a thread of its own, so that the window and its dialogs go on
// answering while the server is slow or silent. It reports once: the diagnosis, or, when that has
// not come within the time-out, that the server did not answer (the thread then ends by itself,
// at the connection's own time-outs, and its result is dropped). Destroyed before it reports, it
// reports nothing.
class BackgroundCheck : public QObject {
  Q_OBJECT
 public:
  BackgroundCheck(store::ConnectionOptions options, std::chrono::seconds timeout,
                  QObject* parent = nullptr);
  ~BackgroundCheck() override;

 signals:
  void finished(const tavrino::recalc::Diagnostico& result);

 private:
  void Report(const recalc::Diagnostico& result);

  QFutureWatcher<recalc::Diagnostico> watcher_;
  QTimer deadline_;
  QString timeoutText_;
  bool reported_ = false;
};

}  // namespace tavrino::app
