/*
 * Shows a box and prepares its texts.
 */
#include "app/message_box.h"

#include <QFileInfo>

namespace tavrino::app {

void ShowMessageBox(QMessageBox& box) {
  box.exec();
}

QString ErrorBoxText(const QString& message) {
  // "Falhou" gains a stop; "Falhou!" does not, as "!" sorts before ".".
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

QString ProgramTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  const qsizetype dot = name.indexOf(u'.');
  // "TAVRINO.exe" becomes "TAVRINO", then "Tavrino".
  if (dot >= 0) name.truncate(dot);
  return name.left(1) + name.mid(1).toLower();
}

}  // namespace tavrino::app
