/*
 * Decides at start whether this program runs or gives way to one already open in the session.
 * Claim tries the lock first: its holder listens on the socket, and a later start connects to it,
 * which by itself is the request to show the window. No data is sent over the connection.
 */
#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

namespace tavrino::app {

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), path_(name), lock_(name + QStringLiteral(".lock")) {
  // The lock lives as long as the program; only a dead holder makes it stale.
  lock_.setStaleLockTime(0);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      socket->disconnectFromServer();
      socket->deleteLater();
      emit showRequested();
    }
  });
}

bool SingleInstance::Claim() {
  if (lock_.tryLock(0)) {
    // Done only with the lock held: a socket file left by a crashed program would make listen
    // fail, while a running holder's must stay.
    QLocalServer::removeServer(path_);
    if (!server_.listen(path_)) {
      failure_ = QStringLiteral(
                     "O canal %1 não pôde ser aberto (%2): outro Tavrino aberto nesta sessão não "
                     "encontrará este e ficará aberto também.")
                     .arg(path_, server_.errorString());
    }
    return true;
  }
  if (lock_.error() == QLockFile::LockFailedError) {
    if (AskToShow()) return false;
    failure_ = QStringLiteral(
                   "Outro Tavrino desta sessão tem o bloqueio %1 mas não respondeu em 5 s: este "
                   "fica aberto também.")
                   .arg(lock_.fileName());
    return true;
  }
  failure_ = QStringLiteral(
                 "Não foi possível ver se outro Tavrino está aberto nesta sessão: o bloqueio %1 "
                 "não pôde ser criado (%2). Este fica aberto; outro que se abrir também ficará.")
                 .arg(lock_.fileName(), lock_.error() == QLockFile::PermissionError
                                            ? QStringLiteral("sem permissão na pasta")
                                            : QStringLiteral("erro desconhecido"));
  return true;
}

// The first program may still be starting: try for a few seconds.
bool SingleInstance::AskToShow() {
  const QDeadlineTimer deadline(5000);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    // Being connected is enough, even before the holder's event loop has taken the connection.
    if (socket.waitForConnected(500)) {
      socket.disconnectFromServer();
      return true;
    }
    QThread::msleep(100);
  }
  return false;
}

}  // namespace tavrino::app
