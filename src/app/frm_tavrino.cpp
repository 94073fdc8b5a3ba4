#include "app/frm_tavrino.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

namespace tavrino::app {

namespace {

// Ends the handler that is running without a message: the program is ending.
struct Abort {};

constexpr std::int32_t kMsPerHour = 3'600'000;

QFont Tahoma(int pixels, bool bold = false) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Whether a full hour, hh:00:00, lies after previous and at or before now.
bool FullHourPassed(const store::DateTime& previous, const store::DateTime& now) {
  const std::int32_t hour = now.msOfDay - now.msOfDay % kMsPerHour;
  return std::tie(now.days, hour) > std::tie(previous.days, previous.msOfDay);
}

}  // namespace

QIcon AppIcon() {
  return QIcon(QStringLiteral(":/tavrino/tavrino.png"));
}

TfrmTavrino::TfrmTavrino(FormSetup setup)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      lblTime(new QLabel(QStringLiteral("Label1"), this)),
      Gauge1(new Gauge(this)),
      Label1(new QLabel(QStringLiteral("HORA ATUAL"), this)),
      btnIniciar(new QPushButton(QStringLiteral("Recalcular"), this)),
      Timer1(new QTimer(this)),
      UniConnection1(std::move(setup.connection)),
      TrayIcon1(new QSystemTrayIcon(AppIcon(), this)),
      now_(std::move(setup.now)),
      messageBox_(std::move(setup.messageBox)),
      trayAvailable_(std::move(setup.trayAvailable)),
      title_(ProgramTitle(QCoreApplication::applicationFilePath())),
      lastTick_(now_()),
      recalculo_(UniConnection1, *this) {
  setWindowTitle(QStringLiteral("Tavrino"));
  setWindowIcon(AppIcon());
  setFixedSize(455, 94);
  setFont(Tahoma(11));

  lblTime->setFont(Tahoma(16));
  QPalette navy = lblTime->palette();
  navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
  lblTime->setPalette(navy);
  lblTime->move(112, 29);
  lblTime->adjustSize();

  Gauge1->setGeometry(0, height() - 25, width(), 25);

  Label1->setFont(Tahoma(16, true));
  Label1->move(112, 8);
  Label1->adjustSize();

  btnIniciar->setGeometry(8, 8, 75, 25);
  btnIniciar->setFocusPolicy(Qt::StrongFocus);
  connect(btnIniciar, &QPushButton::clicked, this,
          [this] { Handle(&TfrmTavrino::btnIniciarClick); });

  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Handle(&TfrmTavrino::Timer1Timer); });
  Timer1->start();

  TrayIcon1->setToolTip(QStringLiteral("Tavrino"));
  connect(TrayIcon1, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason why) {
            // A double click begins with a click, which has already been handled.
            if (why == QSystemTrayIcon::Trigger) Handle(&TfrmTavrino::TrayIcon1Click);
          });
  connect(TrayIcon1, &QSystemTrayIcon::messageClicked, this,
          [this] { Handle(&TfrmTavrino::TrayIcon1BalloonClick); });
  connect(qApp, &QCoreApplication::aboutToQuit, TrayIcon1, &QSystemTrayIcon::hide);

  ReadRegionalSettings();
  FormCreate();
}

TfrmTavrino::~TfrmTavrino() = default;

// Each tick shows the time; when a full hour has come since the previous tick it clicks the
// button. The click is posted to run right after the tick: a timer's ticks are not delivered while
// its own tick is handled, and the clock must go on during the run.
void TfrmTavrino::Timer1Timer() {
  const store::DateTime now = now_();
  lblTime->setText(TimeToStr(now, UniConnection1.Regional()));
  lblTime->adjustSize();
  const bool fullHour = FullHourPassed(lastTick_, now);
  lastTick_ = now;
  if (fullHour) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          hourlyClick_ = true;
          btnIniciar->click();
        },
        Qt::QueuedConnection);
  }
}

// The clock's click leaves the hour to another program that is recalculating the store; the
// user's click waits for it.
void TfrmTavrino::btnIniciarClick() {
  const bool hourly = std::exchange(hourlyClick_, false);
  if (terminating_) return;
  recalculo_.Iniciar(hourly ? recalc::SeOcupada::Pula : recalc::SeOcupada::Aguarda);
}

// The balloon's title and text are empty, and an empty balloon is never displayed.
void TfrmTavrino::TrayIcon1BalloonClick() {}

// Also the show request of a second start.
void TfrmTavrino::TrayIcon1Click() {
  if (!testAttribute(Qt::WA_Moved)) CentreOnDesktop();
  // After the user's minimise the window is still minimised: it comes back in the normal state,
  // taken from the window manager first and shown anew. A window manager may refuse to restore a
  // minimised window that asks by itself (openbox does while the program shows a box, an error
  // box at the full hour say), but it always shows a new one.
  if (isMinimized()) hide();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// Minimised into the tray is hidden, with the icon in the tray. The hidden window is not put into
// the window system's minimised state as well: on X11 a hidden window carries that state as the
// state to map it in (iconic), and the window manager then minimises the window that the next
// click shows, which looks like the user's minimise and hides it again.
//
// Also the start of the event loop: that puts the icon into the tray. On a desktop without a
// notification area the window is the only way to the program: it shows at the start, and a
// minimise leaves it on the taskbar. The icon is asked for all the same, and goes into a tray
// that appears later; from then on minimising hides the window into it.
void TfrmTavrino::ApplicationEvents1Minimize() {
  TrayIcon1->setVisible(true);
  if (trayAvailable_()) {
    hide();
  } else if (isHidden()) {
    TrayIcon1Click();
  }
}

void TfrmTavrino::FormCreate() {
  hide();
}

void TfrmTavrino::FormClose() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Atenção"),
                  QStringLiteral("Programa não pode ser fechado"), QMessageBox::Ok, BoxParent());
  messageBox_(box);
}

void TfrmTavrino::SetRegionalSettings(const store::RegionalSettings& settings) {
  UniConnection1.SetRegionalSettings(settings);
}

void TfrmTavrino::ReadRegionalSettings() {
  SetRegionalSettings(app::ReadRegionalSettings(QLocale::system()));
}

void TfrmTavrino::Terminate() {
  terminating_ = true;
  TrayIcon1->hide();
  QCoreApplication::exit(0);
}

void TfrmTavrino::SetGaugeMinValue(int value) {
  Gauge1->SetMinValue(value);
}

void TfrmTavrino::SetGaugeMaxValue(int value) {
  Gauge1->SetMaxValue(value);
}

void TfrmTavrino::SetGaugeProgress(int value) {
  Gauge1->SetProgress(value);
}

void TfrmTavrino::SetGaugeVisible(bool visible) {
  Gauge1->setVisible(visible);
}

void TfrmTavrino::ProcessMessages() {
  QCoreApplication::processEvents();
  if (terminating_) throw Abort{};
}

void TfrmTavrino::SetWaitingForStore(bool waiting) {
  Gauge1->SetText(waiting ? QStringLiteral("Outro recálculo desta loja em andamento; aguardando")
                          : QString());
}

void TfrmTavrino::Wait(std::chrono::milliseconds time) {
  QElapsedTimer waited;
  waited.start();
  while (!terminating_ && waited.elapsed() < time.count()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                    static_cast<int>(time.count() - waited.elapsed()));
  }
  if (terminating_) throw Abort{};
}

// The user's minimise (the title bar's button, the window manager's shortcut) turns the shown
// window minimised.
void TfrmTavrino::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (isVisible() && isMinimized() && !change->oldState().testFlag(Qt::WindowMinimized)) {
      Handle(&TfrmTavrino::ApplicationEvents1Minimize);
    }
  } else if (event->type() == QEvent::LocaleChange) {
    Handle(&TfrmTavrino::ReadRegionalSettings);
  }
}

// The close is refused after the box; nothing else changes.
void TfrmTavrino::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!terminating_) Handle(&TfrmTavrino::FormClose);
}

void TfrmTavrino::Handle(void (TfrmTavrino::*handler)()) noexcept {
  try {
    (this->*handler)();
  } catch (const Abort&) {
  } catch (const std::exception& error) {
    ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowException(QStringLiteral("Erro desconhecido"));
  }
}

// Runs keep starting while the error box is open (the clock's hourly click, the button), and a
// store that stays down fails each of them: those failures are counted in the open box, with the
// latest message, instead of opening one box over another.
void TfrmTavrino::ShowException(const QString& message) {
  if (terminating_) return;
  if (errorBox_ != nullptr) {
    ++laterErrors_;
    errorBox_->setInformativeText(
        QStringLiteral("Depois deste erro houve mais %1 %2; a última, às %3: %4")
            .arg(QString::number(laterErrors_),
                 laterErrors_ == 1 ? QStringLiteral("falha") : QStringLiteral("falhas"),
                 TimeToStr(now_(), UniConnection1.Regional()), ErrorBoxText(message)));
    return;
  }
  QMessageBox box(QMessageBox::Critical, title_, ErrorBoxText(message), QMessageBox::Ok,
                  BoxParent());
  errorBox_ = &box;
  laterErrors_ = 0;
  messageBox_(box);
  errorBox_ = nullptr;
}

QWidget* TfrmTavrino::BoxParent() {
  return isVisible() ? this : nullptr;
}

// The first show centres the window on the desktop, all monitors together, but never left of or
// above its edges. Later shows find it where it was left.
void TfrmTavrino::CentreOnDesktop() {
  create();  // the frame is known once the window exists in the window system
  const QRect desktop = screen()->virtualGeometry();
  const QSize size = frameGeometry().size();
  move(std::max(desktop.left(), desktop.left() + (desktop.width() - size.width()) / 2),
       std::max(desktop.top(), desktop.top() + (desktop.height() - size.height()) / 2));
}

}  // namespace tavrino::app
