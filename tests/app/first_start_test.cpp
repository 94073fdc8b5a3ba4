// The first start: no option file names the program's group and the connection it would use does
// not work.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>

#include "app/frm_configuracoes.h"
#include "form_fixture.h"
#include "test_server.h"

namespace tavrino::app::testing {
namespace {

using tavrino::testing::TestDatabase;
using tavrino::testing::TestPort;

class FirstStart : public FormTest {
 protected:
  // Starts the window as the program does, on an option file with this text.
  void Start(const std::string& text) {
    file = db.WriteOptionFile();
    std::ofstream(file) << text;
    store::ConnectionOptions options;
    options.optionFile = file;
    Create(options);
    form->CheckFirstStart();
  }
  // Services events until the first start's test has ended.
  void WaitForTheCheck() {
    QElapsedTimer waited;
    waited.start();
    while (form->CheckingFirstStart() && waited.elapsed() < 20'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(form->CheckingFirstStart());
  }
  void CloseTheDialog() {
    form->frmConfiguracoes->btnCancelar->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  TestDatabase db{"first_start"};
  std::string file;
};

const char* const kNotConfigured =
    "O Tavrino ainda não foi configurado, e a conexão padrão não funciona:\n"
    "Não foi possível conectar ao banco \"lumiera\": o servidor não responde em 127.0.0.1, porta "
    "1. Confira o servidor e a porta, e se o MySQL/MariaDB está no ar (";

// The dialog opens once, saying why; the hourly runs that fail meanwhile, and after it was
// cancelled, tell it in the line and the tooltip only. A run the user starts shows its error.
TEST_F(FirstStart, TheSettingsOpenOnceInsteadOfAnErrorBoxEveryHour) {
  now = At(10, 59, 58);
  Start("[client]\nhost=127.0.0.1\nport=1\n");
  WaitForTheCheck();
  ASSERT_NE(form->frmConfiguracoes, nullptr);
  EXPECT_TRUE(form->frmConfiguracoes->isVisible());
  EXPECT_TRUE(form->frmConfiguracoes->lblResultado->text().startsWith(kNotConfigured))
      << form->frmConfiguracoes->lblResultado->text().toStdString();
  EXPECT_EQ(form->frmConfiguracoes->edtPorta->value(), 1);

  Tick(At(11, 0, 0));  // the dialog is open
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(form->LastRun().startsWith(
      "Última execução falhou às 11:00: Não foi possível conectar ao banco \"lumiera\": o "
      "servidor não responde em 127.0.0.1, porta 1."))
      << form->LastRun().toStdString();
  CloseTheDialog();
  EXPECT_EQ(form->frmConfiguracoes, nullptr);

  Tick(At(12, 0, 0));  // and after it was cancelled
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form->frmConfiguracoes, nullptr);
  EXPECT_TRUE(form->LastRun().startsWith("Última execução falhou às 12:00: "));

  form->btnIniciar->click();
  EXPECT_EQ(boxes.size(), 1u);
}

// Saved settings end it: the next hourly run uses them, and a later failure shows its box.
TEST_F(FirstStart, SavedSettingsEndIt) {
  db.LoadSchema();
  db.Load("INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 999 FROM seq_1_to_3");
  now = At(10, 59, 58);
  Start("[client]\nhost=127.0.0.1\nport=1\n");
  WaitForTheCheck();
  ASSERT_NE(form->frmConfiguracoes, nullptr);
  form->frmConfiguracoes->edtPorta->setValue(TestPort());
  form->frmConfiguracoes->edtBanco->setText(QString::fromStdString(db.Name()));
  form->frmConfiguracoes->btnSalvar->click();

  Tick(At(11, 0, 0));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form->LastRun(), "Última execução às 11:00: 3 de 3 itens alterados");
  EXPECT_EQ(db.Stocks(), std::vector<std::string>(3, "0.000"));

  db.admin().Exec("DROP TABLE `" + db.Name() + "`.trocagrade");
  Tick(At(12, 0, 0));
  EXPECT_EQ(boxes.size(), 1u);
}

// Where the connection works, or a file names the group, nothing opens.
TEST_F(FirstStart, AWorkingConnectionOrANamedGroupOpensNothing) {
  db.LoadSchema();
  Start("[client]\nhost=127.0.0.1\nport=" + std::to_string(TestPort()) +
        "\nuser=root\ndatabase=" + db.Name() + "\n");
  EXPECT_TRUE(form->CheckingFirstStart());
  WaitForTheCheck();
  EXPECT_EQ(form->frmConfiguracoes, nullptr);

  Start("[tavrino]\nport=1\n");
  EXPECT_FALSE(form->CheckingFirstStart());
  EXPECT_EQ(form->frmConfiguracoes, nullptr);
}

}  // namespace
}  // namespace tavrino::app::testing
