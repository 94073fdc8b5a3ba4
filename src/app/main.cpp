// Tavrino: keeps the stock of every grid item of the store in step with its movements, once an
// hour and on request, from the tray; or once, from the command line.

#include <QApplication>
#include <QTimer>

#include "app/end_requests.h"
#include "app/frm_tavrino.h"
#include "app/single_instance.h"
#include "cli/linha_de_comando.h"

int main(int argc, char* argv[]) {
  using namespace tavrino::app;

  // The command line's actions need no desktop: they run before anything of Qt exists.
  FormSetup setup;
  if (const auto status = tavrino::cli::Principal(argc, argv, setup.connection)) return *status;

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(AppIcon());

  SingleInstance instance;
  if (!instance.Claim()) return 0;

  TfrmTavrino frmTavrino(std::move(setup));
  QObject::connect(&instance, &SingleInstance::showRequested, &frmTavrino,
                   &TfrmTavrino::TrayIcon1Click);
  EndRequests endRequests;
  QObject::connect(&endRequests, &EndRequests::requested, &frmTavrino, &TfrmTavrino::Terminate);

  // The window was left minimised, so the loop begins by minimising the program into the tray.
  QTimer::singleShot(0, &frmTavrino, &TfrmTavrino::ApplicationEvents1Minimize);
  return QApplication::exec();
}
