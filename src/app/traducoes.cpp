/*
 * Loads Qt's Brazilian texts once and makes that locale the program's default, even when no
 * translation is found.
 */
#include "app/traducoes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavrino::app {

QString InstallQtTranslations() {
  const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
  QLocale::setDefault(brasil);
  // Set only after a successful load, so a later call returns the same file and a failed one is
  // tried again.
  static QTranslator* qt = nullptr;
  if (qt != nullptr) return qt->filePath();
  auto* traducao = new QTranslator(QCoreApplication::instance());
  const QStringList pastas = {
      QLibraryInfo::path(QLibraryInfo::TranslationsPath),
      QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
  // The first folder that has the file wins.
  for (const QString& pasta : pastas) {
    if (traducao->load(brasil, QStringLiteral("qtbase"), QStringLiteral("_"), pasta)) {
      QCoreApplication::installTranslator(traducao);
      qt = traducao;
      return qt->filePath();
    }
  }
  delete traducao;
  return {};
}

}  // namespace tavrino::app
