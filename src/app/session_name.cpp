/*
 * Builds the path that the lock and the local socket are named after, one for each user and
 * display.
 */
#include <unistd.h>

#include <QDir>

#include "app/single_instance.h"

namespace tavrino::app {

QString SingleInstance::SessionName() {
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
  for (QChar& c : display) {
    // ":0" becomes "_0"; a slash in the display's name cannot add a folder.
    if (!c.isLetterOrNumber()) c = u'_';
  }
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString folder = !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("tavrino-%1-%2").arg(::getuid()).arg(display));
}

}  // namespace tavrino::app
