#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace tavrino::app {

// One program per desktop session: the first start holds a lock and listens on a local socket;
// a later start finds the lock, asks the first one to show its window and ends.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // name: what the lock and the socket are called; by default keyed by user and display.
  explicit SingleInstance(const QString& name = SessionName(), QObject* parent = nullptr);

  // True when this is the session's only program (it now answers later starts); false when
  // another one runs, which has been asked to show its window.
  bool Claim();

  // "tavrino-<uid>-<display>" in the user's runtime folder (the temporary one without it).
  static QString SessionName();

 signals:
  void showRequested();

 private:
  void AskToShow();

  QString path_;
  QLockFile lock_;
  QLocalServer server_;
};

}  // namespace tavrino::app
