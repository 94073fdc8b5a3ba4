#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace tavrino::app {

// One program per desktop session: the first start holds a lock and listens on a local socket;
// a later start finds the lock, asks the first one to show its window and ends. Only a running
// program that answers makes a start give way: when the lock or the socket cannot be had for any
// other reason, the start runs on, alone, and Failure() says why.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // name: what the lock and the socket are called; by default keyed by user and display.
  explicit SingleInstance(const QString& name = SessionName(), QObject* parent = nullptr);

  // False when another program of the session answered, which has been asked to show its window;
  // true when this one is to run.
  bool Claim();
  // Why this program could not make sure that it runs alone, or that a later start finds it;
  // empty when it could.
  const QString& Failure() const { return failure_; }

  // "tavrino-<uid>-<display>" in the user's runtime folder (the temporary one without it); on
  // Windows "tavrino-session-<id>" in the user's temporary folder. One file per platform.
  static QString SessionName();

 signals:
  void showRequested();

 private:
  bool AskToShow();

  QString path_;
  QLockFile lock_;
  QLocalServer server_;
  QString failure_;
};

}  // namespace tavrino::app
