#include <gtest/gtest.h>

#include <QApplication>

#include "app/traducoes.h"

int main(int argc, char** argv) {
  // The window tests need no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's own texts in Portuguese, as the program has them.
  tavrino::app::InstallQtTranslations();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
