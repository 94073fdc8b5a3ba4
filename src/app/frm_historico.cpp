/*
 * Shows the history of runs in one window: the runs, the items the chosen run changed, the items
 * that change most and a chart by day. Recarrega reads the file on a thread into a Carga, and
 * Carregou moves the result into the models and the chart once that thread has finished. Choosing
 * a row in the runs' table leads to MostraItens, which reads that run's items on the window's own
 * thread. At most one background reading runs at a time; a request made meanwhile is kept in
 * deNovo_ and served when the reading ends. The store chosen, escopo_, limits both the reading and
 * the export by period, which goes through Exporta to GravaPlanilha.
 */
#include "app/frm_historico.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTableView>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <sstream>

#include "historico/csv.h"
#include "historico/decimal.h"
#include "store/number_text.h"

namespace tavrino::app {

namespace {

// The items that change most, as many as the list shows.
constexpr std::size_t kMaisMudam = 100;

QString Texto(const std::string& texto) {
  return QString::fromStdString(texto);
}

// A stock figure as the window shows it: the server's text with the decimal comma.
QString Numero(const std::string& texto) {
  return Texto(texto).replace(u'.', u',');
}

QString Contagem(std::int64_t valor) {
  return Texto(store::CountText(valor));
}

// A count the history does not know (a run cut short before it read the store, or killed).
QString Contagem(const std::optional<std::int64_t>& valor) {
  return valor ? Contagem(*valor) : QStringLiteral("—");
}

QString NomeDaLoja(const historico::Loja& loja) {
  return Texto(loja.Texto());
}

// The run in full: its store and how it ended, an error's message whole.
QString Detalhe(const historico::CorridaLida& c) {
  // The three endings are tested in this order: an empty desfecho means no end was recorded,
  // "interrompida" has a text of its own, and what remains takes its wording from Resultado(). A
  // mensagem is appended after a colon except for "erro", whose text stays as Resultado() gives
  // it.
  QString texto = QStringLiteral("Corrida %1, loja %2: ").arg(c.id).arg(NomeDaLoja(c.DaLoja()));
  if (c.desfecho.empty()) {
    return texto + QStringLiteral(
                       "não concluída: em andamento, ou o programa foi morto no meio dela (sem "
                       "chance de guardar seus itens)");
  }
  if (c.desfecho == "interrompida") {
    return texto + QStringLiteral(
                       "interrompida: o programa foi encerrado no meio dela e parou ao fim do item "
                       "(ou lote) em andamento; os itens que ela alterou até ali estão aqui");
  }
  texto += Texto(c.Resultado());
  if (c.desfecho != "erro" && !c.mensagem.empty()) texto += ": " + Texto(c.mensagem);
  return texto;
}

// How a run ended in a word or two; an error's message is the tooltip's and the detail line's.
QString Fim(const historico::CorridaLida& corrida) {
  return corrida.desfecho.empty() ? QStringLiteral("não concluída") : Texto(corrida.desfecho);
}

// Milliseconds since the epoch, shown in the computer's time zone; the chart's days are local days
// for the same reason.
QDateTime Local(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms);
}

// "3,2 s", "2 min 05 s".
QString Duracao(std::int64_t ms) {
  // Under a minute, one decimal: 3200 ms is 3.2, then "3,2 s". From 60 000 ms on, the fraction of
  // a second is dropped: 125 900 ms gives 125 whole seconds, 125 / 60 = 2 and 125 % 60 = 5, padded
  // to "2 min 05 s". There is no hours part, so an hour reads "60 min 00 s".
  if (ms < 60'000)
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1).replace(u'.', u',') + " s";
  const std::int64_t segundos = ms / 1000;
  return QStringLiteral("%1 min %2 s").arg(segundos / 60).arg(segundos % 60, 2, 10, QChar(u'0'));
}

// An item's id sorts as a number where it is one.
QVariant OrdemDoItem(const std::string& item) {
  // The whole text must be a number: "120" sorts as 120, after 9, while "12a" stops before the end
  // and a value too large for long long reports an error, so both stay text.
  long long numero = 0;
  const auto [fim, erro] = std::from_chars(item.data(), item.data() + item.size(), numero);
  if (erro == std::errc() && fim == item.data() + item.size()) return numero;
  return Texto(item);
}

QVariant OrdemDoNumero(const std::string& texto) {
  if (texto.empty()) return {};
  return Texto(texto).toDouble();
}

// The new widget has no parent; the splitter it is added to takes ownership, as the layout here
// does for the title and the widgets, stacked in the order given.
QWidget* Coluna(QWidget* titulo, std::initializer_list<QWidget*> widgets) {
  auto* coluna = new QWidget;
  auto* layout = new QVBoxLayout(coluna);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(titulo);
  for (QWidget* widget : widgets) layout->addWidget(widget);
  return coluna;
}

// The view does not take ownership of the model, which has to outlive it or be owned elsewhere;
// here the models are children of the window. The view itself gets its parent when it is put in a
// layout.
QTableView* Tabela(QAbstractItemModel* modelo) {
  auto* tabela = new QTableView;
  tabela->setModel(modelo);
  tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabela->setSelectionMode(QAbstractItemView::SingleSelection);
  tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela->verticalHeader()->hide();
  tabela->verticalHeader()->setDefaultSectionSize(tabela->fontMetrics().height() + 6);
  tabela->horizontalHeader()->setStretchLastSection(true);
  // Columns fitted to the first rows' texts, not to every row of a year.
  tabela->horizontalHeader()->setResizeContentsPrecision(50);
  tabela->setWordWrap(false);
  return tabela;
}

}  // namespace

// --- The runs. ---

void ModeloCorridas::Troca(std::vector<historico::CorridaLida> corridas, bool comLoja) {
  // comLoja_ changes the number of columns, so it is set inside the reset along with the rows;
  // views then never see one without the other. The reset also clears the views' selection and
  // current row, which is why Carregou notes the chosen run beforehand.
  beginResetModel();
  corridas_ = std::move(corridas);
  comLoja_ = comLoja;
  endResetModel();
}

// The store is the last column, so leaving it out does not renumber the others that data()
// switches on.
int ModeloCorridas::columnCount(const QModelIndex&) const {
  return comLoja_ ? 8 : 7;
}

QVariant ModeloCorridas::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kTitulos[] = {"Data e hora", "Iniciada por", "Motor",     "Itens",
                                         "Alterados",   "Duração",      "Resultado", "Loja"};
  // The bound on section also protects the array read below, and hides the "Loja" title while the
  // column is not there.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columnCount()) {
    return {};
  }
  return QString::fromUtf8(kTitulos[section]);
}

// Colour and tooltip depend on the run alone, so they are the same across its row: a failed run is
// red in each column, and Detalhe shows wherever the mouse rests. The warning icon goes in the
// first column only.
QVariant ModeloCorridas::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const historico::CorridaLida& c = Corrida(index.row());
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return Local(c.inicio).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        case 1:
          return Texto(c.origem);
        case 2:
          return Texto(c.motor);
        case 3:
          return Contagem(c.Itens());
        case 4:
          return Contagem(c.Alterados());
        case 5:
          // A run without a recorded end has no duration, so it gets a dash rather than a time
          // counted up to now.
          return c.fim ? Duracao(*c.fim - c.inicio) : QStringLiteral("—");
        case 6:
          return Fim(c);
        case 7:
          return NomeDaLoja(c.DaLoja());
      }
      return {};
    // Columns 3 to 5 are the item count, the changed count and the duration: figures, set to the
    // right.
    case Qt::TextAlignmentRole:
      return index.column() >= 3 && index.column() <= 5
                 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                 : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (c.Falhou()) return QColor(0xB0, 0x00, 0x00);
      return {};
    case Qt::DecorationRole:
      if (index.column() == 0 && c.Falhou()) {
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
      }
      return {};
    case Qt::ToolTipRole:
      return Detalhe(c);
  }
  return {};
}

// --- Tables of text. ---

void ModeloTabela::Troca(std::vector<std::vector<Celula>> linhas, QStringList cabecalhos) {
  beginResetModel();
  linhas_ = std::move(linhas);
  // An empty list keeps the titles already there, which is how MostraItens replaces rows only.
  // Carregou passes titles each time because its "Loja" column comes and goes.
  if (!cabecalhos.isEmpty()) cabecalhos_ = std::move(cabecalhos);
  endResetModel();
}

QVariant ModeloTabela::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The cell is indexed without a check, so each row given to Troca needs a cell for every column
  // the model announces.
  const Celula& celula =
      linhas_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      return celula.texto;
    // The sort value, apart from the text shown: the items' proxy sorts by this role, so that 9
    // comes before 10 and figures with a decimal comma order as numbers.
    case Qt::UserRole:
      return celula.ordem;
    case Qt::TextAlignmentRole:
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant ModeloTabela::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return cabecalhos_.value(section);
}

// --- The chart. ---

GraficoDiario::GraficoDiario(QWidget* parent) : QWidget(parent) {
  setMinimumSize(300, 140);
}

// porDia holds one count per consecutive day, entry 0 being primeiro. update() only schedules a
// paint, so nothing is drawn before control returns to the event loop.
void GraficoDiario::Troca(QDate primeiro, std::vector<std::int64_t> porDia) {
  primeiro_ = primeiro;
  porDia_ = std::move(porDia);
  update();
}

void GraficoDiario::paintEvent(QPaintEvent*) {
  QPainter pintor(this);
  pintor.fillRect(rect(), palette().base());
  const QFontMetrics metrica = fontMetrics();
  const int linha = metrica.height();
  // The plot: a line of text above (the greatest value) and below (the first and last day).
  const QRect area = rect().adjusted(4, linha + 4, -4, -(linha + 4));
  pintor.setPen(palette().color(QPalette::Mid));
  pintor.drawLine(area.bottomLeft(), area.bottomRight());
  // With no days the widget shows just its base line. Returning here also guards the dereference
  // of max_element and the division by the number of days below.
  if (porDia_.empty() || area.width() <= 0 || area.height() <= 0) return;
  const std::int64_t maior =
      std::max<std::int64_t>(1, *std::max_element(porDia_.begin(), porDia_.end()));
  // Kept as a fraction so that the bars spread over the whole width. A widget 300 pixels wide
  // leaves 292 for the plot; with 30 days each takes 9.73, so day 3 starts at 29 and its bar is 9
  // - 2 = 7 wide. Adding up a rounded width instead would leave a gap at the right.
  const double largura = static_cast<double>(area.width()) / static_cast<double>(porDia_.size());
  for (std::size_t dia = 0; dia < porDia_.size(); ++dia) {
    if (porDia_[dia] == 0) continue;
    // Height in proportion to the greatest day: in a plot 100 pixels high with a maximum of 200, a
    // day of 50 gets 25. A day of 1 would round down to 0 and gets 1, so that it still differs
    // from a day with nothing.
    const int altura = std::max(
        1, static_cast<int>(static_cast<double>(area.height()) * static_cast<double>(porDia_[dia]) /
                            static_cast<double>(maior)));
    const int x = area.left() + static_cast<int>(largura * static_cast<double>(dia));
    const int w = std::max(1, static_cast<int>(largura) - 2);
    pintor.fillRect(QRect(x + 1, area.bottom() - altura, w, altura), QColor(0x00, 0x00, 0x80));
  }
  pintor.setPen(palette().color(QPalette::Text));
  pintor.drawText(QRect(4, 2, width() - 8, linha), Qt::AlignLeft,
                  QStringLiteral("%1 itens").arg(Contagem(maior)));
  const QRect rodape(4, height() - linha - 2, width() - 8, linha);
  // The last label is the first day plus the count less one: 30 days from 01/06 end on 30/06.
  pintor.drawText(rodape, Qt::AlignLeft, primeiro_.toString(QStringLiteral("dd/MM")));
  pintor.drawText(
      rodape, Qt::AlignRight,
      primeiro_.addDays(static_cast<qint64>(porDia_.size()) - 1).toString(QStringLiteral("dd/MM")));
}

// --- The window. ---

struct TfrmHistorico::Carga {
  // What one reading takes and gives. The window fills escopo and primeiroDia before the thread
  // starts, the thread fills the rest, and the window looks again only after it has finished, so
  // no lock is needed. An empty erro means the reading succeeded; after an error the lists hold
  // whatever was read before it.
  historico::Escopo escopo;
  std::vector<historico::Loja> lojas;
  std::vector<historico::CorridaLida> corridas;
  std::vector<historico::ItemQueMuda> maisMudam;
  QDate primeiroDia;
  std::vector<std::int64_t> porDia;
  QString erro;
};

// loja is copied into lojaDoGrupo_ and then moved into escopo_. Members are initialised in the
// order the class declares them, so lojaDoGrupo_ has to be declared first. It keeps the group's
// store for the list of stores, while escopo_ follows the user's choice.
TfrmHistorico::TfrmHistorico(std::string arquivo, std::function<std::int64_t()> agora,
                             historico::Escopo loja, QWidget* parent)
    : QWidget(parent, Qt::Window),
      lblEstado(new QLabel),
      cmbLoja(new QComboBox),
      lblDetalhe(new QLabel),
      lblItens(new QLabel(QStringLiteral("Itens alterados pela corrida escolhida"))),
      edtBusca(new QLineEdit),
      grafico(new GraficoDiario),
      btnExportar(new QPushButton(QStringLiteral("Exportar…"))),
      btnFechar(new QPushButton(QStringLiteral("Fechar"))),
      corridas(new ModeloCorridas(this)),
      itens(new ModeloTabela({QStringLiteral("Item"), QStringLiteral("Antes"),
                              QStringLiteral("Depois"), QStringLiteral("Diferença")},
                             this)),
      itensFiltrados(new QSortFilterProxyModel(this)),
      maisMudam(new ModeloTabela({QStringLiteral("Item"), QStringLiteral("Corridas"),
                                  QStringLiteral("Soma das diferenças")},
                                 this)),
      arquivo_(std::move(arquivo)),
      lojaDoGrupo_(loja),
      escopo_(std::move(loja)),
      agora_(std::move(agora)) {
  setWindowTitle(QStringLiteral("Histórico do Tavrino"));
  // Within a 1280×800 desktop, its frame, a panel and a title bar included; every column of the
  // runs shows at this size.
  resize(1240, 680);

  tblCorridas = Tabela(corridas);
  itensFiltrados->setSourceModel(itens);
  // Sorting uses the hidden sort values, while the filter on column 0 goes by the id as displayed.
  itensFiltrados->setSortRole(Qt::UserRole);
  itensFiltrados->setFilterKeyColumn(0);
  tblItens = Tabela(itensFiltrados);
  tblItens->setSortingEnabled(true);
  tblItens->sortByColumn(0, Qt::AscendingOrder);
  tblMaisMudam = Tabela(maisMudam);
  edtBusca->setPlaceholderText(QStringLiteral("Buscar item pelo id"));
  edtBusca->setClearButtonEnabled(true);
  lblEstado->setWordWrap(true);
  lblDetalhe->setWordWrap(true);
  lblDetalhe->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Two lines are kept for it, so that the tables do not move as runs are chosen.
  lblDetalhe->setMinimumHeight(2 * lblDetalhe->fontMetrics().lineSpacing());
  lblDetalhe->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cmbLoja->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cmbLoja->hide();

  auto* busca = new QWidget;
  auto* buscaLayout = new QHBoxLayout(busca);
  buscaLayout->setContentsMargins(0, 0, 0, 0);
  buscaLayout->addWidget(lblItens, 1);
  buscaLayout->addWidget(edtBusca);

  auto* titulo = new QWidget;
  auto* tituloLayout = new QHBoxLayout(titulo);
  tituloLayout->setContentsMargins(0, 0, 0, 0);
  tituloLayout->addWidget(new QLabel(QStringLiteral("Corridas, da mais recente")), 1);
  tituloLayout->addWidget(cmbLoja);

  auto* cima = new QSplitter(Qt::Horizontal);
  cima->addWidget(Coluna(titulo, {tblCorridas, lblDetalhe}));
  cima->addWidget(Coluna(busca, {tblItens}));
  // The runs take the room their columns need; a run's items are four columns of figures.
  cima->setStretchFactor(0, 3);
  cima->setStretchFactor(1, 1);
  auto* baixo = new QSplitter(Qt::Horizontal);
  baixo->addWidget(
      Coluna(new QLabel(QStringLiteral("Itens que mais mudam (últimos %1 dias)").arg(kDias)),
             {tblMaisMudam}));
  baixo->addWidget(
      Coluna(new QLabel(QStringLiteral("Itens corrigidos por dia (últimos %1 dias)").arg(kDias)),
             {grafico}));
  auto* partes = new QSplitter(Qt::Vertical);
  partes->addWidget(cima);
  partes->addWidget(baixo);
  partes->setStretchFactor(0, 3);
  partes->setStretchFactor(1, 2);

  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  botoes->addWidget(btnExportar);
  botoes->addWidget(btnFechar);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblEstado);
  layout->addWidget(partes, 1);
  layout->addLayout(botoes);

  // Connected after Tabela has set the model, since setModel gives the view a new selection model.
  // The same one stays through later resets, so one connection is enough.
  connect(tblCorridas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { MostraItens(); });
  connect(edtBusca, &QLineEdit::textChanged, this, [this](const QString& texto) {
    // Matches ids that begin with what is typed: "12" keeps 12 and 120 but not 312. Escaping makes
    // a typed "." or "*" stand for itself, and an empty field leaves "^", which matches all rows.
    itensFiltrados->setFilterRegularExpression(
        QRegularExpression("^" + QRegularExpression::escape(texto.trimmed())));
  });
  connect(btnExportar, &QPushButton::clicked, this, [this] { btnExportarClick(); });
  // activated fires on a user's choice only, so MostraLojas can clear and refill the list without
  // setting off another reading. A store's entry carries three texts (servidor, porta, banco);
  // "Todas as lojas" carries none, and so becomes nullopt.
  connect(cmbLoja, &QComboBox::activated, this, [this](int indice) {
    const QStringList dados = cmbLoja->itemData(indice).toStringList();
    EscolheLoja(dados.size() == 3
                    ? std::optional(historico::Loja{dados[0].toStdString(), dados[1].toLongLong(),
                                                    dados[2].toStdString()})
                    : std::nullopt);
  });
  connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
  // A double click on an item (its id is the first column) explains its stock.
  for (QTableView* lista : {tblItens, tblMaisMudam}) {
    connect(lista, &QTableView::doubleClicked, this, [this](const QModelIndex& indice) {
      // Column 0 of the clicked row, whichever cell was hit; going through the view's own index
      // keeps it right when the list is sorted or filtered.
      const QString item = indice.sibling(indice.row(), 0).data().toString();
      if (!item.isEmpty()) emit explicaItem(item);
    });
  }

  // Last, since it writes to the labels and buttons built above. The window opens at once and
  // fills in when the reading ends.
  Recarrega();
}

TfrmHistorico::~TfrmHistorico() {
  // A QThread must not be destroyed while it runs, and this one has no parent to delete it.
  // Closing during a reading therefore blocks here until the reading is over.
  if (leitor_ != nullptr) {
    leitor_->wait();
    delete leitor_;
  }
}

void TfrmHistorico::Recarrega() {
  // Any number of requests during a reading become one further reading, which Carregou starts; it
  // uses the escopo_ of that moment.
  if (leitor_ != nullptr) {
    deNovo_ = true;
    return;
  }
  // With no file there is no thread, so carregado is not emitted.
  if (arquivo_.empty()) {
    lblEstado->setText(QStringLiteral("O histórico está desligado (history=off)."));
    btnExportar->setEnabled(false);
    return;
  }
  lblEstado->setText(QStringLiteral("Lendo o histórico %1…").arg(Texto(arquivo_)));
  carga_ = std::make_shared<Carga>();
  const QDate hoje = Local(agora_()).date();
  // Today is one of the kDias days. If kDias were 30 and today 30 June, the first day would be 30
  // - 29 = 1 June, and desde its local midnight.
  carga_->primeiroDia = hoje.addDays(1 - kDias);
  const std::int64_t desde = carga_->primeiroDia.startOfDay().toMSecsSinceEpoch();
  carga_->escopo = escopo_;
  // The thread works on its own copies and on the shared Carga, never on the window's members or
  // widgets. escopo_ may change meanwhile without affecting this reading.
  leitor_ = QThread::create([carga = carga_, arquivo = arquivo_, desde] {
    try {
      historico::Leitura leitura(arquivo, carga->escopo);
      carga->lojas = leitura.Lojas();
      carga->corridas = leitura.Corridas();
      carga->maisMudam = leitura.MaisMudam(desde, kMaisMudam);
      // Sized only after the queries above have worked; if one of them throws, porDia stays empty
      // and the chart draws no bars.
      carga->porDia.assign(kDias, 0);
      for (const historico::CorridaLida& corrida : carga->corridas) {
        if (corrida.inicio < desde) break;  // newest first
        // Counted in calendar days, not in blocks of 24 hours, as a day with a clock change is
        // shorter or longer. With the first day on 1 June, a run on 3 June adds to entry 2. The
        // check below drops a run outside the days, such as one begun after midnight had passed
        // since hoje was taken.
        const qint64 dia = carga->primeiroDia.daysTo(Local(corrida.inicio).date());
        if (dia >= 0 && dia < kDias)
          carga->porDia[static_cast<std::size_t>(dia)] += corrida.alterados;
      }
    } catch (const std::exception& erro) {
      // An exception must not leave the thread's function, or the program would end; its message
      // travels in the Carga to the state label.
      carga->erro = QString::fromUtf8(erro.what());
    }
  });
  // The window lives on another thread, so the signal is queued and Carregou runs on the window's
  // thread, where widgets may be touched.
  connect(leitor_, &QThread::finished, this, &TfrmHistorico::Carregou);
  leitor_->start();
}

void TfrmHistorico::Carregou() {
  // finished is emitted from the thread just before it ends, so wait() covers the short remainder
  // before the delete. leitor_ goes back to null so that Recarrega can start another.
  leitor_->wait();
  delete leitor_;
  leitor_ = nullptr;
  const std::shared_ptr<Carga> carga = std::move(carga_);
  // Must come before the models are replaced, since the reset of the runs clears the current row.
  // It is kept as an id because row numbers shift when new runs arrive.
  const std::optional<std::int64_t> escolhida = CorridaEscolhida();
  MostraLojas(carga->lojas);
  // Every store's runs: each with its store, and an item is an item of its store.
  const bool comLoja = !carga->escopo;
  corridas->Troca(std::move(carga->corridas), comLoja);
  std::vector<std::vector<ModeloTabela::Celula>> linhas;
  for (const historico::ItemQueMuda& item : carga->maisMudam) {
    linhas.push_back({{Texto(item.item), OrdemDoItem(item.item)},
                      {Contagem(item.corridas), QVariant::fromValue(item.corridas)},
                      {Numero(item.soma), OrdemDoNumero(item.soma)}});
    // The fourth cell is added under the same condition as the fourth title below; the two have to
    // agree.
    if (comLoja) linhas.back().push_back({NomeDaLoja(item.loja), NomeDaLoja(item.loja)});
  }
  QStringList titulos = {QStringLiteral("Item"), QStringLiteral("Corridas"),
                         QStringLiteral("Soma das diferenças")};
  if (comLoja) titulos << QStringLiteral("Loja");
  maisMudam->Troca(std::move(linhas), titulos);
  grafico->Troca(carga->primeiroDia, std::move(carga->porDia));
  if (!carga->erro.isEmpty()) {
    lblEstado->setText(carga->erro);
  } else {
    // All texts go in one arg call, so a "%1" inside a store's or file's name is not taken for a
    // place to fill. The third text brings its own trailing space and is empty when all stores are
    // shown. It names the scope that was read, which may no longer be escopo_.
    lblEstado->setText(
        QStringLiteral("%1 %2 %3no histórico %4")
            .arg(Contagem(corridas->rowCount()),
                 corridas->rowCount() == 1 ? QStringLiteral("corrida") : QStringLiteral("corridas"),
                 carga->escopo ? QStringLiteral("da loja %1 ").arg(NomeDaLoja(*carga->escopo))
                               : QString(),
                 Texto(arquivo_)));
  }
  tblCorridas->resizeColumnsToContents();
  tblMaisMudam->resizeColumnsToContents();
  // The run chosen before stays chosen; otherwise the newest.
  int linha = corridas->rowCount() > 0 ? 0 : -1;
  // Without an earlier choice the loop does not run and row 0, the newest, stands; so it does when
  // the earlier run is no longer in the list.
  for (int i = 0; escolhida && i < corridas->rowCount(); ++i) {
    if (corridas->Corrida(i).id == *escolhida) linha = i;
  }
  if (linha >= 0) {
    // Selecting the row changes the current row, and that signal calls MostraItens. With no runs
    // there is no such change, so the call is made directly to empty the items and the detail.
    tblCorridas->selectRow(linha);
  } else {
    MostraItens();
  }
  emit carregado();
  // The flag is cleared before the new reading starts, so that a request made during it is noted
  // afresh.
  if (std::exchange(deNovo_, false)) Recarrega();
}

std::optional<std::int64_t> TfrmHistorico::CorridaEscolhida() const {
  const QModelIndex atual = tblCorridas->selectionModel()->currentIndex();
  if (!atual.isValid() || atual.row() >= corridas->rowCount()) return std::nullopt;
  return corridas->Corrida(atual.row()).id;
}

void TfrmHistorico::EscolheLoja(const historico::Escopo& loja) {
  // Choosing the store already shown costs no reading.
  if (loja == escopo_) return;
  escopo_ = loja;
  Recarrega();
}

// The group's store first (also with no run yet), then the file's others, the latest run's
// first, then all of them; shown only where there is more than one store.
void TfrmHistorico::MostraLojas(const std::vector<historico::Loja>& lojas) {
  std::vector<historico::Loja> todas;
  if (lojaDoGrupo_) todas.push_back(*lojaDoGrupo_);
  for (const historico::Loja& loja : lojas) {
    if (std::find(todas.begin(), todas.end(), loja) == todas.end()) todas.push_back(loja);
  }
  cmbLoja->clear();
  for (const historico::Loja& loja : todas) {
    // The data's order (servidor, porta, banco) is the one the handler of cmbLoja in the
    // constructor reads back.
    cmbLoja->addItem(
        loja == lojaDoGrupo_
            ? QStringLiteral("Loja %1 (a destas configurações)").arg(NomeDaLoja(loja))
            : QStringLiteral("Loja %1").arg(NomeDaLoja(loja)),
        QStringList{Texto(loja.servidor), QString::number(loja.porta), Texto(loja.banco)});
    if (loja == escopo_) cmbLoja->setCurrentIndex(cmbLoja->count() - 1);
  }
  cmbLoja->addItem(QStringLiteral("Todas as lojas"));
  // No escopo_ means all the stores, the entry just added and so the last.
  if (!escopo_) cmbLoja->setCurrentIndex(cmbLoja->count() - 1);
  cmbLoja->setVisible(todas.size() > 1);
}

// Opens the history anew for each run chosen, on the window's thread. The rows are replaced at the
// end in every case: with no run, or when reading fails, those of the run shown before do not
// remain.
void TfrmHistorico::MostraItens() {
  std::vector<std::vector<ModeloTabela::Celula>> linhas;
  const std::optional<std::int64_t> corrida = CorridaEscolhida();
  const QModelIndex atual = tblCorridas->selectionModel()->currentIndex();
  lblDetalhe->setText(corrida ? Detalhe(corridas->Corrida(atual.row())) : QString());
  if (corrida) {
    try {
      for (const historico::AlteracaoLida& a : historico::Leitura(arquivo_).Alteracoes(*corrida)) {
        const std::string diferenca = historico::Diferenca(a.antes, a.depois);
        linhas.push_back({{Texto(a.item), OrdemDoItem(a.item)},
                          {Numero(a.antes), OrdemDoNumero(a.antes)},
                          {Numero(a.depois), OrdemDoNumero(a.depois)},
                          {Numero(diferenca), OrdemDoNumero(diferenca)}});
      }
      lblItens->setText(QStringLiteral("Itens alterados pela corrida %1: %2")
                            .arg(*corrida)
                            .arg(Contagem(static_cast<std::int64_t>(linhas.size()))));
    } catch (const std::exception& erro) {
      lblItens->setText(QString::fromUtf8(erro.what()));
    }
  } else {
    lblItens->setText(QStringLiteral("Nenhuma corrida escolhida"));
  }
  itens->Troca(std::move(linhas));
}

// Returns the error's message, or an empty text when the file is written. With a corrida the dates
// are not used; without one, de and ate are both included. The CSV is built in memory first, so an
// error in reading the history leaves the destination untouched.
QString TfrmHistorico::Exporta(const QString& arquivo, std::optional<std::int64_t> corrida,
                               QDate de, QDate ate) {
  std::ostringstream csv;
  try {
    // The chosen run, or the period's runs of the store shown (or of every store, each line
    // with its store).
    historico::Leitura leitura(arquivo_, escopo_);
    // The period ends at the midnight after ate: 1 to 3 June runs from 1 June 00:00 to 4 June
    // 00:00, which takes in the whole of the 3rd. The last argument asks for the store on each
    // line, only for a period over all stores.
    historico::EscreveCsv(csv,
                          corrida
                              ? leitura.Alteracoes(*corrida)
                              : leitura.DoPeriodo(de.startOfDay().toMSecsSinceEpoch(),
                                                  ate.addDays(1).startOfDay().toMSecsSinceEpoch()),
                          !corrida && !escopo_);
  } catch (const std::exception& erro) {
    return QString::fromUtf8(erro.what());
  }
  return GravaPlanilha(arquivo, csv.str());
}

QString GravaPlanilha(const QString& arquivo, const std::string& texto) {
  // QSaveFile writes to a temporary file and puts it in place at commit(), so a full disk or a
  // failed write leaves an existing spreadsheet as it was. A write shorter than the text counts as
  // a failure, and commit() is reached only after a complete one.
  QSaveFile saida(arquivo);
  if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      saida.write(texto.data(), static_cast<qint64>(texto.size())) !=
          static_cast<qint64>(texto.size()) ||
      !saida.commit()) {
    return QStringLiteral(
               "O arquivo %1 não pode ser gravado. Confira se a pasta existe, se você pode gravar "
               "nela e se há espaço no disco (%2)")
        .arg(arquivo, saida.errorString());
  }
  return {};
}

// The selected run, or a period of days; then where to write it.
void TfrmHistorico::btnExportarClick() {
  QDialog dialogo(this);
  dialogo.setWindowTitle(QStringLiteral("Exportar para planilha"));
  // Taken before the dialog opens, as its event loop lets a background reading finish and change
  // the selection; the run exported is the one the button names.
  const std::optional<std::int64_t> corrida = CorridaEscolhida();
  auto* daCorrida =
      new QRadioButton(corrida ? QStringLiteral("A corrida escolhida (%1)").arg(*corrida)
                               : QStringLiteral("A corrida escolhida (nenhuma)"));
  auto* doPeriodo = new QRadioButton(QStringLiteral("As corridas do período:"));
  const QDate hoje = Local(agora_()).date();
  auto* de = new QDateEdit(hoje.addDays(1 - kDias));
  auto* ate = new QDateEdit(hoje);
  for (QDateEdit* dia : {de, ate}) {
    dia->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dia->setCalendarPopup(true);
    // The whole date shows, whatever the style's arrow takes: the widest date and the arrow.
    QStyleOptionSpinBox opcao;
    opcao.initFrom(dia);
    const int texto = dia->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 ")) + 8;
    dia->setMinimumWidth(dia->style()
                             ->sizeFromContents(QStyle::CT_SpinBox, &opcao,
                                                QSize(texto, dia->sizeHint().height()), dia)
                             .width() +
                         dia->style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, &opcao, dia) * 2 +
                         16);
  }
  daCorrida->setEnabled(corrida.has_value());
  (corrida ? daCorrida : doPeriodo)->setChecked(true);
  auto* periodo = new QHBoxLayout;
  periodo->addWidget(doPeriodo);
  periodo->addWidget(de);
  periodo->addWidget(new QLabel(QStringLiteral("a")));
  periodo->addWidget(ate);
  auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(botoes, &QDialogButtonBox::accepted, &dialogo, &QDialog::accept);
  connect(botoes, &QDialogButtonBox::rejected, &dialogo, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialogo);
  layout->addWidget(daCorrida);
  layout->addLayout(periodo);
  layout->addWidget(botoes);
  if (dialogo.exec() != QDialog::Accepted) return;

  // The dialog's widgets are still readable after exec(), since dialogo lives until this function
  // returns.
  const bool uma = daCorrida->isChecked() && corrida;
  const QString nome = uma ? QStringLiteral("tavrino-corrida-%1.csv").arg(*corrida)
                           : QStringLiteral("tavrino-%1-a-%2.csv")
                                 .arg(de->date().toString(QStringLiteral("yyyy-MM-dd")),
                                      ate->date().toString(QStringLiteral("yyyy-MM-dd")));
  // In the user's documents (the desktop's "Documentos").
  QString pasta = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents folder may be unset or not exist; the home folder then stands in for it.
  if (pasta.isEmpty() || !QDir(pasta).exists()) pasta = QDir::homePath();
  const QString arquivo = QFileDialog::getSaveFileName(
      this, QStringLiteral("Exportar para planilha"), QDir(pasta).filePath(nome),
      QStringLiteral("Planilha CSV (*.csv)"));
  // An empty name means the user cancelled; the state label is left as it was.
  if (arquivo.isEmpty()) return;
  const QString erro = Exporta(arquivo, uma ? corrida : std::nullopt, de->date(), ate->date());
  lblEstado->setText(erro.isEmpty() ? QStringLiteral("Exportado para %1").arg(arquivo) : erro);
}

}  // namespace tavrino::app
