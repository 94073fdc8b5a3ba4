// The ledger window offscreen against the private server: a product's grid with the wrong items
// marked, an item's ledger chosen from it, the movements that do not count and their reasons on
// request, the item's corrections from the history beside them, the export; from the tray menu,
// and from a double click on an item of the history window.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "app/frm_extrato.h"
#include "app/frm_historico.h"
#include "form_fixture.h"
#include "historico/historico.h"
#include "temp_folder.h"
#include "test_server.h"

namespace tavrino::app::testing {
namespace {

// Product 7: item 1 right at 5 (an entry of 5); item 2 held at 9 but counted 10 on 2024-03-10
// at 14:00, with an entry of 5 after it, an order of 2 the same day before the count and an
// invoice of type C.
const char kLoja[] =
    R"(INSERT INTO produtograde VALUES (1, 7, 'P', 'azul', 5), (2, 7, 'M', 'azul', 9),
                                       (3, 8, 'M', 'verde', 0);
       INSERT INTO cadInventGrade VALUES (1, 'Balanço de março', '2024-03-10', '14:00:00');
       INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 2, 10);
       INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11'),
                                     (2, 'C', '2024-03-12', '09:00:00', '2024-03-12');
       INSERT INTO nfentradasitens VALUES (1, 1), (2, 2);
       INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5), (1, 2, 5), (2, 2, 3);
       INSERT INTO pedido VALUES (4, 'S', 'I', '2024-03-10', '13:00:00');
       INSERT INTO pedidoitens VALUES (40, 4);
       INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (40, 2, 2);)";

class LedgerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    db.LoadSchema();
    db.Load(kLoja);
    file = (folder.Path() / "historico.sqlite").string();
    historico::Historico historico(historico::Lugar{file, historico::kDiasPadrao});
    recalc::Diario::Corrida run;
    run.inicio = std::chrono::system_clock::now();
    run.fim = run.inicio + std::chrono::seconds(1);
    run.servidor = "127.0.0.1";
    run.porta = 3306;
    run.banco = "loja";
    historico.Comeca(run);
    historico.Alterado("2", "12.000", "9.000");
    run.alterados = 1;
    historico.Termina(run);
    window = std::make_unique<TfrmExtrato>(db.Options(), file,
                                           historico::Loja{"127.0.0.1", 3306, "loja"});
    window->show();
  }

  // Services events until what was asked has been read: false after 60 s.
  bool Read() {
    QElapsedTimer waited;
    waited.start();
    while (window->Carregando() && waited.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !window->Carregando();
  }

  static QStringList Row(QStandardItemModel& model, int row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
      cells << model.item(row, column)->text();
    }
    return cells;
  }

  tavrino::testing::TestDatabase db{"ledger_window"};
  tavrino::testing::TempFolder folder{"ledger-window"};
  std::string file;
  std::unique_ptr<TfrmExtrato> window;
};

TEST_F(LedgerWindow, AProductsGridThenAnItemsLedgerWithTheReasonsAndCorrections) {
  window->cmbBusca->setCurrentIndex(TfrmExtrato::Produto);
  window->edtBusca->setText(QStringLiteral("7"));
  QTest::keyClick(window->edtBusca, Qt::Key_Return);
  EXPECT_TRUE(window->Carregando());
  ASSERT_TRUE(Read());
  QStandardItemModel& grid = *window->grade;
  ASSERT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(Row(grid, 0), (QStringList{"1", "P", "azul", "5,000", "5,000", "0,000"}));
  EXPECT_EQ(Row(grid, 1), (QStringList{"⚠ 2", "M", "azul", "9,000", "15,000", "6,000"}));
  EXPECT_FALSE(grid.item(0, 0)->data(Qt::ForegroundRole).isValid());
  EXPECT_EQ(grid.item(1, 3)->foreground().color(), QColor(0xC0, 0x00, 0x00));
  EXPECT_EQ(window->lblEstado->text(),
            "Produto 7: 2 itens, 1 com estoque diferente do recalculado. Escolha um item para ver "
            "seu extrato.");

  // The wrong item chosen: its ledger, the counting lines only.
  const QModelIndex second = window->tblGrade->model()->index(1, 0);
  emit window->tblGrade->activated(second);
  ASSERT_TRUE(Read());
  QStandardItemModel& ledger = *window->extrato;
  ASSERT_EQ(ledger.rowCount(), 2);
  EXPECT_EQ(Row(ledger, 0),
            (QStringList{"10/03/2024", "14:00:00", "inventário", "1", "10,000", "10,000", ""}));
  EXPECT_EQ(Row(ledger, 1),
            (QStringList{"11/03/2024", "09:00:00", "entrada", "1", "5,000", "15,000", ""}));
  EXPECT_TRUE(window->lblCabeca->text().startsWith(
      "Item 2, produto 7, tamanho M, cor azul. Estoque gravado 9,000; recalculado 15,000; "
      "diferença 6,000.\nPonto de partida: inventário 1 (Balanço de março) de 10/03/2024 às "
      "14:00:00, contado 10,000"))
      << window->lblCabeca->text().toStdString();
  EXPECT_EQ(window->lblEstado->text(), "O estoque do item 2 está diferente do recalculado.");
  // The grid stays, for the next item.
  EXPECT_EQ(grid.rowCount(), 2);

  // The movements that do not count, each with its reason, in grey.
  window->chkTodas->setChecked(true);
  ASSERT_EQ(ledger.rowCount(), 4);
  EXPECT_EQ(Row(ledger, 0), (QStringList{"10/03/2024", "13:00:00", "pedido", "4", "-2,000", "",
                                         "no dia do inventário, antes da hora dele (14:00:00)"}));
  EXPECT_EQ(Row(ledger, 3), (QStringList{"12/03/2024", "09:00:00", "entrada", "2", "3,000", "",
                                         "nota de tipo \"C\" (só contam as de tipo B ou AB)"}));
  EXPECT_EQ(ledger.item(0, 0)->foreground().color(), QColor(0x80, 0x80, 0x80));
  window->chkTodas->setChecked(false);
  EXPECT_EQ(ledger.rowCount(), 2);

  // The item's corrections kept in the history.
  QStandardItemModel& corrections = *window->correcoes;
  ASSERT_EQ(corrections.rowCount(), 1);
  EXPECT_EQ(Row(corrections, 0).mid(3), (QStringList{"12,000", "9,000", "-3,000"}));

  // Exported for a spreadsheet set up for Brazil.
  window->chkTodas->setChecked(true);
  const QString csv = QString::fromStdString((folder.Path() / "extrato.csv").string());
  EXPECT_EQ(window->Exporta(csv), "");
  QFile exported(csv);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(exported.readAll()),
            QString::fromUtf8(
                "\xEF\xBB\xBFItem;Data;Hora;Tipo;Documento;Quantidade;Saldo;Não conta porque\r\n"
                "2;10/03/2024;13:00:00;pedido;4;-2,000;;no dia do inventário, antes da hora dele "
                "(14:00:00)\r\n"
                "2;10/03/2024;14:00:00;inventário;1;10,000;10,000;\r\n"
                "2;11/03/2024;09:00:00;entrada;1;5,000;15,000;\r\n"
                "2;12/03/2024;09:00:00;entrada;2;3,000;;\"nota de tipo \"\"C\"\" (só contam as de "
                "tipo B ou AB)\"\r\n"
                "2;;;recalculado;;;15,000;\r\n"
                "2;;;gravado;;;9,000;\r\n"));
}

// An unknown item or product is said so; the window stays as it was.
TEST_F(LedgerWindow, WhatTheStoreDoesNotHoldIsSaid) {
  window->Pede(QStringLiteral("99"), TfrmExtrato::Item);
  ASSERT_TRUE(Read());
  EXPECT_EQ(window->lblEstado->text(), "A loja não tem o item de grade 99");
  EXPECT_EQ(window->extrato->rowCount(), 0);
  EXPECT_FALSE(window->btnExportar->isEnabled());
  window->Pede(QStringLiteral("3"), TfrmExtrato::Item);
  ASSERT_TRUE(Read());
  EXPECT_EQ(window->lblEstado->text(), "O estoque do item 3 está certo.");
  EXPECT_TRUE(window->lblCabeca->text().contains("Sem inventário"));
  EXPECT_TRUE(window->btnExportar->isEnabled());
  window->Pede(QStringLiteral("77"), TfrmExtrato::Produto);
  ASSERT_TRUE(Read());
  EXPECT_EQ(window->lblEstado->text(), "A loja não tem itens de grade do produto 77");
}

// "Explicar estoque…" in the tray icon's menu (the window's menu too) opens the window, once.
class LedgerMenu : public FormTest {};

TEST_F(LedgerMenu, OpensTheLedgerWindowOnce) {
  tavrino::testing::TempFolder folder("menu-ledger");
  history = historico::Lugar{(folder.Path() / "h.sqlite").string(), historico::kDiasPadrao};
  Create();
  const QList<QAction*> items = form->PopupMenu1->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[4]->text(), "Explicar estoque…");
  EXPECT_EQ(form->frmExtrato, nullptr);
  items[4]->trigger();
  ASSERT_NE(form->frmExtrato, nullptr);
  EXPECT_TRUE(form->frmExtrato->isVisible());
  EXPECT_EQ(form->frmExtrato->windowTitle(), "Explicar estoque");
  TfrmExtrato* opened = form->frmExtrato;
  items[4]->trigger();
  EXPECT_EQ(form->frmExtrato, opened);
}

// A double click on an item of the history window's lists asks for its ledger.
TEST(HistoryLists, ADoubleClickOnAnItemExplainsIt) {
  tavrino::testing::TempFolder folder("history-dblclick");
  const std::string file = (folder.Path() / "h.sqlite").string();
  {
    historico::Historico historico(historico::Lugar{file, historico::kDiasPadrao});
    recalc::Diario::Corrida run;
    run.inicio = std::chrono::system_clock::now();
    run.fim = run.inicio + std::chrono::seconds(1);
    historico.Comeca(run);
    historico.Alterado("42", "1.000", "2.000");
    run.alterados = 1;
    historico.Termina(run);
  }
  TfrmHistorico window(file, [] { return QDateTime::currentMSecsSinceEpoch(); });
  QSignalSpy asked(&window, &TfrmHistorico::explicaItem);
  window.show();
  QElapsedTimer waited;
  waited.start();
  while (window.Carregando() && waited.elapsed() < 60'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_FALSE(window.Carregando());
  for (QTableView* list : {window.tblItens, window.tblMaisMudam}) {
    ASSERT_GT(list->model()->rowCount(), 0);
    const QModelIndex cell = list->model()->index(0, 1);
    emit list->doubleClicked(cell);
  }
  ASSERT_EQ(asked.count(), 2);
  EXPECT_EQ(asked.at(0).at(0).toString(), "42");
  EXPECT_EQ(asked.at(1).at(0).toString(), "42");
}

}  // namespace
}  // namespace tavrino::app::testing
