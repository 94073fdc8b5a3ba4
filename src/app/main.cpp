// Tavrino: keeps the stock of every grid item of the store in step with its movements, once an
// hour and on request, from the tray.

#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "app/end_requests.h"
#include "app/frm_tavrino.h"
#include "app/single_instance.h"

int main(int argc, char* argv[]) {
  using namespace tavrino::app;

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(AppIcon());

  SingleInstance instance;
  if (!instance.Claim()) return 0;

  // TAVRINO_DEFAULTS_FILE names the one option file to read, in place of the standard ones.
  FormSetup setup;
  if (const char* file = std::getenv("TAVRINO_DEFAULTS_FILE"); file != nullptr && *file != '\0') {
    setup.connection.optionFile = file;
  }
  TfrmTavrino frmTavrino(std::move(setup));
  QObject::connect(&instance, &SingleInstance::showRequested, &frmTavrino,
                   &TfrmTavrino::TrayIcon1Click);
  EndRequests endRequests;
  QObject::connect(&endRequests, &EndRequests::requested, &frmTavrino, &TfrmTavrino::Terminate);

  // The window was left minimised, so the loop begins by minimising the program into the tray (on a
  // desktop without one, that shows the window).
  QTimer::singleShot(0, &frmTavrino, &TfrmTavrino::ApplicationEvents1Minimize);
  return QApplication::exec();
}
