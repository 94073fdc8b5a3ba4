// Runs on a small store of the test's own: the button, the clock and the events serviced during a
// run.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <csignal>

#include "app/frm_configuracoes.h"
#include "form_fixture.h"
#include "historico/consultas.h"
#include "temp_folder.h"
#include "test_server.h"

namespace tavrino::app::testing {
namespace {

// N grid items at a stale stock of 999; item 1 has an invoice entry of 5, the others no
// movement, so a run leaves 5 and zeros.
class StoreRun : public FormTest {
 protected:
  // optionLines: more lines of the store's option group ("engine=set").
  void Load(int items, const std::string& optionLines = {}) {
    items_ = items;
    db.LoadSchema();
    db.Load(
        "INSERT INTO produtograde (id, codproduto, tamanho, cor, qtestoque)"
        "  SELECT seq, seq, 'M', 'azul', 999 FROM seq_1_to_" +
        std::to_string(items) +
        ";"
        "INSERT INTO nfentradas VALUES (1, 'B', '2024-03-01', '10:00:00', '2024-03-01');"
        "INSERT INTO nfentradasitens VALUES (10, 1);"
        "INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (10, 1, 5);");
    store::ConnectionOptions options = db.Options();
    if (!optionLines.empty()) options.optionFile = db.WriteOptionFile(optionLines);
    Create(options);
  }

  std::vector<std::string> Recomputed() const {
    std::vector<std::string> stocks(static_cast<std::size_t>(items_), "0.000");
    stocks[0] = "5.000";
    return stocks;
  }

  // Services events until the run has done its last item.
  void WaitForTheRun() {
    QElapsedTimer elapsed;
    elapsed.start();
    while (form->Gauge1->Progress() < items_ && elapsed.elapsed() < 20'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }

  // Does action once, from the run's event servicing, when the run has done item n.
  void AtItem(int n, std::function<void()> action) {
    watcher_.setInterval(0);
    QObject::connect(&watcher_, &QTimer::timeout, [this, n, action] {
      if (form->Gauge1->Progress() < n) return;
      watcher_.stop();
      action();
    });
    watcher_.start();
  }

  tavrino::testing::TestDatabase db{"app"};
  int items_ = 0;
  QTimer watcher_;
};

TEST_F(StoreRun, TheButtonRecomputesEveryItem) {
  Load(5);
  form->btnIniciar->click();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(db.Stocks(), Recomputed());
  EXPECT_TRUE(form->Gauge1->isVisibleTo(form.get()));
  EXPECT_EQ(form->Gauge1->MaxValue(), 5);
  EXPECT_EQ(form->Gauge1->PercentDone(), 100);
}

// The run the clock starts lets the clock go on: the label keeps the time during the run.
TEST_F(StoreRun, TheClockTicksDuringTheRunItStarted) {
  now = At(13, 59, 59, 500);
  Load(60);
  std::vector<int> progressAtTicks;
  onClock = [this, &progressAtTicks] { progressAtTicks.push_back(form->Gauge1->Progress()); };
  now = At(14, 0, 0, 500);
  form->Timer1->setInterval(1);
  WaitForTheRun();

  EXPECT_EQ(db.Stocks(), Recomputed());
  const bool tickedMidRun =
      std::any_of(progressAtTicks.begin(), progressAtTicks.end(),
                  [this](int progress) { return progress > 0 && progress < items_; });
  EXPECT_TRUE(tickedMidRun);
  EXPECT_EQ(clicks, 1);
}

// The run waits while the close refusal is open and then finishes.
TEST_F(StoreRun, ACloseAttemptDuringARunIsRefusedAndTheRunGoesOn) {
  Load(8);
  modalBoxes = true;
  form->TrayIcon1Click();
  int progressWhenShown = -1, progressWhenDismissed = -1;
  std::unique_ptr<BoxAnswer> answer;
  AtItem(3, [&] {
    progressWhenShown = form->Gauge1->Progress();
    // The box stays open a while, with events serviced, before it is answered.
    answer = std::make_unique<BoxAnswer>([&](QMessageBox&) {
      QElapsedTimer open;
      open.start();
      while (open.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      progressWhenDismissed = form->Gauge1->Progress();
    });
    EXPECT_FALSE(form->close());
  });
  form->btnIniciar->click();

  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->Answered());
  EXPECT_EQ(progressWhenShown, 3);
  EXPECT_EQ(progressWhenDismissed, 3);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Programa não pode ser fechado");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(db.Stocks(), Recomputed());
}

// SIGTERM during a run ends it at the next item and the program with it, silently.
TEST_F(StoreRun, TerminationStopsARunAtTheNextItem) {
  Load(20);
  AtItem(2, [] { std::raise(SIGTERM); });
  QTimer::singleShot(0, form->btnIniciar, &QPushButton::click);

  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(form->TrayIcon1->isVisible());
  EXPECT_LT(form->Gauge1->Progress(), 5);
  EXPECT_EQ(db.Stocks().back(), "999.000");
}

// Another program recalculating the same store holds its lock.
class AnotherProgram {
 public:
  explicit AnotherProgram(tavrino::testing::TestDatabase& db) : db_(db) {
    db_.admin().Exec("DO GET_LOCK('tavrino." + db_.Name() + "', 0)");
  }
  ~AnotherProgram() { Ends(); }
  void Ends() { db_.admin().Exec("DO RELEASE_LOCK('tavrino." + db_.Name() + "')"); }

 private:
  tavrino::testing::TestDatabase& db_;
};

// The full hour finds another program's run on the store: it leaves the hour to it, with no box.
TEST_F(StoreRun, TheHourlyRunLeavesTheHourToAnotherProgram) {
  now = At(13, 59, 59, 500);
  Load(5);
  AnotherProgram other(db);
  Tick(At(14, 0, 0, 500));

  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(db.Stocks(), std::vector<std::string>(5, "999.000"));
  EXPECT_EQ(db.Statements(form->UniConnection1.ThreadId()),
            tavrino::testing::DepoisDoInicio({"SELECT GET_LOCK('tavrino." + db.Name() + "', 0)"}));
  EXPECT_FALSE(form->btnIniciar->isDown());
}

// "Recalcular" waits for the other program's run, the gauge saying so, with the clock going on and
// a second click adding nothing; then it runs.
TEST_F(StoreRun, TheButtonWaitsForAnotherProgramSayingSo) {
  now = At(10, 0, 30);
  Load(5);
  form->TrayIcon1Click();
  AnotherProgram other(db);
  QString shown;
  std::vector<QString> labels;
  QTimer::singleShot(300, [&] {
    shown = form->Gauge1->Text();
    now = At(10, 0, 31);
    form->Timer1Timer();
    labels.push_back(form->lblTime->text());
    form->btnIniciar->click();
    QTimer::singleShot(300, [&] { other.Ends(); });
  });
  form->btnIniciar->click();

  EXPECT_EQ(shown, "Outro recálculo desta loja em andamento; aguardando");
  EXPECT_EQ(labels, std::vector<QString>{"10:00:31"});
  EXPECT_EQ(form->Gauge1->Text(), "");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(db.Stocks(), Recomputed());
  const auto statements = db.Statements(form->UniConnection1.ThreadId());
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "select id from produtograde"), 1);
}

// The last run in sight: a line in the window and the tray icon's tooltip.
TEST_F(StoreRun, TheLastRunIsToldInTheWindowAndTheTooltip) {
  Load(3);
  EXPECT_EQ(form->LastRun(), "");
  EXPECT_EQ(form->TrayIcon1->toolTip(), "Tavrino");
  now = At(14, 0, 5);
  form->btnIniciar->click();
  const QString line = "Última execução às 14:00: 3 de 3 itens alterados";
  EXPECT_EQ(form->LastRun(), line);
  EXPECT_EQ(form->lblUltimaExecucao->text(), line);
  EXPECT_EQ(form->TrayIcon1->toolTip(), "Tavrino\n" + line);
  EXPECT_TRUE(form->lblUltimaExecucao->isVisibleTo(form.get()));
  EXPECT_EQ(form->lblUltimaExecucao->geometry(), QRect(8, 50, 439, 17));
}

// The set engine counts the items it changed: all of them, then none.
TEST_F(StoreRun, TheSetEngineSaysHowManyItemsItChanged) {
  Load(1234, "engine=set\n");
  now = At(9, 5, 0);
  form->btnIniciar->click();
  EXPECT_EQ(form->LastRun(), "Última execução às 09:05: 1.234 de 1.234 itens alterados");
  now = At(10, 0, 1);
  form->btnIniciar->click();
  EXPECT_EQ(form->LastRun(), "Última execução às 10:00: 0 de 1.234 itens alterados");
}

// With no engine configured, a store with a table that takes no transactions gets the set
// engine, and the line says so and why.
TEST_F(StoreRun, TheLineSaysWhichEngineTheTablesChose) {
  Load(3);
  db.admin().Exec("ALTER TABLE `" + db.Name() + "`.pedido ENGINE=MyISAM");
  now = At(9, 5, 0);
  form->btnIniciar->click();
  EXPECT_EQ(form->LastRun(),
            "Última execução às 09:05: 3 de 3 itens alterados (motor set: a tabela pedido não "
            "aceita transações)");
  EXPECT_EQ(db.Stocks(), Recomputed());
}

// A failure is told with its message, the error box showing as ever.
TEST_F(StoreRun, AFailedRunIsToldWithItsMessage) {
  Load(3);
  db.admin().Exec("DROP TABLE `" + db.Name() + "`.trocagrade");
  now = At(16, 45, 0);
  form->btnIniciar->click();
  ASSERT_EQ(boxes.size(), 1u);
  // The line holds the error's message, as the box does (which may add a full stop).
  const QString prefix = "Última execução falhou às 16:45: ";
  ASSERT_TRUE(form->LastRun().startsWith(prefix)) << form->LastRun().toStdString();
  const QString message = form->LastRun().mid(prefix.size());
  EXPECT_TRUE(message.contains("A tabela trocagrade não existe no banco " +
                               QString::fromStdString(db.Name())))
      << message.toStdString();
  EXPECT_EQ(ErrorBoxText(message), boxes[0].text);
  EXPECT_EQ(form->TrayIcon1->toolTip(), "Tavrino\n" + form->LastRun());
  // The line fits the window; a longer one is cut, and its tooltip holds the whole of it.
  const QLabel* line = form->lblUltimaExecucao;
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
  if (line->text() != form->LastRun()) {
    EXPECT_TRUE(line->text().endsWith(u'…'));
    EXPECT_EQ(line->toolTip(), form->LastRun());
  }
}

// A run cut short (an administrator kills the window's session after the second item) says where
// it stopped and what became of the stocks, in the box, the line and the tooltip alike; the next
// run finishes the job.
TEST_F(StoreRun, ARunCutShortSaysWhereItStoppedAndTheNextRunFinishes) {
  Load(5);
  now = At(16, 45, 0);
  AtItem(2, [&] { db.admin().Exec("KILL " + std::to_string(form->UniConnection1.ThreadId())); });
  form->btnIniciar->click();
  ASSERT_EQ(boxes.size(), 1u);
  const QString said = QString::fromStdString(
      "O recálculo parou na grade 3: a conexão com o banco \"" + db.Name() +
      "\" no servidor 127.0.0.1, porta " + std::to_string(tavrino::testing::TestPort()) +
      ", caiu. As grades antes dela estão salvas com o novo estoque e as demais ficaram como "
      "estavam; o próximo recálculo termina o trabalho. Confira se o MySQL/MariaDB está no ar e a "
      "rede até ele (");
  EXPECT_TRUE(boxes[0].text.startsWith(said)) << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.endsWith(u')' + QString(u'.'))) << boxes[0].text.toStdString();
  EXPECT_EQ(form->LastRun(), "Última execução falhou às 16:45: " + boxes[0].text);
  EXPECT_EQ(form->TrayIcon1->toolTip(), "Tavrino\n" + form->LastRun());
  std::vector<std::string> stocks = Recomputed();
  stocks[2] = stocks[3] = stocks[4] = "999.000";
  EXPECT_EQ(db.Stocks(), stocks);

  form->btnIniciar->click();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(db.Stocks(), Recomputed());
}

// An hourly run left to another program leaves the line as it was; on another day the line
// says the day of the last run.
TEST_F(StoreRun, ARunOfAnotherDaySaysItsDay) {
  now = At(23, 30, 0);
  Load(3);
  form->btnIniciar->click();
  AnotherProgram other(db);
  Tick(At(0, 0, 1, 0, 16));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(form->LastRun(), "Última execução em 15/03/2024 às 23:30: 3 de 3 itens alterados");
  EXPECT_EQ(form->TrayIcon1->toolTip(), "Tavrino\n" + form->LastRun());
}

// Saved settings take effect at the next run, without a restart; saved during a run, once it
// has ended.
TEST_F(StoreRun, SavedSettingsTakeEffectAtTheNextRun) {
  Load(12);
  tavrino::testing::TestDatabase other{"app_other"};
  other.LoadSchema();
  other.Load("INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 999 FROM seq_1_to_4");
  const std::vector<std::string> untouched(4, "999.000");

  form->btnIniciar->click();  // the window's connection is open, on the first store
  EXPECT_EQ(db.Stocks(), Recomputed());
  db.admin().Exec("UPDATE `" + db.Name() + "`.produtograde SET qtestoque = 999");
  AtItem(3, [&] {
    form->mniConfiguracoes->trigger();
    form->frmConfiguracoes->edtBanco->setText(QString::fromStdString(other.Name()));
    form->frmConfiguracoes->btnSalvar->click();
  });
  form->btnIniciar->click();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(db.Stocks(), Recomputed());  // the run went on with the settings it began with
  EXPECT_EQ(other.Stocks(), untouched);

  db.admin().Exec("UPDATE `" + db.Name() + "`.produtograde SET qtestoque = 999");
  form->btnIniciar->click();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(other.Stocks(), std::vector<std::string>(4, "0.000"));
  EXPECT_EQ(db.Stocks(), std::vector<std::string>(12, "999.000"));

  form->mniConfiguracoes->trigger();
  form->frmConfiguracoes->edtBanco->setText(QString::fromStdString(db.Name()));
  form->frmConfiguracoes->btnSalvar->click();
  form->btnIniciar->click();
  EXPECT_EQ(db.Stocks(), Recomputed());
}

// Every run goes into the history with what started it: the button, the menu, the clock; a
// skipped hour too.
TEST_F(StoreRun, EveryRunIsKeptWithWhatStartedIt) {
  tavrino::testing::TempFolder folder("app-history");
  const std::string file = (folder.Path() / "historico.sqlite").string();
  history = historico::Lugar{file, historico::kDiasPadrao};
  now = At(13, 59, 59, 500);
  Load(3);
  form->btnIniciar->click();
  form->mniRecalcular->trigger();
  Tick(At(14, 0, 0, 500));
  {
    AnotherProgram other(db);
    Tick(At(15, 0, 0, 500));
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form->History().Arquivo(), file);

  std::vector<std::vector<std::string>> runs;
  for (const historico::CorridaLida& run : historico::Leitura(file).Corridas()) {
    runs.push_back(
        {run.origem, std::to_string(run.itens), std::to_string(run.alterados), run.Resultado()});
  }
  EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{
                      {"hora cheia", "0", "0", "loja ocupada"},
                      {"hora cheia", "3", "0", "concluída"},
                      {"menu", "3", "0", "concluída"},
                      {"botão Recalcular", "3", "3", "concluída"},
                  }));
}

// A history that cannot be kept is told once, in a box, however many runs there are; the runs go
// on.
TEST_F(StoreRun, AHistoryThatCannotBeKeptIsToldOnce) {
  tavrino::testing::TempFolder folder("app-history");
  const std::string taken = folder.Write("taken", "");
  history = historico::Lugar{taken + "/historico.sqlite", historico::kDiasPadrao};
  Load(3);
  form->btnIniciar->click();
  QCoreApplication::processEvents();
  form->btnIniciar->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(db.Stocks(), Recomputed());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(boxes[0].text.startsWith(
      "O histórico das corridas não pode ser guardado: O "
      "histórico " +
      QString::fromStdString(taken) + "/historico.sqlite não pode ser criado: "))
      << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.endsWith("Os recálculos seguem sem ele."))
      << boxes[0].text.toStdString();
}

}  // namespace
}  // namespace tavrino::app::testing
