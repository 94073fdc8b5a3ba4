// Tavrino: keeps the stock of every grid item of the store in step with its movements, once an
// hour and on request, from the tray; or once, from the command line.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/end_requests.h"
#include "app/frm_tavrino.h"
#include "app/single_instance.h"
#include "app/traducoes.h"
#include "cli/linha_de_comando.h"

int main(int argc, char* argv[]) {
  using namespace tavrino::app;

  // The command line's actions need no desktop: they run before anything of Qt exists.
  FormSetup setup;
  if (const auto status = tavrino::cli::Principal(argc, argv, setup.connection)) return *status;

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(AppIcon());
  // Qt's own buttons, dialogs and menus in Portuguese; without the translation they stay in
  // English, which is said once.
  if (InstallQtTranslations().isEmpty()) {
    std::fprintf(stderr,
                 "tavrino: a tradução do Qt para o português (qtbase_pt_BR.qm) não foi encontrada: "
                 "botões e diálogos do Qt ficam em inglês. Instale o pacote "
                 "qt6-translations-l10n (no Windows, reinstale o Tavrino)\n");
  }

  SingleInstance instance;
  if (!instance.Claim()) return 0;

  TfrmTavrino frmTavrino(std::move(setup));
  QObject::connect(&instance, &SingleInstance::showRequested, &frmTavrino,
                   &TfrmTavrino::TrayIcon1Click);
  EndRequests endRequests;
  QObject::connect(&endRequests, &EndRequests::requested, &frmTavrino, &TfrmTavrino::Terminate);

  // The window was left minimised, so the loop begins by minimising the program into the tray (on a
  // desktop without one, that shows the window).
  QTimer::singleShot(0, &frmTavrino, &TfrmTavrino::ApplicationEvents1Minimize);
  // Not set up yet, and the connection it would use does not work: the settings dialog opens.
  frmTavrino.CheckFirstStart();

  // The program runs on when it could not make sure that it is the session's only one; whoever
  // started it is told, on standard error and in a box that leaves the program working.
  std::optional<QMessageBox> failureBox;
  if (const QString& failure = instance.Failure(); !failure.isEmpty()) {
    std::fprintf(stderr, "tavrino: %s\n", qUtf8Printable(failure));
    failureBox.emplace(QMessageBox::Warning, ProgramTitle(QCoreApplication::applicationFilePath()),
                       failure, QMessageBox::Ok);
    failureBox->setModal(false);  // the window and its icon go on answering
    QTimer::singleShot(0, &*failureBox, &QWidget::show);
  }
  return QApplication::exec();
}
