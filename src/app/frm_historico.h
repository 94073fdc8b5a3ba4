#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "historico/consultas.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QThread;

namespace tavrino::app {

// Writes an export to a spreadsheet file whole or not at all: empty when it did, otherwise the
// message that says why it could not.
QString GravaPlanilha(const QString& arquivo, const std::string& texto);

// The runs, newest first: date and time, what started it, engine, items, items changed,
// duration, result (in a word: its message is the tooltip's), and the store where the runs of
// several stores show together. A run that did not do every item is marked (red, with a warning
// sign); a count the history does not know is "—".
class ModeloCorridas : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void Troca(std::vector<historico::CorridaLida> corridas, bool comLoja);
  const historico::CorridaLida& Corrida(int linha) const {
    return corridas_[static_cast<std::size_t>(linha)];
  }
  int rowCount(const QModelIndex& = {}) const override {
    return static_cast<int>(corridas_.size());
  }
  int columnCount(const QModelIndex& = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<historico::CorridaLida> corridas_;
  bool comLoja_ = false;
};

// Rows of a few columns of text, each with the value it sorts by (Qt::UserRole): the items of a
// run (item, before, after, difference) and the items that change most (item, runs, sum).
class ModeloTabela : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Celula {
    QString texto;
    QVariant ordem;
  };
  explicit ModeloTabela(QStringList cabecalhos, QObject* parent = nullptr)
      : QAbstractTableModel(parent), cabecalhos_(std::move(cabecalhos)) {}
  // The rows, and the headings when they change (a store column added or taken away).
  void Troca(std::vector<std::vector<Celula>> linhas, QStringList cabecalhos = {});
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(linhas_.size()); }
  int columnCount(const QModelIndex& = {}) const override {
    return static_cast<int>(cabecalhos_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList cabecalhos_;
  std::vector<std::vector<Celula>> linhas_;
};

// Items corrected per day, a bar a day, painted here.
class GraficoDiario : public QWidget {
  Q_OBJECT
 public:
  explicit GraficoDiario(QWidget* parent = nullptr);
  // A value per day, the first day first.
  void Troca(QDate primeiro, std::vector<std::int64_t> porDia);
  const std::vector<std::int64_t>& PorDia() const { return porDia_; }
  QDate Primeiro() const { return primeiro_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QDate primeiro_;
  std::vector<std::int64_t> porDia_;
};

// The history window: the runs, the selected run's changed items (sortable, searched by id),
// the items corrected in the most runs over the last 30 days with the sum of their differences,
// a chart of the items corrected per day over those days, and "Exportar…" to a spreadsheet.
// Each of them is of the store of the program's option group; where the file holds the runs of
// other stores too, a selector shows another store's, or all of them, each with its store.
//
// It opens at once: the history is read on a thread of its own, with its own connection to the
// file, and shown when it has arrived; a run's items, read through the file's key, when the run
// is chosen. The window's runs go on meanwhile.
class TfrmHistorico : public QWidget {
  Q_OBJECT
 public:
  // arquivo: the history's file, empty when it is off; agora: the clock, in milliseconds since
  // 1970-01-01 UTC; loja: the store of the program's option group, shown first (none: every
  // store's runs, until one is chosen).
  TfrmHistorico(std::string arquivo, std::function<std::int64_t()> agora,
                historico::Escopo loja = std::nullopt, QWidget* parent = nullptr);
  ~TfrmHistorico() override;

  static constexpr int kDias = 30;

  // Reads the history again (after a run), in the background.
  void Recarrega();
  bool Carregando() const { return leitor_ != nullptr; }
  // The selected run, if any.
  std::optional<std::int64_t> CorridaEscolhida() const;
  // The store whose runs are shown; none: every store's.
  historico::Escopo LojaEscolhida() const { return escopo_; }
  // Shows another store's runs (none: every store's), read again in the background.
  void EscolheLoja(const historico::Escopo& loja);
  // Writes the changed items of a run, or of the runs that began from de to ate (local days), as
  // a CSV file for a spreadsheet; the error's message, empty when written.
  QString Exporta(const QString& arquivo, std::optional<std::int64_t> corrida, QDate de, QDate ate);

  QLabel* lblEstado;
  QComboBox* cmbLoja;  // shown where the file holds the runs of more than one store
  QTableView* tblCorridas;
  QLabel* lblDetalhe;  // the chosen run in full: its store and how it ended, its message whole
  QLabel* lblItens;
  QLineEdit* edtBusca;
  QTableView* tblItens;
  QTableView* tblMaisMudam;
  GraficoDiario* grafico;
  QPushButton* btnExportar;
  QPushButton* btnFechar;
  ModeloCorridas* corridas;
  ModeloTabela* itens;
  QSortFilterProxyModel* itensFiltrados;
  ModeloTabela* maisMudam;

 signals:
  // The history read in the background is shown.
  void carregado();
  // An item of the lists was double-clicked: its stock to be explained.
  void explicaItem(const QString& item);

 private:
  struct Carga;
  void Carregou();
  void MostraItens();
  void btnExportarClick();
  // The selector's stores: the group's and the file's, and "all" where there are several.
  void MostraLojas(const std::vector<historico::Loja>& lojas);

  std::string arquivo_;
  historico::Escopo lojaDoGrupo_;
  historico::Escopo escopo_;  // the store shown; none: every store
  std::function<std::int64_t()> agora_;
  QThread* leitor_ = nullptr;
  std::shared_ptr<Carga> carga_;
  bool deNovo_ = false;  // asked to read again while reading
};

}  // namespace tavrino::app
