#pragma once

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/frm_configuracoes.h"
#include "app/frm_extrato.h"
#include "app/frm_historico.h"
#include "app/gauge.h"
#include "app/message_box.h"
#include "app/regional.h"
#include "historico/historico.h"
#include "recalc/recalculo.h"
#include "store/connection.h"
#include "store/date_time.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace tavrino::app {

class BackgroundCheck;

// The application's icon, built into the program.
QIcon AppIcon();

// What the window takes from its surroundings: where the store is, the clock, the message box and
// whether the desktop has a notification area.
struct FormSetup {
  store::ConnectionOptions connection;
  std::function<store::DateTime()> now = Now;
  MessageBoxFn messageBox = ShowMessageBox;
  std::function<bool()> trayAvailable = QSystemTrayIcon::isSystemTrayAvailable;
  // Where the history of runs is kept; none: where the option group says.
  std::optional<historico::Lugar> historico;
};

// The program's one window: the "Recalcular" button, the clock and the progress gauge of a run,
// with the tray icon that shows it. It cannot be closed; minimised, it hides in the tray. On a
// desktop without a notification area it shows from the start and minimises to the taskbar.
//
// Every handler runs behind one boundary: an error that escapes it is shown in the error box and
// the event loop goes on. One error box is open at a time: failures while it is open are told in
// it.
//
// The tray icon's menu (also the window's own, for desktops without a tray) opens the window,
// starts a run, opens the settings dialog and the history window. A line in the window and the
// icon's tooltip tell when the last run ended and how. Every run, and every item it changes, is
// written into the history; a history that cannot be kept is told once, in a box, and the runs
// go on without it. Saved settings take effect at the next run: the connection is
// closed (after the run in progress, if any) and opens again with them.
//
// First start: when no option file names the option group, the connection the program would use
// is tested in the background at start; when it does not work, the settings dialog opens, once.
// From then until a run works or settings are saved, the clock's hourly runs that fail say so in
// the window's line and the tooltip only, with no error box; a run the user starts shows its
// error as ever.
class TfrmTavrino : public QWidget, public recalc::RunView {
  Q_OBJECT
 public:
  explicit TfrmTavrino(FormSetup setup = {});
  ~TfrmTavrino() override;

  // Components, in the order the window creates them.
  QLabel* lblTime;
  Gauge* Gauge1;
  QLabel* Label1;
  QPushButton* btnIniciar;
  QTimer* Timer1;
  store::Connection UniConnection1;
  QSystemTrayIcon* TrayIcon1;
  QLabel* lblUltimaExecucao;  // when the last run ended and how
  QMenu* PopupMenu1;          // the tray icon's menu
  QAction* mniAbrir;
  QAction* mniRecalcular;
  QAction* mniConfiguracoes;
  QAction* mniHistorico;
  QAction* mniExplicar;
  QPointer<TfrmConfiguracoes> frmConfiguracoes;  // the settings dialog while it is open
  QPointer<TfrmHistorico> frmHistorico;          // the history window while it is open
  QPointer<TfrmExtrato> frmExtrato;              // the ledger window while it is open

  // Event handlers. They raise their errors; the window's connections catch them.
  void Timer1Timer();
  void btnIniciarClick();
  void TrayIcon1BalloonClick();
  void TrayIcon1Click();
  void ApplicationEvents1Minimize();
  void FormCreate();
  void FormClose();
  void mniRecalcularClick();
  void mniConfiguracoesClick();
  void mniHistoricoClick();
  // Opens the ledger window (one at a time), with an item's ledger when one is named.
  void mniExplicarClick(const QString& item = {});
  historico::Escopo LojaDoGrupo() const;

  // The whole text of the last-run line ("" before the first run).
  const QString& LastRun() const { return lastRunText_; }
  // The history runs are written into (its file empty when it is off).
  const historico::Historico& History() const { return *historico_; }
  // Whether the first start's test of the connection is still going on.
  bool CheckingFirstStart() const { return checkingFirstStart_; }

  // At the program's start: when no option file names the option group, tests in the background
  // the connection the program would use, and opens the settings dialog when it does not work.
  void CheckFirstStart();

  // Number and time texts follow these from now on.
  void SetRegionalSettings(const store::RegionalSettings& settings);

  // The program is to end now (the session ends or a signal came): no box shows any more, a run
  // in progress stops at its next item, the tray icon goes and the event loop ends.
  void Terminate();

  // What a run sees of the window.
  void SetGaugeMinValue(int value) override;
  void SetGaugeMaxValue(int value) override;
  void SetGaugeProgress(int value) override;
  void SetGaugeVisible(bool visible) override;
  void ProcessMessages() override;
  void SetWaitingForStore(bool waiting) override;
  void Wait(std::chrono::milliseconds time) override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs a handler behind the boundary: an error escaping it goes to the error box.
  void Handle(void (TfrmTavrino::*handler)()) noexcept;
  // The desktop's settings, now.
  void ReadRegionalSettings();
  // The error box for a failure's message (recalc::Mensagem).
  void ShowException(const QString& message);
  QWidget* BoxParent();
  void CentreOnDesktop();
  // The run that ended now: its summary, or its error's message (recalc::Mensagem).
  void RunEnded(const std::optional<QString>& failure);
  // The last-run line and the tooltip for the day it is now.
  void ShowLastRun();
  // The next run reads the saved settings: the connection opens again with them.
  void SettingsSaved();
  void RenewConnectionIfAsked();
  void FirstStartChecked(const recalc::Diagnostico& result);
  // The history cannot be kept: said once, in a box, after the handler that met it.
  void HistoryProblem(const std::string& problem);

  std::function<store::DateTime()> now_;
  MessageBoxFn messageBox_;
  std::function<bool()> trayAvailable_;
  QString title_;
  store::DateTime lastTick_;
  std::unique_ptr<historico::Historico> historico_;
  recalc::Recalculo recalculo_;
  bool terminating_ = false;
  bool hourlyClick_ = false;         // the click being handled is the clock's
  bool menuClick_ = false;           // the click being handled is the menu's
  QMessageBox* errorBox_ = nullptr;  // the error box while it is open
  int laterErrors_ = 0;              // failures since it opened
  // The last run: when it ended, and its summary or error.
  std::optional<store::DateTime> lastRunEnd_;
  QString lastRunHow_;
  bool lastRunFailed_ = false;
  QString lastRunText_;
  bool renewConnection_ = false;  // settings were saved during a run
  // The first start found no working connection and no settings: the clock's failing runs show
  // no error box.
  bool unconfigured_ = false;
  std::unique_ptr<BackgroundCheck> firstStartCheck_;  // kept: it reports once
  bool checkingFirstStart_ = false;
  bool historyWarned_ = false;  // the history's problem was told
};

}  // namespace tavrino::app
