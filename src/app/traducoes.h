#pragma once

#include <QString>

namespace tavrino::app {

// Qt's own texts (the buttons of a box, the file dialog, the context menu of a text field, a
// calendar's months and days) in Brazilian Portuguese, as the program's own are, whatever the
// desktop's language: Qt's translation qtbase_pt_BR.qm, from Qt's translations folder (on Debian
// the package qt6-translations-l10n) or from the folder "translations" beside the program (the
// Windows zip and installer). The desktop's regional settings still shape the clock and the
// numbers (QLocale::system()). Returns the file loaded, empty when none was found.
QString InstallQtTranslations();

}  // namespace tavrino::app
