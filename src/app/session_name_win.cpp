// Windows: one program per user and Windows session (a second sign-in of the same user, through
// Remote Desktop or a switched user, is a session of its own).
#include <windows.h>

#include <QDir>

#include "app/single_instance.h"

namespace tavrino::app {

// The lock in the user's own temporary folder; the local socket is a named pipe of the same name,
// which holds the folder's path and so the user's.
QString SingleInstance::SessionName() {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return QDir(QDir::tempPath()).filePath(QStringLiteral("tavrino-session-%1").arg(session));
}

}  // namespace tavrino::app
