#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace tavrino::app {

// How the window shows a box it has made (an icon, a caption, a text and a single OK button):
// modal, returning when the box is closed. Events keep being serviced while it is open, and the
// window may change the box's text meanwhile.
using MessageBoxFn = std::function<void(QMessageBox& box)>;

void ShowMessageBox(QMessageBox& box);

// The text of the error box for an error's message: a "." is added when the message's last
// character comes after "." in character order.
QString ErrorBoxText(const QString& message);

// The program's title, the caption of the error box: the executable's file name without its
// folder and without anything from its first dot on, every letter after the first in lower case.
QString ProgramTitle(const QString& executablePath);

}  // namespace tavrino::app
