#pragma once

#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>

#include "app/gauge.h"
#include "app/message_box.h"
#include "app/regional.h"
#include "recalc/recalculo.h"
#include "store/connection.h"
#include "store/date_time.h"

class QLabel;
class QPushButton;
class QTimer;

namespace tavrino::app {

// The application's icon, built into the program.
QIcon AppIcon();

// What the window takes from its surroundings: where the store is, the clock, the message box and
// whether the desktop has a notification area.
struct FormSetup {
  store::ConnectionOptions connection;
  std::function<store::DateTime()> now = Now;
  MessageBoxFn messageBox = ShowMessageBox;
  std::function<bool()> trayAvailable = QSystemTrayIcon::isSystemTrayAvailable;
};

// The program's one window: the "Recalcular" button, the clock and the progress gauge of a run,
// with the tray icon that shows it. It cannot be closed; minimised, it hides in the tray. On a
// desktop without a notification area it shows from the start and minimises to the taskbar.
//
// Every handler runs behind one boundary: an error that escapes it is shown in the error box and
// the event loop goes on. One error box is open at a time: failures while it is open are told in
// it.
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

  // Event handlers. They raise their errors; the window's connections catch them.
  void Timer1Timer();
  void btnIniciarClick();
  void TrayIcon1BalloonClick();
  void TrayIcon1Click();
  void ApplicationEvents1Minimize();
  void FormCreate();
  void FormClose();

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
  void ShowException(const QString& message);
  QWidget* BoxParent();
  void CentreOnDesktop();

  std::function<store::DateTime()> now_;
  MessageBoxFn messageBox_;
  std::function<bool()> trayAvailable_;
  QString title_;
  store::DateTime lastTick_;
  recalc::Recalculo recalculo_;
  bool terminating_ = false;
  bool hourlyClick_ = false;         // the click being handled is the clock's
  QMessageBox* errorBox_ = nullptr;  // the error box while it is open
  int laterErrors_ = 0;              // failures since it opened
};

}  // namespace tavrino::app
