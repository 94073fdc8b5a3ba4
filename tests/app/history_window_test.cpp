// The history window offscreen with a year of hourly runs: it opens at once and fills in the
// background; the runs newest first, failed runs marked; a run's items, searched and sorted; the
// items that change most; the chart per day; the export; from the tray menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <numeric>

#include "app/frm_historico.h"
#include "form_fixture.h"
#include "historico/banco.h"
#include "historico/historico.h"
#include "temp_folder.h"
#include "test_server.h"

namespace tavrino::app::testing {
namespace {

// A year of hourly runs (sql/big-history.sql) up to now, and a failed run after them.
class BigHistory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new tavrino::testing::TempFolder("big-history");
    file_ = (folder_->Path() / "historico.sqlite").string();
    { historico::Historico made(historico::Lugar{file_, historico::kDiasPadrao}); }
    historico::Banco banco(file_, false);
    banco.Executa(
        tavrino::testing::ReadFile(std::string(TAVRINO_SOURCE_DIR) + "/sql/big-history.sql")
            .c_str());
    historico::Historico historico(historico::Lugar{file_, historico::kDiasPadrao});
    recalc::Diario::Corrida run;
    run.inicio = std::chrono::system_clock::now();
    run.fim = run.inicio + std::chrono::seconds(1);
    historico.Comeca(run);
    historico.Alterado("7", "1.000", "2.000");
    run.desfecho = recalc::Desfecho::Erro;
    run.mensagem = "Grade 9: o servidor parou";
    run.alterados = 1;
    historico.Termina(run);
  }
  static void TearDownTestSuite() { delete folder_; }

  // Opens the window and services events until its history has arrived: false after 60 s.
  bool Open() {
    window =
        std::make_unique<TfrmHistorico>(file_, [] { return QDateTime::currentMSecsSinceEpoch(); });
    bool loaded = false;
    QObject::connect(window.get(), &TfrmHistorico::carregado, [&] { loaded = true; });
    window->show();
    QElapsedTimer waited;
    waited.start();
    while (!loaded && waited.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return loaded;
  }

  static tavrino::testing::TempFolder* folder_;
  static std::string file_;
  std::unique_ptr<TfrmHistorico> window;
};

tavrino::testing::TempFolder* BigHistory::folder_ = nullptr;
std::string BigHistory::file_;

TEST_F(BigHistory, OpensAtOnceAndShowsTheRunsNewestFirst) {
  QElapsedTimer shown;
  shown.start();
  window =
      std::make_unique<TfrmHistorico>(file_, [] { return QDateTime::currentMSecsSinceEpoch(); });
  window->show();
  // It shows before the history is read.
  EXPECT_TRUE(window->Carregando());
  EXPECT_TRUE(window->isVisible());
  window.reset();

  ASSERT_TRUE(Open());
  ModeloCorridas& runs = *window->corridas;
  ASSERT_EQ(runs.rowCount(), 8761);
  // The failed run is the newest; then the hourly ones, newest first.
  // Its result in a word, its message whole in the tooltip.
  EXPECT_EQ(runs.data(runs.index(0, 6), Qt::DisplayRole).toString(), "erro");
  EXPECT_TRUE(runs.data(runs.index(0, 6), Qt::ToolTipRole)
                  .toString()
                  .endsWith("erro: Grade 9: o servidor parou"));
  EXPECT_TRUE(runs.data(runs.index(0, 6), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(runs.data(runs.index(0, 0), Qt::DecorationRole).isNull());
  EXPECT_EQ(runs.Corrida(1).id, 8760);
  EXPECT_EQ(runs.Corrida(8760).id, 1);
  EXPECT_FALSE(runs.data(runs.index(1, 6), Qt::ForegroundRole).isValid());
  const QStringList row = [&] {
    QStringList cells;
    for (int column = 1; column < 7; ++column) {
      cells << runs.data(runs.index(1, column), Qt::DisplayRole).toString();
    }
    return cells;
  }();
  EXPECT_EQ(row, (QStringList{"hora cheia", "set", "4.210", "114", "2,5 s", "concluída"}));
  EXPECT_EQ(runs.data(runs.index(1, 0), Qt::DisplayRole).toString(),
            QDateTime::fromMSecsSinceEpoch(runs.Corrida(1).inicio)
                .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
  EXPECT_EQ(window->lblEstado->text(),
            "8.761 corridas no histórico " + QString::fromStdString(file_));
}

TEST_F(BigHistory, TheChosenRunsItemsAreSearchedAndSorted) {
  ASSERT_TRUE(Open());
  // The newest run is chosen: the failed one, with its one item.
  EXPECT_EQ(window->CorridaEscolhida(), window->corridas->Corrida(0).id);
  EXPECT_EQ(window->itensFiltrados->rowCount(), 1);
  window->tblCorridas->selectRow(1);
  EXPECT_EQ(window->CorridaEscolhida(), 8760);
  EXPECT_EQ(window->lblItens->text(), "Itens alterados pela corrida 8760: 114");
  QSortFilterProxyModel& items = *window->itensFiltrados;
  ASSERT_EQ(items.rowCount(), 114);
  // By id, as numbers.
  EXPECT_EQ(items.data(items.index(0, 0)).toString(), "1");
  for (int row = 1; row < items.rowCount(); ++row) {
    EXPECT_LE(items.data(items.index(row - 1, 0), Qt::UserRole).toLongLong(),
              items.data(items.index(row, 0), Qt::UserRole).toLongLong());
  }
  // Item 1 of run 8760 (sql/big-history.sql): 11.000 to 9.250.
  EXPECT_EQ(items.data(items.index(0, 1)).toString(), "11,000");
  EXPECT_EQ(items.data(items.index(0, 2)).toString(), "9,250");
  EXPECT_EQ(items.data(items.index(0, 3)).toString(), "-1,750");
  // By difference.
  window->tblItens->sortByColumn(3, Qt::AscendingOrder);
  for (int row = 1; row < items.rowCount(); ++row) {
    EXPECT_LE(items.data(items.index(row - 1, 3), Qt::UserRole).toDouble(),
              items.data(items.index(row, 3), Qt::UserRole).toDouble());
  }
  // The search by id.
  window->edtBusca->setText(QStringLiteral("1"));
  EXPECT_GT(items.rowCount(), 0);
  EXPECT_LT(items.rowCount(), 114);
  for (int row = 0; row < items.rowCount(); ++row) {
    EXPECT_TRUE(items.data(items.index(row, 0)).toString().startsWith(u'1'));
  }
  window->edtBusca->setText(QStringLiteral("99999"));
  EXPECT_EQ(items.rowCount(), 0);
}

// The items corrected in the most runs of the last 30 days, with the sum of their differences,
// and the items corrected per day.
TEST_F(BigHistory, TheItemsThatChangeMostAndTheChartPerDay) {
  ASSERT_TRUE(Open());
  const qint64 since =
      QDate::currentDate().addDays(1 - TfrmHistorico::kDias).startOfDay().toMSecsSinceEpoch();
  std::int64_t runs = 0, changed = 0;
  for (int row = 0; row < window->corridas->rowCount(); ++row) {
    const historico::CorridaLida& run = window->corridas->Corrida(row);
    if (run.inicio < since) break;
    ++runs;
    changed += run.alterados;
  }
  ModeloTabela& most = *window->maisMudam;
  ASSERT_GT(most.rowCount(), 11);
  // Item 1 changes in every run (the failed one has item 7 only); items 2 to 11 in every tenth.
  EXPECT_EQ(most.data(most.index(0, 0), Qt::DisplayRole).toString(), "1");
  EXPECT_EQ(most.data(most.index(0, 1), Qt::UserRole).toLongLong(), runs - 1);
  const historico::ItemQueMuda& first = [&] {
    static historico::ItemQueMuda item;
    for (const historico::ItemQueMuda& i : historico::Leitura(file_).MaisMudam(since, 1)) {
      item = i;
    }
    return item;
  }();
  EXPECT_EQ(most.data(most.index(0, 2), Qt::DisplayRole).toString(),
            QString::fromStdString(first.soma).replace(u'.', u','));
  for (int row = 1; row <= 10; ++row) {
    const int item = most.data(most.index(row, 0), Qt::DisplayRole).toInt();
    EXPECT_TRUE(item >= 2 && item <= 11) << item;
  }
  const std::vector<std::int64_t>& perDay = window->grafico->PorDia();
  ASSERT_EQ(perDay.size(), static_cast<std::size_t>(TfrmHistorico::kDias));
  EXPECT_EQ(std::accumulate(perDay.begin(), perDay.end(), std::int64_t{0}), changed);
  EXPECT_EQ(window->grafico->Primeiro(), QDate::currentDate().addDays(1 - TfrmHistorico::kDias));
  EXPECT_GT(perDay.front(), 0);
  EXPECT_GT(perDay.back(), 0);
}

// The chosen run, or a period, as a CSV file for a spreadsheet.
TEST_F(BigHistory, ExportsARunOrAPeriod) {
  ASSERT_TRUE(Open());
  tavrino::testing::TempFolder out("export");
  const QString run = QString::fromStdString((out.Path() / "corrida.csv").string());
  EXPECT_EQ(window->Exporta(run, 8760, {}, {}), "");
  QFile file(run);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(
      text.startsWith("\xEF\xBB\xBF"
                      "Corrida;Data;Hora;Item;Estoque antes;Estoque depois;Diferença\r\n"));
  EXPECT_EQ(text.count("\r\n"), 115);
  EXPECT_EQ(text.count("\r\n8760;"), 114);

  const QString period = QString::fromStdString((out.Path() / "periodo.csv").string());
  const QDate today = QDate::currentDate();
  EXPECT_EQ(window->Exporta(period, std::nullopt, today.addDays(-1), today), "");
  QFile days(period);
  ASSERT_TRUE(days.open(QIODevice::ReadOnly));
  EXPECT_GT(days.readAll().count("\r\n"), 24 * 114);
}

// Two stores in one file: loja1's runs (one changed item 7, a failed one with a long message) and
// loja2's (two changed its own item 7).
class TwoStores : public ::testing::Test {
 protected:
  static constexpr const char* kMensagem =
      "O recálculo parou na grade 1125: a conexão com o banco \"loja1\" no servidor 127.0.0.1, "
      "porta 3306, caiu. As grades antes dela estão salvas com o novo estoque e as demais "
      "ficaram como estavam; o próximo recálculo termina o trabalho. Confira se o MySQL/MariaDB "
      "está no ar e a rede até ele (Lost connection to server during query).";

  void SetUp() override {
    historico::Historico historico(historico::Lugar{file, historico::kDiasPadrao});
    const auto corrida = [&](const historico::Loja& loja, const std::string& antes,
                             const std::string& depois, recalc::Desfecho desfecho,
                             const std::string& mensagem) {
      recalc::Diario::Corrida run;
      run.inicio = std::chrono::system_clock::now() - std::chrono::minutes(10);
      run.fim = run.inicio + std::chrono::seconds(75);
      run.servidor = loja.servidor;
      run.porta = static_cast<unsigned>(loja.porta);
      run.banco = loja.banco;
      run.itens = 1'000'000;
      run.alterados = 1;
      run.desfecho = desfecho;
      run.mensagem = mensagem;
      historico.Comeca(run);
      historico.Alterado("7", antes, depois);
      historico.Termina(run);
    };
    corrida(loja1, "1.000", "2.000", recalc::Desfecho::Concluida, "");
    corrida(loja2, "5.000", "9.000", recalc::Desfecho::Concluida, "");
    corrida(loja2, "9.000", "10.000", recalc::Desfecho::Concluida, "");
    corrida(loja1, "2.000", "3.000", recalc::Desfecho::Erro, kMensagem);
  }

  // Services events until the window's history has arrived: false after 60 s.
  bool Loaded() {
    QElapsedTimer waited;
    waited.start();
    while (window->Carregando() && waited.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !window->Carregando();
  }

  void Open(const historico::Escopo& loja) {
    window = std::make_unique<TfrmHistorico>(
        file, [] { return QDateTime::currentMSecsSinceEpoch(); }, loja);
    window->show();
    ASSERT_TRUE(Loaded());
  }

  // Every column of the runs shows whole in the table's width: nothing to scroll sideways.
  void EveryColumnShows() {
    QTableView& table = *window->tblCorridas;
    for (int column = 0; column < window->corridas->columnCount(); ++column) {
      EXPECT_LE(table.horizontalHeader()->sectionViewportPosition(column) +
                    table.horizontalHeader()->sectionSize(column),
                table.viewport()->width())
          << window->corridas->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                 .toString()
                 .toStdString();
    }
    EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
  }

  const historico::Loja loja1{"127.0.0.1", 3306, "loja1"};
  const historico::Loja loja2{"127.0.0.1", 3306, "loja2"};
  tavrino::testing::TempFolder folder{"two-stores"};
  std::string file = (folder.Path() / "historico.sqlite").string();
  std::unique_ptr<TfrmHistorico> window;
};

// The group's store by default; the selector shows the other's, or both, each run and each item
// with its store: item 7 of loja1 and item 7 of loja2 are two items.
TEST_F(TwoStores, EachStoreOnItsOwnOrAllWithTheirStore) {
  Open(loja1);
  ModeloCorridas& runs = *window->corridas;
  ASSERT_EQ(runs.rowCount(), 2);
  EXPECT_EQ(runs.columnCount(), 7);
  EXPECT_EQ(runs.Corrida(0).banco, "loja1");
  EXPECT_EQ(runs.Corrida(1).banco, "loja1");
  ASSERT_TRUE(window->cmbLoja->isVisible());
  ASSERT_EQ(window->cmbLoja->count(), 3);
  EXPECT_EQ(window->cmbLoja->itemText(0), "Loja 127.0.0.1:3306/loja1 (a destas configurações)");
  EXPECT_EQ(window->cmbLoja->itemText(1), "Loja 127.0.0.1:3306/loja2");
  EXPECT_EQ(window->cmbLoja->itemText(2), "Todas as lojas");
  ModeloTabela& most = *window->maisMudam;
  ASSERT_EQ(most.rowCount(), 1);
  EXPECT_EQ(most.columnCount(), 3);
  EXPECT_EQ(most.data(most.index(0, 1), Qt::DisplayRole).toString(), "2");
  EXPECT_EQ(most.data(most.index(0, 2), Qt::DisplayRole).toString(), "2,000");
  const std::vector<std::int64_t>& perDay = window->grafico->PorDia();
  EXPECT_EQ(std::accumulate(perDay.begin(), perDay.end(), std::int64_t{0}), 2);

  window->cmbLoja->setCurrentIndex(1);
  emit window->cmbLoja->activated(1);
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(runs.rowCount(), 2);
  EXPECT_EQ(runs.Corrida(0).banco, "loja2");
  EXPECT_EQ(most.data(most.index(0, 2), Qt::DisplayRole).toString(), "5,000");

  window->cmbLoja->setCurrentIndex(2);
  emit window->cmbLoja->activated(2);
  ASSERT_TRUE(Loaded());
  EXPECT_FALSE(window->LojaEscolhida().has_value());
  ASSERT_EQ(runs.rowCount(), 4);
  ASSERT_EQ(runs.columnCount(), 8);
  EXPECT_EQ(runs.headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), "Loja");
  EXPECT_EQ(runs.data(runs.index(0, 7), Qt::DisplayRole).toString(), "127.0.0.1:3306/loja1");
  ASSERT_EQ(most.rowCount(), 2);
  ASSERT_EQ(most.columnCount(), 4);
  QStringList items;
  for (int row = 0; row < 2; ++row) {
    items << most.data(most.index(row, 0), Qt::DisplayRole).toString() + " " +
                 most.data(most.index(row, 1), Qt::DisplayRole).toString() + " " +
                 most.data(most.index(row, 2), Qt::DisplayRole).toString() + " " +
                 most.data(most.index(row, 3), Qt::DisplayRole).toString();
  }
  EXPECT_EQ(items,
            (QStringList{"7 2 5,000 127.0.0.1:3306/loja2", "7 2 2,000 127.0.0.1:3306/loja1"}));
  EXPECT_EQ(std::accumulate(perDay.begin(), perDay.end(), std::int64_t{0}), 4);
}

// At its size on a 1280×800 desktop every column of the runs shows, one store's or all; a failed
// run's message shows whole in the detail line and the tooltip.
TEST_F(TwoStores, EveryColumnAndTheWholeMessageShow) {
  Open(loja1);
  EXPECT_LE(window->frameGeometry().width(), 1280);
  EXPECT_LE(window->frameGeometry().height(), 800 - 40);
  EveryColumnShows();
  window->tblCorridas->selectRow(0);
  EXPECT_EQ(window->corridas->Corrida(0).desfecho, "erro");
  EXPECT_EQ(window->lblDetalhe->text(),
            QStringLiteral("Corrida 4, loja 127.0.0.1:3306/loja1: erro: ") + kMensagem);
  EXPECT_TRUE(window->lblDetalhe->wordWrap());
  EXPECT_EQ(window->corridas->data(window->corridas->index(0, 3), Qt::ToolTipRole).toString(),
            window->lblDetalhe->text());
  window->EscolheLoja(std::nullopt);
  ASSERT_TRUE(Loaded());
  EveryColumnShows();
}

// The export's period shows its dates whole, and the file dialog opens in the user's documents.
TEST_F(TwoStores, TheExportShowsItsDatesWholeAndOpensInTheDocuments) {
  Open(loja1);
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty() || !QDir(documents).exists()) documents = QDir::homePath();
  int dates = 0;
  QString folderShown;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      folderShown = dialog->directory().absolutePath();
      dialog->reject();
    } else if (auto* choice = qobject_cast<QDialog*>(modal); choice != nullptr && dates == 0) {
      for (QDateEdit* date : choice->findChildren<QDateEdit*>()) {
        const QLineEdit* line = date->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()) + 4,
                  line->contentsRect().width())
            << line->text().toStdString();
        ++dates;
      }
      choice->accept();
    }
  });
  watch.start();
  window->btnExportar->click();
  watch.stop();
  EXPECT_EQ(dates, 2);
  EXPECT_EQ(folderShown, QDir(documents).absolutePath());
}

// "Histórico…" in the tray icon's menu (the window's menu too) opens the window, once.
class HistoryMenu : public FormTest {};

TEST_F(HistoryMenu, OpensTheHistoryWindowOnce) {
  tavrino::testing::TempFolder folder("menu-history");
  history = historico::Lugar{(folder.Path() / "h.sqlite").string(), historico::kDiasPadrao};
  Create();
  const QList<QAction*> items = form->PopupMenu1->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[3]->text(), "Histórico…");
  EXPECT_EQ(form->frmHistorico, nullptr);
  items[3]->trigger();
  ASSERT_NE(form->frmHistorico, nullptr);
  EXPECT_TRUE(form->frmHistorico->isVisible());
  EXPECT_EQ(form->frmHistorico->windowTitle(), "Histórico do Tavrino");
  TfrmHistorico* opened = form->frmHistorico;
  items[3]->trigger();
  EXPECT_EQ(form->frmHistorico, opened);
}

}  // namespace
}  // namespace tavrino::app::testing
