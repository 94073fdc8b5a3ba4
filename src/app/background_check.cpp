#include "app/background_check.h"

#include <QPromise>
#include <QThread>
#include <exception>

#include "store/option_files.h"

namespace tavrino::app {

BackgroundCheck::BackgroundCheck(store::ConnectionOptions options, std::chrono::seconds timeout,
                                 QObject* parent)
    : QObject(parent) {
  QString where;
  try {
    const store::ConnectionSettings settings =
        options.settings ? *options.settings : store::ReadConnectionSettings(options);
    where = QStringLiteral(" %1, porta %2,")
                .arg(QString::fromStdString(settings.host), QString::number(settings.port));
  } catch (const std::exception&) {
  }
  timeoutText_ = QStringLiteral("O servidor%1 não respondeu em %2 segundos.")
                     .arg(where, QString::number(timeout.count()));
  // The connection gives up by itself soon after the window has stopped waiting for it (and not
  // before: a silent server is told as such).
  options.timeoutSeconds = static_cast<unsigned>(timeout.count()) + 2;

  connect(&watcher_, &QFutureWatcher<recalc::Diagnostico>::finished, this,
          [this] { Report(watcher_.result()); });
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    recalc::Diagnostico late;
    late.linhas.push_back(timeoutText_.toStdString());
    Report(late);
  });
  deadline_.start(timeout);
  // A thread of its own (Qt's core module: the program's Qt for Windows leaves out the concurrent
  // one). It ends by itself at the connection's time-outs; the program may end before it.
  QPromise<recalc::Diagnostico> promise;
  watcher_.setFuture(promise.future());
  QThread* thread = QThread::create([promise = std::move(promise), options]() mutable {
    promise.start();
    try {
      promise.addResult(recalc::TestaConexao(options));
    } catch (...) {
      promise.setException(std::current_exception());
    }
    promise.finish();
  });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

BackgroundCheck::~BackgroundCheck() {
  watcher_.disconnect(this);
}

void BackgroundCheck::Report(const recalc::Diagnostico& result) {
  if (reported_) return;
  reported_ = true;
  deadline_.stop();
  emit finished(result);
}

}  // namespace tavrino::app
