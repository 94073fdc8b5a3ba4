#include "app/frm_tavrino.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

#include "app/background_check.h"
#include "recalc/falhas.h"
#include "store/number_text.h"
#include "store/option_files.h"

namespace tavrino::app {

namespace {

// Ends the handler that is running without a message: the program is ending.
struct Abort {};

constexpr std::int32_t kMsPerHour = 3'600'000;
// How long the first start's test of the connection waits for the server.
constexpr std::chrono::seconds kFirstStartTimeout{5};

QFont Tahoma(int pixels, bool bold = false) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// "às 14:00" on the day of today, "em 14/03/2024 às 14:00" on another.
QString When(const store::DateTime& time, const store::DateTime& today) {
  QString when = QStringLiteral("às %1:%2")
                     .arg(time.Hour(), 2, 10, QChar(u'0'))
                     .arg(time.Minute(), 2, 10, QChar(u'0'));
  if (time.days == today.days) return when;
  int year = 0, month = 0, day = 0;
  time.ToCivil(year, month, day);
  return QStringLiteral("em %1/%2/%3 ")
             .arg(day, 2, 10, QChar(u'0'))
             .arg(month, 2, 10, QChar(u'0'))
             .arg(year) +
         when;
}

// What a complete run did: the items whose stock it changed, of the items it recomputed.
QString Summary(const recalc::Recalculo::Resumo& run) {
  QString text =
      QStringLiteral("%1 de %2 %3")
          .arg(QString::fromStdString(store::CountText(run.alterados)),
               QString::fromStdString(store::CountText(run.itens)),
               run.itens == 1 ? QStringLiteral("item alterado") : QStringLiteral("itens alterados"));
  // The engine, where the store's tables chose it or bear on it.
  if (!run.motivo.empty()) {
    text += QStringLiteral(" (motor %1: %2)")
                .arg(run.motor == recalc::Motor::Conjunto ? QStringLiteral("set")
                                                          : QStringLiteral("statements"),
                     QString::fromStdString(run.motivo));
  }
  return text;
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
      lblUltimaExecucao(new QLabel(this)),
      PopupMenu1(new QMenu(this)),
      mniAbrir(PopupMenu1->addAction(QStringLiteral("Abrir"))),
      mniRecalcular(PopupMenu1->addAction(QStringLiteral("Recalcular agora"))),
      mniConfiguracoes(PopupMenu1->addAction(QStringLiteral("Configurações…"))),
      mniHistorico(PopupMenu1->addAction(QStringLiteral("Histórico…"))),
      mniExplicar(PopupMenu1->addAction(QStringLiteral("Explicar estoque…"))),
      now_(std::move(setup.now)),
      messageBox_(std::move(setup.messageBox)),
      trayAvailable_(std::move(setup.trayAvailable)),
      title_(ProgramTitle(QCoreApplication::applicationFilePath())),
      lastTick_(now_()),
      recalculo_(UniConnection1, *this) {
  // The history: where the option group says, its old runs removed now.
  const auto problem = [this](const std::string& message) { HistoryProblem(message); };
  historico::Lugar place;
  try {
    place =
        setup.historico ? *setup.historico : historico::LugarConfigurado(UniConnection1.Options());
  } catch (const std::exception& error) {
    place.arquivo.clear();
    HistoryProblem(error.what());
  }
  historico_ = std::make_unique<historico::Historico>(place, problem);
  recalculo_.diario = historico_.get();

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

  lblUltimaExecucao->setGeometry(8, 50, width() - 16, 17);

  // The menu's items act once it has closed, each behind the boundary as a click is.
  connect(mniAbrir, &QAction::triggered, this, [this] { Handle(&TfrmTavrino::TrayIcon1Click); });
  connect(mniRecalcular, &QAction::triggered, this,
          [this] { Handle(&TfrmTavrino::mniRecalcularClick); });
  connect(mniConfiguracoes, &QAction::triggered, this,
          [this] { Handle(&TfrmTavrino::mniConfiguracoesClick); });
  connect(mniHistorico, &QAction::triggered, this,
          [this] { Handle(&TfrmTavrino::mniHistoricoClick); });
  connect(mniExplicar, &QAction::triggered, this, [this] { mniExplicarClick(); });
  TrayIcon1->setContextMenu(PopupMenu1);
  // The same menu on the window: the way to the settings on a desktop without a tray.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });

  ReadRegionalSettings();
  FormCreate();
}

TfrmTavrino::~TfrmTavrino() {
  delete frmConfiguracoes;
  delete frmHistorico;
  delete frmExtrato;
}

// Each tick shows the time; when a full hour has come since the previous tick it clicks the
// button. The click is posted to run right after the tick: a timer's ticks are not delivered while
// its own tick is handled, and the clock must go on during the run.
void TfrmTavrino::Timer1Timer() {
  const store::DateTime now = now_();
  lblTime->setText(TimeToStr(now, UniConnection1.Regional()));
  lblTime->adjustSize();
  const bool fullHour = FullHourPassed(lastTick_, now);
  const bool newDay = now.days != lastTick_.days;
  lastTick_ = now;
  if (newDay) ShowLastRun();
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
//
// A click during a run is remembered by it. Otherwise the runs this click starts end here: the
// last-run line tells how (a request skipped for another program's run leaves it as it was), and
// settings saved meanwhile take effect.
void TfrmTavrino::btnIniciarClick() {
  const bool hourly = std::exchange(hourlyClick_, false);
  const bool menu = std::exchange(menuClick_, false);
  if (terminating_) return;
  const recalc::SeOcupada seOcupada = hourly ? recalc::SeOcupada::Pula : recalc::SeOcupada::Aguarda;
  const recalc::Origem origin = hourly ? recalc::Origem::HoraCheia
                                : menu ? recalc::Origem::Menu
                                       : recalc::Origem::Botao;
  if (recalculo_.Running()) {
    recalculo_.Iniciar(seOcupada, origin);
    return;
  }
  const std::uint64_t runsBefore = recalculo_.UltimaCorrida().numero;
  try {
    recalculo_.Iniciar(seOcupada, origin);
  } catch (const Abort&) {
    throw;
  } catch (const std::exception& error) {
    RenewConnectionIfAsked();
    RunEnded(QString::fromStdString(recalc::Mensagem(error)));
    if (frmHistorico != nullptr) frmHistorico->Recarrega();
    if (hourly && unconfigured_) return;
    throw;
  }
  RenewConnectionIfAsked();
  // The runs are in the history now (a skipped hour too).
  if (frmHistorico != nullptr) frmHistorico->Recarrega();
  if (recalculo_.UltimaCorrida().numero != runsBefore) {
    unconfigured_ = false;
    RunEnded(std::nullopt);
  }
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

// As the button: a run now, or after the one in progress.
void TfrmTavrino::mniRecalcularClick() {
  menuClick_ = true;
  btnIniciar->click();
}

// One history window at a time: a second request brings the open one to the front.
void TfrmTavrino::mniHistoricoClick() {
  if (frmHistorico == nullptr) {
    // The runs of the store the settings name now, as the runs record it.
    historico::Escopo loja;
    try {
      const store::ConnectionSettings settings =
          store::ReadConnectionSettings(UniConnection1.Options());
      loja = historico::Loja{settings.host, settings.port, settings.database};
    } catch (const std::exception&) {
      // Settings that cannot be read: every store's runs.
    }
    frmHistorico = new TfrmHistorico(
        historico_->Arquivo(), [] { return QDateTime::currentMSecsSinceEpoch(); }, loja);
    frmHistorico->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmHistorico, &TfrmHistorico::explicaItem, this,
            [this](const QString& item) { mniExplicarClick(item); });
    frmHistorico->setWindowIcon(AppIcon());
    frmHistorico->move(screen()->availableGeometry().center() - frmHistorico->rect().center());
  }
  frmHistorico->show();
  frmHistorico->raise();
  frmHistorico->activateWindow();
}

// The store the settings name now, as the runs record it; none where they cannot be read.
historico::Escopo TfrmTavrino::LojaDoGrupo() const {
  try {
    const store::ConnectionSettings settings =
        store::ReadConnectionSettings(UniConnection1.Options());
    return historico::Loja{settings.host, settings.port, settings.database};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// One ledger window at a time: a second request brings the open one to the front (with the item
// asked for).
void TfrmTavrino::mniExplicarClick(const QString& item) {
  if (frmExtrato == nullptr) {
    frmExtrato = new TfrmExtrato(UniConnection1.Options(), historico_->Arquivo(), LojaDoGrupo());
    frmExtrato->setAttribute(Qt::WA_DeleteOnClose);
    frmExtrato->setWindowIcon(AppIcon());
    frmExtrato->move(screen()->availableGeometry().center() - frmExtrato->rect().center());
  }
  if (!item.isEmpty()) frmExtrato->Pede(item, TfrmExtrato::Item);
  frmExtrato->show();
  frmExtrato->raise();
  frmExtrato->activateWindow();
}

// Once: a box later, from the event loop, whichever handler met the problem.
void TfrmTavrino::HistoryProblem(const std::string& problem) {
  if (historyWarned_ || terminating_) return;
  historyWarned_ = true;
  const QString text = QString::fromStdString(problem);
  QTimer::singleShot(0, this, [this, text] {
    if (terminating_) return;
    QMessageBox box(QMessageBox::Warning, title_,
                    QStringLiteral("O histórico das corridas não pode ser guardado: %1. Os "
                                   "recálculos seguem sem ele.")
                        .arg(text),
                    QMessageBox::Ok, BoxParent());
    messageBox_(box);
  });
}

// One dialog at a time: a second request brings the open one to the front.
void TfrmTavrino::mniConfiguracoesClick() {
  if (frmConfiguracoes == nullptr) {
    frmConfiguracoes = new TfrmConfiguracoes(UniConnection1.Options());
    frmConfiguracoes->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmConfiguracoes, &TfrmConfiguracoes::saved, this,
            [this] { Handle(&TfrmTavrino::SettingsSaved); });
    // It opens in the middle of the screen, the window being often hidden in the tray.
    frmConfiguracoes->adjustSize();
    frmConfiguracoes->move(screen()->availableGeometry().center() -
                           frmConfiguracoes->rect().center());
  }
  frmConfiguracoes->show();
  frmConfiguracoes->raise();
  frmConfiguracoes->activateWindow();
}

void TfrmTavrino::SettingsSaved() {
  unconfigured_ = false;
  renewConnection_ = true;
  if (!recalculo_.Running()) RenewConnectionIfAsked();
}

void TfrmTavrino::RenewConnectionIfAsked() {
  if (std::exchange(renewConnection_, false)) UniConnection1.Close();
}

void TfrmTavrino::RunEnded(const std::optional<QString>& failure) {
  lastRunEnd_ = now_();
  lastRunFailed_ = failure.has_value();
  lastRunHow_ = failure ? *failure : Summary(recalculo_.UltimaCorrida());
  ShowLastRun();
}

void TfrmTavrino::ShowLastRun() {
  if (!lastRunEnd_) return;
  const QString when = When(*lastRunEnd_, lastTick_);
  lastRunText_ = lastRunFailed_
                     ? QStringLiteral("Última execução falhou %1: %2").arg(when, lastRunHow_)
                     : QStringLiteral("Última execução %1: %2").arg(when, lastRunHow_);
  // A long message is cut to the window's width; the whole of it shows as the line's tooltip.
  const QString shown = lblUltimaExecucao->fontMetrics().elidedText(lastRunText_, Qt::ElideRight,
                                                                    lblUltimaExecucao->width());
  lblUltimaExecucao->setText(shown);
  lblUltimaExecucao->setToolTip(shown == lastRunText_ ? QString() : lastRunText_);
  TrayIcon1->setToolTip(QStringLiteral("Tavrino\n") + lastRunText_);
}

void TfrmTavrino::CheckFirstStart() {
  bool named = true;
  try {
    named = store::OptionGroup::Read(UniConnection1.Options()).Named();
  } catch (const std::exception&) {
    // A named file that cannot be read: every run says so, as ever.
  }
  if (named) return;
  checkingFirstStart_ = true;
  firstStartCheck_ =
      std::make_unique<BackgroundCheck>(UniConnection1.Options(), kFirstStartTimeout);
  connect(firstStartCheck_.get(), &BackgroundCheck::finished, this,
          &TfrmTavrino::FirstStartChecked);
}

void TfrmTavrino::FirstStartChecked(const recalc::Diagnostico& result) {
  checkingFirstStart_ = false;
  if (result.ok || terminating_) return;
  unconfigured_ = true;
  mniConfiguracoesClick();
  recalc::Diagnostico shown = result;
  shown.linhas.insert(shown.linhas.begin(),
                      "O Tavrino ainda não foi configurado, e a conexão padrão não funciona:");
  frmConfiguracoes->ShowDiagnosis(shown);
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
    ShowException(QString::fromStdString(recalc::Mensagem(error)));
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
