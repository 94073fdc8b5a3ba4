#include "app/single_instance.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace tavrino::app {

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), path_(name), lock_(name + QStringLiteral(".lock")) {
  // The lock lives as long as the program; only a dead holder makes it stale.
  lock_.setStaleLockTime(0);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      socket->disconnectFromServer();
      socket->deleteLater();
      emit showRequested();
    }
  });
}

QString SingleInstance::SessionName() {
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
  for (QChar& c : display) {
    if (!c.isLetterOrNumber()) c = u'_';
  }
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString folder = !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("tavrino-%1-%2").arg(::getuid()).arg(display));
}

bool SingleInstance::Claim() {
  if (!lock_.tryLock(0)) {
    AskToShow();
    return false;
  }
  QLocalServer::removeServer(path_);
  server_.listen(path_);
  return true;
}

// The first program may still be starting: try for a few seconds.
void SingleInstance::AskToShow() {
  const QDeadlineTimer deadline(5000);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (socket.waitForConnected(500)) {
      socket.disconnectFromServer();
      return;
    }
    QThread::msleep(100);
  }
}

}  // namespace tavrino::app
