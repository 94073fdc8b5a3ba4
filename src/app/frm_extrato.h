#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "historico/consultas.h"
#include "recalc/extrato.h"
#include "store/connection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QThread;

namespace tavrino::app {

// "Por que este estoque?": a grid item's ledger, or a product's grid. A field takes an item's id
// or a product's code; a product lists its items (size, colour, stock held, figure recomputed,
// difference; the wrong ones marked), and choosing one opens its ledger: the count, each
// movement that counts with the running balance, on request those that do not count with the
// reason, and beside them the item's corrections kept in the history. "Exportar…" writes the
// ledger for a spreadsheet set up for Brazil.
//
// The store is read on a thread of its own, with a connection of its own, read only; the window
// answers meanwhile, and the runs go on.
class TfrmExtrato : public QWidget {
  Q_OBJECT
 public:
  // opcoes: the store's connection settings; arquivo: the history's file (empty: off); loja: the
  // store as the history names it.
  TfrmExtrato(store::ConnectionOptions opcoes, std::string arquivo, historico::Escopo loja,
              QWidget* parent = nullptr);
  ~TfrmExtrato() override;

  enum Busca { Item = 0, Produto = 1 };
  // Reads an item's ledger, or a product's grid, in the background.
  void Mostra(const QString& texto, Busca busca);
  // The same, written into the field first (an item chosen in another window).
  void Pede(const QString& texto, Busca busca);
  bool Carregando() const { return leitor_ != nullptr; }
  // Writes the ledger shown for a spreadsheet; the error's message, empty when written.
  QString Exporta(const QString& arquivo);
  const std::optional<recalc::Explicacao>& Explicacao() const { return explicacao_; }

  QComboBox* cmbBusca;
  QLineEdit* edtBusca;
  QPushButton* btnMostrar;
  QLabel* lblEstado;
  QTableView* tblGrade;
  QLabel* lblCabeca;
  QCheckBox* chkTodas;
  QTableView* tblExtrato;
  QTableView* tblCorrecoes;
  QPushButton* btnExportar;
  QPushButton* btnFechar;
  QStandardItemModel* grade;
  QStandardItemModel* extrato;
  QStandardItemModel* correcoes;

 signals:
  // What was read in the background is shown.
  void carregado();

 private:
  struct Carga;
  void Le(const QString& texto, Busca busca);
  void Carregou();
  void MostraGrade();
  void MostraExtrato();
  void btnExportarClick();

  store::ConnectionOptions opcoes_;
  std::string arquivo_;
  historico::Escopo loja_;
  QThread* leitor_ = nullptr;
  std::shared_ptr<Carga> carga_;
  // Asked for while reading: read once the reading ends.
  std::optional<std::pair<QString, Busca>> proxima_;
  std::vector<recalc::ItemDoProduto> itens_;
  std::optional<recalc::Explicacao> explicacao_;
  std::vector<historico::AlteracaoLida> mudancas_;
};

}  // namespace tavrino::app
