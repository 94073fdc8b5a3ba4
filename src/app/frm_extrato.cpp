/*
 * Shows why an item has the stock it has: the grid of a product, the ledger of one item with its
 * running balance, and the corrections recorded for it. A request goes through Mostra to Le, which
 * reads on a separate thread into a Carga; Carregou takes that over on the window's thread and
 * redraws the tables. One reading runs at a time, and a request made meanwhile waits in proxima_.
 * The tables and the export are built from the kept results, itens_, explicacao_ and mudancas_, so
 * filtering or exporting needs no new reading.
 */
#include "app/frm_extrato.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <sstream>

#include "app/frm_historico.h"
#include "historico/csv.h"
#include "historico/decimal.h"

namespace tavrino::app {

namespace {

QString Texto(const std::string& texto) {
  return QString::fromStdString(texto);
}

// A figure as the window shows it: the decimal comma.
QString Numero(const std::string& texto) {
  // For display alone: Exporta passes the figures on with their original point.
  return Texto(texto).replace(u'.', u',');
}

// "2024-03-10" as "10/03/2024"; anything else as it is.
std::string DataBr(const std::string& data) {
  // Checks the length and the two dashes, not the digits. An empty date or "2024-3-10", with nine
  // characters, comes back unchanged, and the substr calls below stay in range.
  if (data.size() != 10 || data[4] != '-' || data[7] != '-') return data;
  return data.substr(8, 2) + "/" + data.substr(5, 2) + "/" + data.substr(0, 4);
}

// The table has no parent yet; the layout it is added to gives it one. The model is not owned by
// the view, and belongs to the window.
QTableView* Tabela(QStandardItemModel* modelo) {
  auto* tabela = new QTableView;
  tabela->setModel(modelo);
  tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabela->setSelectionMode(QAbstractItemView::SingleSelection);
  tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela->verticalHeader()->hide();
  tabela->horizontalHeader()->setStretchLastSection(true);
  return tabela;
}

// Makes the cells of one row, in column order, for appendRow, which hands them to the model. A
// null colour leaves the default text colour; otherwise the brush is copied into the cells, so the
// pointer need not outlive the call.
QList<QStandardItem*> Linha(const QStringList& celulas, const QBrush* cor = nullptr) {
  QList<QStandardItem*> linha;
  for (const QString& celula : celulas) {
    auto* item = new QStandardItem(celula);
    if (cor != nullptr) item->setForeground(*cor);
    linha.append(item);
  }
  return linha;
}

const QBrush kErrado(QColor(0xC0, 0x00, 0x00));
const QBrush kNaoConta(QColor(0x80, 0x80, 0x80));

}  // namespace

// What one reading takes and gives back. The window's thread fills texto and busca before the
// reader starts, the reader writes the rest, and the window's thread looks at it again after
// wait(). That order is what makes a lock unnecessary. A non-empty erro means the results are not
// to be used.
struct TfrmExtrato::Carga {
  QString texto;
  Busca busca = Item;
  std::vector<recalc::ItemDoProduto> itens;
  std::optional<recalc::Explicacao> explicacao;
  std::vector<historico::AlteracaoLida> mudancas;
  QString erro;
};

// The widgets start without a parent and get one when the layouts and splitters take them; the
// models belong to the window from the start. Qt::Window keeps this a separate window even when a
// parent is given. It opens with nothing read.
TfrmExtrato::TfrmExtrato(store::ConnectionOptions opcoes, std::string arquivo,
                         historico::Escopo loja, QWidget* parent)
    : QWidget(parent, Qt::Window),
      cmbBusca(new QComboBox),
      edtBusca(new QLineEdit),
      btnMostrar(new QPushButton(QStringLiteral("Mostrar"))),
      lblEstado(new QLabel),
      lblCabeca(new QLabel),
      chkTodas(new QCheckBox(QStringLiteral("Mostrar também os movimentos que não contam, com o "
                                            "motivo"))),
      btnExportar(new QPushButton(QStringLiteral("Exportar…"))),
      btnFechar(new QPushButton(QStringLiteral("Fechar"))),
      grade(new QStandardItemModel(this)),
      extrato(new QStandardItemModel(this)),
      correcoes(new QStandardItemModel(this)),
      opcoes_(std::move(opcoes)),
      arquivo_(std::move(arquivo)),
      loja_(std::move(loja)) {
  setWindowTitle(QStringLiteral("Explicar estoque"));
  // Within a 1024×768 desktop, its frame and a panel included.
  resize(960, 600);
  // The position of the entries is their meaning: the index is cast to Busca when the user asks,
  // and Pede sets the index from a Busca. Reordering the entries without the enumeration would
  // search for the wrong thing.
  cmbBusca->addItem(QStringLiteral("Item (id da grade)"));
  cmbBusca->addItem(QStringLiteral("Produto (código)"));
  edtBusca->setPlaceholderText(QStringLiteral("id do item ou código do produto"));
  edtBusca->setClearButtonEnabled(true);
  lblEstado->setWordWrap(true);
  lblCabeca->setWordWrap(true);
  lblCabeca->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // MostraExtrato enables it once there is an item to export.
  btnExportar->setEnabled(false);
  grade->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Tamanho"),
                                    QStringLiteral("Cor"), QStringLiteral("Gravado"),
                                    QStringLiteral("Recalculado"), QStringLiteral("Diferença")});
  extrato->setHorizontalHeaderLabels(
      {QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Tipo"),
       QStringLiteral("Documento"), QStringLiteral("Quantidade"), QStringLiteral("Saldo"),
       QStringLiteral("Não conta porque")});
  correcoes->setHorizontalHeaderLabels({QStringLiteral("Corrida"), QStringLiteral("Data"),
                                        QStringLiteral("Hora"), QStringLiteral("Antes"),
                                        QStringLiteral("Depois"), QStringLiteral("Diferença")});
  tblGrade = Tabela(grade);
  tblExtrato = Tabela(extrato);
  tblCorrecoes = Tabela(correcoes);

  auto* busca = new QHBoxLayout;
  busca->addWidget(cmbBusca);
  busca->addWidget(edtBusca, 1);
  busca->addWidget(btnMostrar);

  // Stacks a title and its widgets without margins. A table gets stretch 1 and takes the spare
  // height, while the check box, with 0, keeps its own.
  const auto coluna = [](const QString& titulo, std::initializer_list<QWidget*> partes) {
    auto* caixa = new QWidget;
    auto* layout = new QVBoxLayout(caixa);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(titulo));
    for (QWidget* parte : partes) layout->addWidget(parte, parte->inherits("QTableView") ? 1 : 0);
    return caixa;
  };
  auto* movimentos = new QSplitter(Qt::Horizontal);
  movimentos->addWidget(coluna(QStringLiteral("Movimentos, do mais antigo"), {chkTodas, tblExtrato}));
  movimentos->addWidget(
      coluna(QStringLiteral("Correções deste item no histórico"), {tblCorrecoes}));
  // Spare width is shared three to one, in favour of the movements over the corrections.
  movimentos->setStretchFactor(0, 3);
  movimentos->setStretchFactor(1, 1);
  auto* partes = new QSplitter(Qt::Vertical);
  partes->addWidget(coluna(QStringLiteral("Grade do produto (as erradas em vermelho)"), {tblGrade}));
  auto* baixo = new QWidget;
  auto* baixoLayout = new QVBoxLayout(baixo);
  baixoLayout->setContentsMargins(0, 0, 0, 0);
  baixoLayout->addWidget(lblCabeca);
  baixoLayout->addWidget(movimentos, 1);
  partes->addWidget(baixo);
  partes->setStretchFactor(0, 1);
  partes->setStretchFactor(1, 3);

  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  botoes->addWidget(btnExportar);
  botoes->addWidget(btnFechar);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(busca);
  layout->addWidget(lblEstado);
  layout->addWidget(partes, 1);
  layout->addLayout(botoes);

  const auto pede = [this] {
    Mostra(edtBusca->text().trimmed(), static_cast<Busca>(cmbBusca->currentIndex()));
  };
  connect(btnMostrar, &QPushButton::clicked, this, pede);
  connect(edtBusca, &QLineEdit::returnPressed, this, pede);
  connect(tblGrade, &QTableView::activated, this, [this](const QModelIndex& indice) {
    // The row number indexes itens_ directly, which holds while MostraGrade adds the rows in that
    // order and the table is not sorted. The id comes from there because the cell's text may carry
    // a warning mark.
    const std::size_t linha = static_cast<std::size_t>(indice.row());
    if (linha < itens_.size()) Mostra(Texto(itens_[linha].id), Item);
  });
  connect(tblGrade, &QTableView::doubleClicked, tblGrade, &QTableView::activated);
  // Redraws from the explanation already held, which keeps the movements that do not count as
  // well.
  connect(chkTodas, &QCheckBox::toggled, this, [this] { MostraExtrato(); });
  connect(btnExportar, &QPushButton::clicked, this, [this] { btnExportarClick(); });
  connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
  // Both draw the empty state here, including the text that no item is chosen.
  MostraGrade();
  MostraExtrato();
}

// Waits for a reading still going on, since a QThread must not be destroyed while it runs. Closing
// down can therefore take as long as that reading. The thread object has no parent, so it is
// deleted here.
TfrmExtrato::~TfrmExtrato() {
  if (leitor_ != nullptr) {
    leitor_->wait();
    delete leitor_;
  }
}

// Entry for a caller outside the search box: it sets the box to match, so that what is shown there
// agrees with what is read. Setting the text starts no reading by itself; Mostra does.
void TfrmExtrato::Pede(const QString& texto, Busca busca) {
  cmbBusca->setCurrentIndex(busca);
  edtBusca->setText(texto);
  Mostra(texto, busca);
}

// Starts a reading or, with one under way, keeps the request for Carregou.
void TfrmExtrato::Mostra(const QString& texto, Busca busca) {
  if (texto.isEmpty()) {
    lblEstado->setText(QStringLiteral("Informe o id de um item ou o código de um produto."));
    return;
  }
  if (leitor_ != nullptr) {
    // There is room for one waiting request, and a newer one replaces it. Asking for items 10, 11
    // and 12 while 10 is still being read skips 11 and reads 12 next.
    proxima_ = std::pair(texto, busca);
    return;
  }
  Le(texto, busca);
}

// Requires that no reader exists: Mostra checks it, and Carregou clears leitor_ before calling.
void TfrmExtrato::Le(const QString& texto, Busca busca) {
  lblEstado->setText(busca == Item ? QStringLiteral("Lendo o item %1…").arg(texto)
                                   : QStringLiteral("Lendo a grade do produto %1…").arg(texto));
  carga_ = std::make_shared<Carga>();
  carga_->texto = texto;
  carga_->busca = busca;
  // The thread works on copies and on the shared Carga and never touches the window or its
  // widgets, which belong to the window's thread.
  leitor_ = QThread::create([carga = carga_, opcoes = opcoes_, arquivo = arquivo_, loja = loja_] {
    try {
      // Opened inside the thread, so a slow server holds up the reader and not the window; it
      // closes when the reading ends, also on an error.
      store::Connection conexao(opcoes);
      recalc::Extrato leitura(conexao);
      const std::string pedido = carga->texto.toStdString();
      if (carga->busca == Produto) {
        carga->itens = leitura.Produto(pedido);
      } else {
        carga->explicacao = leitura.Item(pedido, true);
        // Without a history file or a known store there are no corrections to look up, and the
        // list stays empty.
        if (!arquivo.empty() && loja) {
          // The history is beside the ledger: one that cannot be read leaves the ledger whole.
          try {
            carga->mudancas = historico::MudancasDoItem(arquivo, *loja, pedido);
          } catch (const std::exception&) {
          }
        }
      }
    } catch (const std::exception& erro) {
      // An exception cannot cross to the window's thread by itself, so its text travels in the
      // Carga.
      carga->erro = QString::fromUtf8(erro.what());
    }
  });
  // Connected before the start, so that even a very short reading is noticed. The signal comes
  // from the reader's thread and is queued, so Carregou runs on the window's thread.
  connect(leitor_, &QThread::finished, this, &TfrmExtrato::Carregou);
  leitor_->start();
}

// Takes over a finished reading, shows it, and then starts the waiting request, if there is one.
void TfrmExtrato::Carregou() {
  // The finished signal is emitted shortly before the thread has really ended; deleting the object
  // without waiting could destroy it while still running.
  leitor_->wait();
  delete leitor_;
  leitor_ = nullptr;
  const std::shared_ptr<Carga> carga = std::move(carga_);
  // After an error the tables keep what they showed before, and just the status line changes.
  if (!carga->erro.isEmpty()) {
    lblEstado->setText(carga->erro);
  } else if (carga->busca == Produto) {
    // A new grid drops the item explained so far, so the ledger below is emptied and export is
    // disabled until an item is chosen.
    itens_ = std::move(carga->itens);
    explicacao_.reset();
    mudancas_.clear();
    int errados = 0;
    for (const auto& item : itens_) errados += item.certo ? 0 : 1;
    lblEstado->setText(
        QStringLiteral("Produto %1: %2 itens, %3 com estoque diferente do recalculado. Escolha um "
                       "item para ver seu extrato.")
            .arg(carga->texto)
            .arg(itens_.size())
            .arg(errados));
    MostraGrade();
    MostraExtrato();
  } else {
    // The grid is left as it is, so that another of its items can be chosen next. The explanation
    // is present here, because a reading without an error has set it.
    explicacao_ = std::move(carga->explicacao);
    mudancas_ = std::move(carga->mudancas);
    lblEstado->setText(explicacao_->certo
                           ? QStringLiteral("O estoque do item %1 está certo.").arg(carga->texto)
                           : QStringLiteral("O estoque do item %1 está diferente do recalculado.")
                                 .arg(carga->texto));
    MostraExtrato();
  }
  if (proxima_) {
    // Emptied before the next reading starts, or the same request would be repeated after it.
    const auto [texto, busca] = *std::exchange(proxima_, std::nullopt);
    Le(texto, busca);
    return;
  }
  // Emitted when nothing is waiting any more, after errors too. Two readings in a row, the second
  // one from proxima_, give one signal.
  emit carregado();
}

void TfrmExtrato::MostraGrade() {
  // Removing the rows keeps the column headings, which clear() would drop as well.
  grade->removeRows(0, grade->rowCount());
  for (const recalc::ItemDoProduto& i : itens_) {
    auto linha = Linha({Texto(i.id), Texto(i.tamanho), Texto(i.cor), Numero(i.gravado),
                        Numero(i.recalculado), Numero(i.diferenca)},
                       i.certo ? nullptr : &kErrado);
    if (!i.certo) {
      // The mark tells a wrong item without relying on the colour. It changes the cell alone, not
      // the id in itens_.
      linha.front()->setText(QStringLiteral("⚠ ") + linha.front()->text());
      for (QStandardItem* celula : linha) {
        celula->setToolTip(QStringLiteral("Estoque gravado diferente do recalculado"));
      }
    }
    grade->appendRow(linha);
  }
  tblGrade->resizeColumnsToContents();
}

// Redraws heading, movements and corrections from the kept results, and decides whether export is
// possible. Without an explanation it stops after emptying both tables.
void TfrmExtrato::MostraExtrato() {
  extrato->removeRows(0, extrato->rowCount());
  correcoes->removeRows(0, correcoes->rowCount());
  btnExportar->setEnabled(explicacao_.has_value());
  if (!explicacao_) {
    lblCabeca->setText(QStringLiteral("Nenhum item escolhido."));
    return;
  }
  const recalc::Explicacao& e = *explicacao_;
  QString cabeca = QStringLiteral("Item %1").arg(Texto(e.id));
  // Empty parts are left out with their comma: with just a size known, item 12 reads "Item 12,
  // tamanho M".
  if (!e.produto.empty()) cabeca += QStringLiteral(", produto %1").arg(Texto(e.produto));
  if (!e.tamanho.empty()) cabeca += QStringLiteral(", tamanho %1").arg(Texto(e.tamanho));
  if (!e.cor.empty()) cabeca += QStringLiteral(", cor %1").arg(Texto(e.cor));
  // An empty recorded stock is shown as "vazio" and not as zero, and an empty difference as a
  // dash.
  cabeca += QStringLiteral(". Estoque gravado %1; recalculado %2; diferença %3.")
                .arg(e.gravado.empty() ? QStringLiteral("vazio") : Numero(e.gravado),
                     Numero(e.recalculado),
                     e.diferenca.empty() ? QStringLiteral("—") : Numero(e.diferenca));
  // With an inventory the heading names the count that the balance starts from; an inventory line
  // without a quantity is described as counting zero.
  if (e.inventario) {
    const recalc::InventarioDoExtrato& i = *e.inventario;
    cabeca += QStringLiteral("\nPonto de partida: inventário %1%2 de %3 às %4, contado %5; "
                             "contam os movimentos desde então.")
                  .arg(Texto(i.codigo),
                       i.descricao.empty() ? QString() : QStringLiteral(" (%1)").arg(Texto(i.descricao)),
                       Texto(DataBr(i.data)), Texto(i.hora),
                       i.quantidade.empty() ? QStringLiteral("sem quantidade (zero)")
                                            : Numero(i.quantidade));
  } else {
    cabeca += QStringLiteral("\nSem inventário: o estoque parte de zero e contam todos os "
                             "movimentos, menos os pedidos cancelados.");
  }
  lblCabeca->setText(cabeca);
  for (const recalc::LinhaDoExtrato& l : e.linhas) {
    // Exporta repeats this condition, and the two must stay alike for the file to match the table.
    if (!l.conta && !chkTodas->isChecked()) continue;
    extrato->appendRow(Linha({Texto(DataBr(l.data)), Texto(l.hora),
                              QString::fromUtf8(recalc::NomeDoTipo(l.tipo)), Texto(l.documento),
                              Numero(l.quantidade), Numero(l.saldo),
                              l.conta ? QString() : Texto(l.motivo)},
                             l.conta ? nullptr : &kNaoConta));
  }
  tblExtrato->resizeColumnsToContents();
  for (const historico::AlteracaoLida& a : mudancas_) {
    correcoes->appendRow(Linha({QString::number(a.corrida), Texto(historico::Data(a.inicio)),
                                Texto(historico::Hora(a.inicio)), Numero(a.antes),
                                Numero(a.depois), Numero(historico::Diferenca(a.antes, a.depois))}));
  }
  tblCorrecoes->resizeColumnsToContents();
}

// Writes the movements the table shows, under the same check box, and returns the problem as text,
// or an empty text on success, as btnExportarClick reads it.
QString TfrmExtrato::Exporta(const QString& arquivo) {
  if (!explicacao_) return QStringLiteral("Nenhum item escolhido");
  const recalc::Explicacao& e = *explicacao_;
  std::vector<std::vector<std::string>> linhas;
  for (const recalc::LinhaDoExtrato& l : e.linhas) {
    if (!l.conta && !chkTodas->isChecked()) continue;
    linhas.push_back({e.id, DataBr(l.data), l.hora, recalc::NomeDoTipo(l.tipo), l.documento,
                      l.quantidade, l.saldo, l.conta ? "" : l.motivo});
  }
  // Two closing rows put the recalculated and the recorded stock in the balance column, under the
  // last movement, where they can be compared. Like the movements, they have eight cells, one for
  // each heading.
  linhas.push_back({e.id, "", "", "recalculado", "", "", e.recalculado, ""});
  linhas.push_back({e.id, "", "", "gravado", "", "", e.gravado, ""});
  std::ostringstream csv;
  // The flags go by column and are true for Quantidade and Saldo, the two columns of figures; a
  // new column needs a heading, a cell in the three kinds of row and a flag.
  historico::EscreveTabelaCsv(
      csv, {"Item", "Data", "Hora", "Tipo", "Documento", "Quantidade", "Saldo", "Não conta porque"},
      linhas, {false, false, false, false, false, true, true, false});
  return GravaPlanilha(arquivo, csv.str());
}

void TfrmExtrato::btnExportarClick() {
  if (!explicacao_) return;
  const QString pasta = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString arquivo = QFileDialog::getSaveFileName(
      this, QStringLiteral("Exportar para planilha"),
      QDir(pasta).filePath(QStringLiteral("extrato-item-%1.csv").arg(Texto(explicacao_->id))),
      QStringLiteral("Planilha CSV (*.csv)"));
  // The file dialog was cancelled: nothing is written and the status line stays.
  if (arquivo.isEmpty()) return;
  const QString erro = Exporta(arquivo);
  lblEstado->setText(erro.isEmpty() ? QStringLiteral("Exportado para %1").arg(arquivo) : erro);
}

}  // namespace tavrino::app
