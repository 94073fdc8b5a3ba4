// The window as the program shows it: its look, the tray, minimising, the refused close and the
// error box.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "form_fixture.h"
#include "store/store_error.h"

namespace tavrino::app::testing {
namespace {

using Form = FormTest;

TEST_F(Form, LooksAsDesigned) {
  Create();
  EXPECT_EQ(form->windowTitle(), "Tavrino");
  EXPECT_EQ(form->size(), QSize(455, 94));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form->font().family(), "Tahoma");
  EXPECT_EQ(form->font().pixelSize(), 11);

  EXPECT_EQ(form->btnIniciar->geometry(), QRect(8, 8, 75, 25));
  EXPECT_EQ(form->btnIniciar->text(), "Recalcular");
  EXPECT_EQ(form->btnIniciar->font().pixelSize(), 11);

  EXPECT_EQ(form->Label1->text(), "HORA ATUAL");
  EXPECT_EQ(form->Label1->pos(), QPoint(112, 8));
  EXPECT_EQ(form->Label1->font().pixelSize(), 16);
  EXPECT_TRUE(form->Label1->font().bold());

  EXPECT_EQ(form->lblTime->text(), "Label1");
  EXPECT_EQ(form->lblTime->pos(), QPoint(112, 29));
  EXPECT_EQ(form->lblTime->font().pixelSize(), 16);
  EXPECT_FALSE(form->lblTime->font().bold());
  EXPECT_EQ(form->lblTime->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));

  EXPECT_EQ(form->Gauge1->geometry(), QRect(0, 69, 455, 25));
  EXPECT_TRUE(form->Gauge1->isVisibleTo(form.get()));
  EXPECT_EQ(form->Gauge1->PercentDone(), 0);

  QList<QWidget*> focusable;
  for (QWidget* child : form->findChildren<QWidget*>()) {
    if (child->focusPolicy() != Qt::NoFocus) focusable.append(child);
  }
  EXPECT_EQ(focusable, QList<QWidget*>{form->btnIniciar});
}

// Minimised into the tray is hidden, and only that: a hidden window left minimised as well would
// be shown minimised by the window manager, which takes it for the user's minimise.
TEST_F(Form, StartsHiddenWithItsIconInTheTray) {
  Create();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->TrayIcon1->isVisible());
  EXPECT_EQ(form->TrayIcon1->toolTip(), "Tavrino");
  EXPECT_FALSE(form->TrayIcon1->icon().isNull());
}

// Only a left click shows the window; a double click begins with one.
TEST_F(Form, ShowsOnALeftClickOfTheTrayIcon) {
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    bool shown;
  } cases[] = {
      {QSystemTrayIcon::Trigger, true},
      {QSystemTrayIcon::DoubleClick, false},
      {QSystemTrayIcon::Context, false},
      {QSystemTrayIcon::MiddleClick, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Create();
    emit form->TrayIcon1->activated(c.reason);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->isVisible(), c.shown);
    EXPECT_FALSE(form->isMinimized());
  }
}

TEST_F(Form, FirstShowIsCentredOnTheDesktop) {
  Create();
  emit form->TrayIcon1->activated(QSystemTrayIcon::Trigger);
  const QRect desktop = form->screen()->virtualGeometry();
  EXPECT_LE(std::abs(form->frameGeometry().center().x() - desktop.center().x()), 1);
  EXPECT_LE(std::abs(form->frameGeometry().center().y() - desktop.center().y()), 1);
}

TEST_F(Form, MinimisingHidesItAndTheNextClickShowsItWhereItWasLeft) {
  Create();
  emit form->TrayIcon1->activated(QSystemTrayIcon::Trigger);
  form->move(40, 50);
  const QPoint left = form->pos();

  form->setWindowState(form->windowState() | Qt::WindowMinimized);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->TrayIcon1->isVisible());

  emit form->TrayIcon1->activated(QSystemTrayIcon::Trigger);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_EQ(form->pos(), left);
}

// Without a notification area the window is the only way to the program: it shows at the start
// and a minimise leaves it on the taskbar. Once a tray is there, minimising hides it into the tray.
TEST_F(Form, WithoutATrayItShowsAtTheStartAndMinimisesToTheTaskbar) {
  trayAvailable = false;
  Create();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  const QRect desktop = form->screen()->virtualGeometry();
  EXPECT_LE(std::abs(form->frameGeometry().center().x() - desktop.center().x()), 1);
  // Asked for all the same: the icon goes into a tray that appears later.
  EXPECT_TRUE(form->TrayIcon1->isVisible());

  form->setWindowState(form->windowState() | Qt::WindowMinimized);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());

  // A second start's show request.
  form->TrayIcon1Click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());

  trayAvailable = true;
  form->setWindowState(form->windowState() | Qt::WindowMinimized);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
  emit form->TrayIcon1->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
}

TEST_F(Form, CloseIsRefusedAndNothingChanges) {
  Create();
  emit form->TrayIcon1->activated(QSystemTrayIcon::Trigger);
  const QRect geometry = form->geometry();

  EXPECT_FALSE(form->close());
  QCoreApplication::processEvents();

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes[0].caption, "Atenção");
  EXPECT_EQ(boxes[0].text, "Programa não pode ser fechado");
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_EQ(form->geometry(), geometry);
}

// The tray icon's menu, also the window's own: nothing in it ends the program.
TEST_F(Form, TheTrayMenuOpensTheWindowRunsAndOpensTheSettings) {
  Create();
  ASSERT_EQ(form->TrayIcon1->contextMenu(), form->PopupMenu1);
  QStringList items;
  for (const QAction* action : form->PopupMenu1->actions()) items << action->text();
  EXPECT_EQ(items, QStringList({"Abrir", "Recalcular agora", "Configurações…", "Histórico…",
                                "Explicar estoque…"}));
  EXPECT_EQ(form->contextMenuPolicy(), Qt::CustomContextMenu);

  form->mniAbrir->trigger();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());

  form->mniRecalcular->trigger();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(boxes.size(), 1u);  // the unreachable store's error, as from the button

  form->mniConfiguracoes->trigger();
  ASSERT_NE(form->frmConfiguracoes, nullptr);
  TfrmConfiguracoes* dialog = form->frmConfiguracoes;
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->File(), UnreachableStore().optionFile);
  form->mniConfiguracoes->trigger();
  EXPECT_EQ(form->frmConfiguracoes, dialog);  // one dialog at a time
  dialog->btnCancelar->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form->frmConfiguracoes, nullptr);
  EXPECT_TRUE(form->isVisible());
}

// The real box: modal, a warning with a single OK button.
TEST(FormMessageBox, TheCloseRefusalIsAModalWarningWithOk) {
  TfrmTavrino form;
  form.ApplicationEvents1Minimize();
  QCoreApplication::processEvents();
  form.TrayIcon1Click();
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  BoxAnswer answer([&](QMessageBox& box) {
    title = box.windowTitle();
    text = box.text();
    icon = box.icon();
    buttons = box.standardButtons();
  });

  EXPECT_FALSE(form.close());
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(title, "Atenção");
  EXPECT_EQ(text, "Programa não pode ser fechado");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_TRUE(form.isVisible());
}

// A store error from a run shows the error box, in Portuguese, saying what failed, where and what
// to check; the window stays as it was and goes on working.
TEST_F(Form, ARunsErrorShowsTheErrorBoxAndTheWindowGoesOn) {
  std::string message;
  try {
    store::Connection(UnreachableStore()).Execute("select 1");
  } catch (const store::StoreError& error) {
    message =
        "Não foi possível conectar ao banco \"lumiera\": o servidor não responde em 127.0.0.1, "
        "porta 1. Confira o servidor e a porta, e se o MySQL/MariaDB está no ar (" +
        std::string(error.what()) + ").";
  }
  ASSERT_FALSE(message.empty());

  Create();
  emit form->TrayIcon1->activated(QSystemTrayIcon::Trigger);
  const QRect geometry = form->geometry();
  form->btnIniciar->click();
  form->btnIniciar->click();

  ASSERT_EQ(boxes.size(), 2u);
  for (const Box& box : boxes) {
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.caption, ProgramTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(box.text, ErrorBoxText(QString::fromStdString(message)));
  }
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->geometry(), geometry);
  EXPECT_TRUE(form->Gauge1->isVisible());
}

TEST(ErrorBox, TextEndsInAPointWhenTheLastCharacterComesAfterIt) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"Table 'lumiera.pedido' doesn't exist", "Table 'lumiera.pedido' doesn't exist."},
      {"Lost connection.", "Lost connection."},
      {"Can't connect to server on '127.0.0.1' (111)",
       "Can't connect to server on '127.0.0.1' (111)"},
      {"Falha!", "Falha!"},
      {"termina em -", "termina em -"},
      {"termina em /", "termina em /."},
      {"termina em 0", "termina em 0."},
      {"por quê?", "por quê?."},
      {"não há conexão", "não há conexão."},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.text)) << c.message;
  }
}

TEST(ErrorBox, CaptionIsTheExecutablesNameUpToItsFirstDot) {
  const struct {
    const char* path;
    const char* caption;
  } cases[] = {
      {"/usr/bin/tavrino", "tavrino"},
      {"C:/Loja/TAVRINO.EXE", "Tavrino"},
      {"/opt/loja.d/Tavrino.bin.old", "Tavrino"},
      {"/usr/local/bin/ÉSTOQUE-Geral", "Éstoque-geral"},
      {"3D", "3d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.caption)) << c.path;
  }
}

}  // namespace
}  // namespace tavrino::app::testing
