#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace tavrino::app {

// How the window asks the user: a modal box with an icon and a single OK button. Events keep
// being serviced while it is open.
using MessageBoxFn = std::function<void(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& caption, const QString& text)>;

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                    const QString& text);

// The text of the error box for an error's message: a "." is added when the message's last
// character comes after "." in character order.
QString ErrorBoxText(const QString& message);

// The program's title, the caption of the error box: the executable's file name without its
// folder and without anything from its first dot on, every letter after the first in lower case.
QString ProgramTitle(const QString& executablePath);

}  // namespace tavrino::app
