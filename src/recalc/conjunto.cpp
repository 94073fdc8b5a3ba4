#include "recalc/conjunto.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>

#include "recalc/comandos.h"
#include "recalc/falhas.h"
#include "recalc/transacao.h"
#include "recalc/travas.h"
#include "store/date_time.h"
#include "store/query.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

constexpr std::size_t kIdsEntreEventos = 50'000;
// The items named in the error of the figures not written.
constexpr std::size_t kItensNomeados = 100;

std::string Intervalo(const std::string& primeiro, const std::string& ultimo) {
  return " BETWEEN " + primeiro + " AND " + ultimo;
}

// A batch's tables, locked for the batch where some take no transactions: produtograde for
// writing, the others for reading, each also under the other names the batch query gives it (a
// table locked is named in one statement once under each of its locked names).
const char kTravas[] =
    "LOCK TABLES produtograde WRITE, produtograde AS grade_entrada READ, "
    "produtograde AS grade_troca READ, produtograde AS grade_pedido READ, cadInventGrade READ, "
    "cadInvetGradeItens READ, cadInvetGradeItens AS contagem READ, nfentradas READ, "
    "nfentradasitens READ, nfentradasitensgrade READ, trocagrade READ, PedidoCanc READ, "
    "pedido READ, pedidoitens READ, pedidoitensgrade READ";

// How long a batch holds the tables, where it locks them: a sale that comes meanwhile waits that
// long. The batches grow or shrink, from one to the engine's batch, to take about this long, and
// the run leaves the tables free as long again after each.
constexpr std::chrono::milliseconds kTempoDoLote(4);
constexpr std::size_t kPrimeiroLote = 20;
// The most rows written by one CASE statement (see Grava).
constexpr std::size_t kCasosNoMaximo = 500;

// 9...9.9...9 with so many digits before and after the point.
std::string Noves(int inteiros, int decimais) {
  std::string texto(static_cast<std::size_t>(std::max(inteiros, 1)), inteiros > 0 ? '9' : '0');
  if (decimais > 0) texto += "." + std::string(static_cast<std::size_t>(decimais), '9');
  return texto;
}

}  // namespace

bool MotorConjunto::Id::operator<(const Id& outro) const {
  if (negativo != outro.negativo) return negativo;
  return negativo ? valor > outro.valor : valor < outro.valor;
}

std::string MotorConjunto::Id::Texto() const {
  return (negativo ? "-" : "") + std::to_string(valor);
}

MotorConjunto::MotorConjunto(store::Connection& connection, RunView& view, std::size_t lote,
                             LeituraConjunto leitura)
    : connection_(connection),
      view_(view),
      lote_(std::max<std::size_t>(lote, 1)),
      leitura_(leitura) {}

MotorConjunto::Resumo MotorConjunto::Recalcula() {
  return Percorre(true, nullptr);
}

MotorConjunto::Resumo MotorConjunto::Confere(const std::function<void(const Diferenca&)>& informa) {
  return Percorre(false, informa);
}

MotorConjunto::Resumo MotorConjunto::Percorre(
    bool grava, const std::function<void(const Diferenca&)>& informa) {
  view_.SetGaugeMinValue(0);
  view_.SetGaugeVisible(true);
  const Esquema esquema = Esquema::Le(connection_);
  tabelas_ = esquema.Nomes();
  idUnico_ = esquema.IdUnico();
  const Coluna& estoque = esquema.Col("produtograde", "qtestoque");
  estoque_.descricao = estoque.completo;
  estoque_.minimo = estoque_.maximo = {};
  if (estoque.tipo == "float" || estoque.tipo == "double" || estoque.tipo == "real") {
    estoque_.calculo = estoque.tipo == "float" ? "FLOAT" : "DOUBLE";
  } else if (estoque.tipo == "decimal" || estoque.tipo == "numeric") {
    estoque_.calculo = "DECIMAL(65," + std::to_string(estoque.escala) + ")";
    estoque_.maximo = Noves(estoque.precisao - estoque.escala, estoque.escala);
  } else {
    // The integer types: their bounds by their size, in bytes.
    const int bytes = estoque.tipo == "tinyint"     ? 1
                      : estoque.tipo == "smallint"  ? 2
                      : estoque.tipo == "mediumint" ? 3
                      : estoque.tipo == "int"       ? 4
                                                    : 8;
    const unsigned bits = static_cast<unsigned>(bytes * 8);
    estoque_.calculo = "DECIMAL(65,0)";
    if (estoque.semSinal) {
      estoque_.maximo =
          std::to_string(bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1);
    } else {
      estoque_.maximo = std::to_string((std::uint64_t{1} << (bits - 1)) - 1);
      estoque_.minimo = "-" + std::to_string(std::uint64_t{1} << (bits - 1));
    }
  }
  if (!estoque_.maximo.empty() && estoque_.minimo.empty()) {
    estoque_.minimo = estoque.semSinal ? "0" : "-" + estoque_.maximo;
  }
  foraDaColuna_.clear();
  recusadas_.clear();

  // Where a table takes no transactions, each batch holds table locks instead, and the sweep
  // reads a stretch at a time (see the class comment). The check writes nothing and locks nothing.
  naoTransacionais_ = esquema.NaoTransacionais();
  lotePorTempo_ = Transacoes() ? lote_ : std::min(lote_, kPrimeiroLote);

  Resumo resumo;
  std::optional<std::vector<Mudanca>> mudancas;
  Varredura varredura(connection_, view_, Transacoes());
  if (leitura_ == LeituraConjunto::Varredura && varredura.Apta(esquema)) {
    mudancas = varredura.Executa();
  }
  if (mudancas && grava) {
    resumo = GravaMudancas(varredura, *mudancas);
  } else if (mudancas) {
    resumo = InformaMudancas(varredura, *mudancas, informa);
  } else {
    const std::vector<Id> ids = Ids();
    view_.SetGaugeMaxValue(static_cast<int>(ids.size()));
    resumo.itens = static_cast<std::int64_t>(ids.size());
    if (grava && alteracoes != nullptr) alteracoes->Lidos(resumo.itens);
    for (std::size_t inicio = 0, fim = 0; inicio < ids.size(); inicio = fim) {
      fim = std::min(ids.size(), inicio + lotePorTempo_);
      const std::string faixa = Intervalo(ids[inicio].Texto(), ids[fim - 1].Texto());
      if (grava) {
        const Parada lote{Parada::Lote, ids[inicio].Texto(), ids[fim - 1].Texto(), inicio == 0};
        resumo.alterados += EmTransacao(lote, fim - inicio, [&] {
          // The rows are locked before their movements are read (see the class comment).
          if (Transacoes()) {
            connection_.Execute(
                tabelas_.Troca("SELECT COUNT(*) FROM produtograde WHERE id" + faixa + " FOR UPDATE"));
          }
          return Calcula(faixa);
        });
      } else {
        const auto antes = std::chrono::steady_clock::now();
        const std::vector<Linha> linhas = Calcula(faixa);
        Mede(std::chrono::steady_clock::now() - antes, fim - inicio);
        for (const Linha& linha : linhas) {
          if (linha.igual) continue;
          ++resumo.alterados;
          if (informa) {
            informa({linha.id, linha.atual, linha.novo, linha.diferenca, linha.cabe,
                     estoque_.descricao});
          }
        }
      }
      view_.SetGaugeProgress(static_cast<int>(fim));
      view_.ProcessMessages();
    }
  }
  Recusas();
  resumo.incertas = esquema.Incertas();
  return resumo;
}

MotorConjunto::Resumo MotorConjunto::GravaMudancas(Varredura& varredura,
                                                   const std::vector<Mudanca>& mudancas) {
  Resumo resumo;
  resumo.itens = varredura.Itens();
  resumo.leitura = LeituraConjunto::Varredura;
  if (alteracoes != nullptr) alteracoes->Lidos(resumo.itens);
  // The sweep took the gauge to its middle; the batches of changes take it to the end.
  const std::int64_t metade = resumo.itens / 2;
  const auto avanca = [&](std::size_t feitas) {
    const auto todas = static_cast<std::int64_t>(std::max<std::size_t>(mudancas.size(), 1));
    view_.SetGaugeProgress(static_cast<int>(
        metade + (resumo.itens - metade) * static_cast<std::int64_t>(feitas) / todas));
  };
  for (std::size_t inicio = 0, fim = 0; inicio < mudancas.size(); inicio = fim) {
    fim = std::min(mudancas.size(), inicio + lotePorTempo_);
    std::string ids;
    for (std::size_t i = inicio; i < fim; ++i) {
      if (i > inicio) ids += ',';
      ids += std::to_string(mudancas[i].id);
    }
    // A batch of consecutive ids is a stretch of the item indexes.
    const std::string faixa =
        mudancas[fim - 1].id - mudancas[inicio].id == static_cast<std::int64_t>(fim - inicio - 1)
            ? Intervalo(std::to_string(mudancas[inicio].id), std::to_string(mudancas[fim - 1].id))
            : " IN (" + ids + ")";
    const Parada lote{Parada::Lote, std::to_string(mudancas[inicio].id),
                      std::to_string(mudancas[fim - 1].id), inicio == 0};
    resumo.alterados += EmTransacao(lote, fim - inicio, [&] {
      // Under table locks every item is computed again: the sweep read the store as it moved.
      if (!Transacoes()) return Refaz(varredura, faixa, ids);
      // The rows are locked, and their stocks compared with the sweep's, before anything is
      // computed again or written (see the class comment).
      store::Query travadas(connection_);
      travadas.SQL().Add(tabelas_.Troca("SELECT id, qtestoque FROM produtograde WHERE id IN (" +
                                        ids + ") FOR UPDATE"));
      travadas.Open();
      std::vector<Linha> linhas;
      for (; !travadas.Eof(); travadas.Next()) {
        const std::string id = travadas.FieldByNumber(0).AsServerText();
        std::int64_t numero = 0;
        std::from_chars(id.data(), id.data() + id.size(), numero);  // an integer column
        const auto primeira = mudancas.begin() + static_cast<std::ptrdiff_t>(inicio);
        const auto ultima = mudancas.begin() + static_cast<std::ptrdiff_t>(fim);
        const auto mudanca = std::lower_bound(
            primeira, ultima, numero, [](const Mudanca& m, std::int64_t i) { return m.id < i; });
        std::int64_t estoque = 0;
        const bool comoLido =
            mudanca != ultima && mudanca->id == numero && !mudanca->incerto &&
            varredura.LeEstoque(travadas.FieldByNumber(1).AsServerView(), estoque) &&
            estoque == mudanca->atual;
        if (comoLido) {
          Linha linha;
          linha.id = id;
          linha.atual = travadas.FieldByNumber(1).AsServerText();
          linha.novo = varredura.Texto(mudanca->novo);
          linhas.push_back(std::move(linha));
          continue;
        }
        for (Linha& linha : Calcula(Intervalo(id, id))) {
          if (!linha.igual) linhas.push_back(std::move(linha));
        }
      }
      return linhas;
    });
    avanca(fim);
    view_.ProcessMessages();
  }
  if (mudancas.empty()) avanca(1);
  return resumo;
}

// A batch's items computed again under its table locks, as the sweep computes them, from every
// line of theirs as it stands; each item the sweep does not compute exactly (a figure the column
// cannot hold, say), or the whole batch where a value read is not one it reads exactly, by the
// grouped query.
std::vector<MotorConjunto::Linha> MotorConjunto::Refaz(Varredura& varredura,
                                                       const std::string& faixa,
                                                       const std::string& ids) {
  const std::optional<std::vector<Mudanca>> refeitas = varredura.Refaz(faixa);
  if (!refeitas) return Calcula(" IN (" + ids + ")");
  std::vector<Linha> linhas;
  for (const Mudanca& refeita : *refeitas) {
    if (refeita.incerto) {
      const std::string id = std::to_string(refeita.id);
      for (Linha& linha : Calcula(Intervalo(id, id))) linhas.push_back(std::move(linha));
      continue;
    }
    Linha linha;
    linha.id = std::to_string(refeita.id);
    linha.atual = varredura.Texto(refeita.atual);
    linha.novo = varredura.Texto(refeita.novo);
    linha.igual = refeita.novo == refeita.atual;
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

// Reports what a sweep found, each item as the server writes the stock column's values; a figure
// beyond what the sweep computes exactly is computed by the server.
MotorConjunto::Resumo MotorConjunto::InformaMudancas(
    const Varredura& varredura, const std::vector<Mudanca>& mudancas,
    const std::function<void(const Diferenca&)>& informa) {
  Resumo resumo;
  resumo.itens = varredura.Itens();
  resumo.leitura = LeituraConjunto::Varredura;
  for (const Mudanca& mudanca : mudancas) {
    if (!mudanca.incerto) {
      ++resumo.alterados;
      if (informa) {
        informa({std::to_string(mudanca.id), varredura.Texto(mudanca.atual),
                 varredura.Texto(mudanca.novo), varredura.Texto(mudanca.novo - mudanca.atual), true,
                 estoque_.descricao});
      }
      continue;
    }
    const std::string id = std::to_string(mudanca.id);
    for (const Linha& linha : Calcula(Intervalo(id, id))) {
      if (linha.igual) continue;
      ++resumo.alterados;
      if (informa) {
        informa(
            {linha.id, linha.atual, linha.novo, linha.diferenca, linha.cabe, estoque_.descricao});
      }
    }
  }
  view_.SetGaugeProgress(static_cast<int>(resumo.itens));
  view_.ProcessMessages();
  return resumo;
}

// A batch's transaction holds its locks to its end, and its reads see what is committed after
// them; where some table takes no transactions, the batch holds table locks instead, for as short
// a while as it can, and the next batch is sized by how long this one held them. An error stops
// the run at the batch. Once committed, the items written are told.
std::int64_t MotorConjunto::EmTransacao(const Parada& onde, std::size_t itens,
                                        const std::function<std::vector<Linha>()>& lote) {
  std::vector<Linha> linhas;
  // A batch tried again after a deadlock names what it kept back once, as its last try found it.
  const std::size_t foraAntes = foraDaColuna_.size();
  const std::size_t recusadasAntes = recusadas_.size();
  const auto grava = [&] {
    foraDaColuna_.resize(foraAntes);
    recusadas_.resize(recusadasAntes);
    linhas = lote();
    return Grava(linhas);
  };
  std::int64_t gravadas = 0;
  std::optional<std::chrono::milliseconds> pausa;
  try {
    if (Transacoes()) {
      gravadas = recalc::EmTransacao(connection_, grava);
    } else {
      TravaCurta travas = Trava();
      const auto inicio = std::chrono::steady_clock::now();
      gravadas = grava();
      travas.Solta();
      const auto tempo = std::chrono::steady_clock::now() - inicio;
      Mede(tempo, itens);
      // As long again without the locks: a point of sale that sends its statements one by one
      // meets the locks at most once or twice in a sale.
      pausa = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(tempo) +
                           std::chrono::milliseconds(1),
                       4 * kTempoDoLote);
    }
  } catch (const store::StoreError& error) {
    if (error.errorNumber() == kDefinidorInexistente) {
      throw CorridaInterrompida(Tabelas::SemDefinidor(connection_, error), onde);
    }
    throw CorridaInterrompida(error, onde);
  }
  for (const Linha& linha : linhas) {
    if (alteracoes != nullptr && linha.gravada) {
      alteracoes->Alterado(linha.id, linha.atual, linha.novo);
    }
  }
  // Told before the pause, which ends the run when the program is asked to end.
  if (pausa) view_.Wait(*pausa);
  return gravadas;
}

// A batch's table locks; an account that may not take them is told the ways out.
TravaCurta MotorConjunto::Trava() {
  try {
    return TravaCurta(connection_, view_, tabelas_.Troca(kTravas));
  } catch (const store::StoreError& error) {
    if (error.errorNumber() != kBancoNegado && error.errorNumber() != kTabelaNegada) throw;
    std::string tabelas;
    for (const std::string& tabela : naoTransacionais_) {
      tabelas += (tabelas.empty() ? "" : ", ") + tabela;
    }
    throw store::StoreError(
        (naoTransacionais_.size() == 1 ? "A tabela " + tabelas + " não aceita"
                                       : "As tabelas " + tabelas + " não aceitam") +
            " transações (MyISAM): o motor set trava as tabelas da loja por um instante a cada "
            "lote, e este usuário não pode travá-las (" +
            error.what() + "). Converta-as (ALTER TABLE " + naoTransacionais_.front() +
            " ENGINE=InnoDB), conceda LOCK TABLES ao usuário ou use engine=statements",
        error.errorNumber());
  }
}

// The next batch takes about kTempoDoLote, by the time this one of so many items took: at most
// twice as many items, at least half as many, never more than the engine's batch.
void MotorConjunto::Mede(std::chrono::steady_clock::duration tempo, std::size_t itens) {
  if (Transacoes() || itens == 0) return;
  const auto micros = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(tempo).count(), 1);
  const auto alvo = std::chrono::duration_cast<std::chrono::microseconds>(kTempoDoLote).count();
  const auto proposto = static_cast<std::size_t>(static_cast<std::int64_t>(itens) * alvo / micros);
  lotePorTempo_ = std::clamp<std::size_t>(proposto, std::max<std::size_t>(itens / 2, 1),
                                          std::min(itens * 2, lote_));
}

std::vector<MotorConjunto::Id> MotorConjunto::Ids() {
  std::vector<Id> ids;
  store::Query lista(connection_);
  lista.SQL().Add(tabelas_.Troca("SELECT id FROM produtograde"));
  lista.OpenForward();
  for (; !lista.Eof(); lista.Next()) {
    const std::string texto = lista.FieldByName("id").AsServerText();
    std::string_view digitos = texto;
    Id id;
    id.negativo = !digitos.empty() && digitos.front() == '-';
    if (id.negativo) digitos.remove_prefix(1);
    const auto [fim, erro] =
        std::from_chars(digitos.data(), digitos.data() + digitos.size(), id.valor);
    if (!EhInteiro(texto) || erro != std::errc() || fim != digitos.data() + digitos.size() ||
        (id.negativo && id.valor > (std::uint64_t{1} << 63))) {
      RecusaValor(texto, "Item " + std::to_string(lista.RecNo()) + " da lista de grades", "id",
                  EhInteiro(texto) ? "um número inteiro de 64 bits" : "um número inteiro");
    }
    id.negativo = id.negativo && id.valor != 0;
    ids.push_back(id);
    // A list of a million ids takes a while to arrive: the window answers meanwhile.
    if (ids.size() % kIdsEntreEventos == 0) view_.ProcessMessages();
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The dated inventories that count items of the batch, with their date and time as the
// item-by-item run writes them into its statements. Where a code stands on more than one dated
// inventory row (a table without a key), the latest dated of them, by date and then time: an
// inventory's date and time always come from one row.
std::string MotorConjunto::Inventarios(const std::string& faixa) {
  store::Query inventarios(connection_);
  inventarios.SQL().Add(
      tabelas_.Troca("SELECT codInv, dtAtualiza, hrAtualiza FROM cadInventGrade "
                     "WHERE dtAtualiza IS NOT NULL AND codInv IN "
                     "(SELECT codInv FROM cadInvetGradeItens WHERE codgrade" +
                     faixa + ")"));
  inventarios.Open();
  std::map<std::string, std::pair<std::string, std::string>> porCodigo;  // code: date, time
  for (; !inventarios.Eof(); inventarios.Next()) {
    std::pair<std::string, std::string> quando{
        store::FormatYyyymmdd(inventarios.FieldByName("dtAtualiza").AsDateTime()),
        store::FormatHhmmss(inventarios.FieldByName("hrAtualiza").AsDateTime(), ':')};
    auto [lido, novo] = porCodigo.emplace(inventarios.FieldByName("codInv").AsServerText(), quando);
    if (!novo && quando > lido->second) lido->second = quando;
  }
  std::string linhas;
  for (const auto& [codigo, quando] : porCodigo) {
    if (!linhas.empty()) linhas += " UNION ALL ";
    linhas += "SELECT " + connection_.Quote(codigo) + " AS codInv, CAST('" + quando.first +
              "' AS DATE) AS data, CAST('" + quando.second + "' AS TIME) AS hora";
  }
  if (linhas.empty()) {
    linhas =
        "SELECT NULL AS codInv, CAST(NULL AS DATE) AS data, CAST(NULL AS TIME) AS hora "
        "FROM DUAL WHERE FALSE";
  }
  return linhas;
}

std::vector<MotorConjunto::Linha> MotorConjunto::Calcula(const std::string& faixa) {
  // A movement table's rows count once for each produtograde row with their item's id, as the
  // item-by-item run's queries join them; where id is unique the join is left out. Each join
  // names produtograde under a name of its own, as the run's table locks do.
  const auto item = [&](const std::string& coluna, const char* grade) {
    return idUnico_ ? coluna : std::string(grade) + ".id";
  };
  const auto comGrade = [&](const std::string& coluna, const char* grade) {
    return idUnico_
               ? std::string()
               : std::string(" JOIN produtograde AS ") + grade + " ON " + grade + ".id = " + coluna;
  };
  // The item's latest dated inventory (greatest code) with its date, time and count. The
  // inventories' dates and times are those the item-by-item run writes into its statements.
  const std::string base =
      "(SELECT escolhido.id, MAX(inventario.data) AS data, MAX(inventario.hora) AS hora, "
      "MAX((SELECT contagem.qt FROM cadInvetGradeItens AS contagem "
      "WHERE contagem.codgrade = escolhido.id "
      "AND contagem.codInv = escolhido.codInv LIMIT 1)) AS qt "
      "FROM (SELECT STRAIGHT_JOIN cadInvetGradeItens.codgrade AS id, "
      "MAX(cadInvetGradeItens.codInv) AS codInv FROM cadInvetGradeItens "
      "JOIN cadInventGrade ON cadInventGrade.codInv = cadInvetGradeItens.codInv "
      "WHERE cadInvetGradeItens.codgrade" +
      faixa +
      " AND cadInventGrade.dtAtualiza IS NOT NULL GROUP BY cadInvetGradeItens.codgrade) escolhido "
      "JOIN (" +
      Inventarios(faixa) +
      ") inventario "
      "ON inventario.codInv = escolhido.codInv GROUP BY escolhido.id)";
  // The batch's items with their stored stock, then every movement of theirs that counts without
  // a baseline, with its date and time; kind 1 marks the cancelled orders, which count only with
  // one.
  const std::string parcelas =
      "SELECT id, qtestoque AS atual, NULL AS qt, NULL AS data, NULL AS hora, 0 AS tipo, "
      "1 AS linha FROM produtograde WHERE id" +
      faixa +
      "\n"
      // Purchase-invoice entries of type B or AB with an update date.
      "UNION ALL SELECT STRAIGHT_JOIN " +
      item("nfentradasitensgrade.idGrade", "grade_entrada") +
      ", NULL, nfentradasitensgrade.qt, nfentradas.dtentrada, nfentradas.HrEntrada, 0, 0 "
      "FROM nfentradasitensgrade "
      "JOIN nfentradasitens ON nfentradasitens.codent = nfentradasitensgrade.codent "
      "JOIN nfentradas ON nfentradas.numtransent = nfentradasitens.numtransent" +
      comGrade("nfentradasitensgrade.idGrade", "grade_entrada") +
      " WHERE nfentradasitensgrade.idGrade" + faixa +
      " AND nfentradas.dtatualizacao IS NOT NULL AND nfentradas.tipo IN ('B','AB')\n"
      // Exchanges and returns.
      "UNION ALL SELECT STRAIGHT_JOIN " +
      item("trocagrade.idGrade", "grade_troca") +
      ", NULL, trocagrade.qtde, trocagrade.dtDevolucao, trocagrade.hrDevolucao, 0, 0 "
      "FROM trocagrade" +
      comGrade("trocagrade.idGrade", "grade_troca") + " WHERE trocagrade.idGrade" + faixa +
      "\n"
      // Cancelled orders.
      "UNION ALL SELECT PedidoCanc.idGrade, NULL, PedidoCanc.qtde, PedidoCanc.data, "
      "PedidoCanc.hora, 1, 0 FROM PedidoCanc WHERE PedidoCanc.idGrade" +
      faixa +
      "\n"
      // Sales orders flagged S of type I or E, which take away.
      "UNION ALL SELECT STRAIGHT_JOIN " +
      item("pedidoitensgrade.idGrade", "grade_pedido") +
      ", NULL, -pedidoitensgrade.qt, pedido.dtpedido, pedido.hrpedido, 0, 0 "
      "FROM pedidoitensgrade "
      "JOIN pedidoitens ON pedidoitens.coditem = pedidoitensgrade.coditem "
      "JOIN pedido ON pedido.numped = pedidoitens.numped" +
      comGrade("pedidoitensgrade.idGrade", "grade_pedido") + " WHERE pedidoitensgrade.idGrade" +
      faixa + " AND pedido.Estatistica = 'S' AND pedido.tipopedido IN ('I','E')";
  // With a baseline a movement counts on the inventory's date at or after its time, or on a
  // later date.
  const std::string conta =
      "(base.id IS NULL AND parcela.tipo = 0) OR parcela.data > base.data OR "
      "(parcela.data = base.data AND parcela.hora >= base.hora)";
  // The figure is computed exactly to the column's decimal places (rounded once, halves away from
  // zero, as the server stores a value) in a type wide enough for any figure; whether it fits the
  // column is said apart.
  const std::string& calculo = estoque_.calculo;
  const std::string cabe =
      estoque_.maximo.empty() ? "1" : "novo BETWEEN " + estoque_.minimo + " AND " + estoque_.maximo;
  store::Query query(connection_);
  query.SQL().Add(tabelas_.Troca(
      "SELECT id, atual, novo, CAST(novo - atual AS " + calculo +
      ") AS diferenca, "
      "atual <=> novo AND atualMaximo <=> novo AS igual, " +
      cabe +
      " AS cabe FROM (\n"
      "SELECT parcela.id, MIN(parcela.atual) AS atual, MAX(parcela.atual) AS atualMaximo, "
      "CAST(COALESCE(MAX(base.qt), 0) + COALESCE(SUM(CASE WHEN " +
      conta + " THEN parcela.qt END), 0) AS " + calculo + ") AS novo FROM (\n" + parcelas +
      ") parcela LEFT JOIN " + base +
      " base ON base.id = parcela.id\n"
      // Only items of produtograde.
      "GROUP BY parcela.id HAVING SUM(parcela.linha) > 0) estoque ORDER BY id"));
  query.Open();
  std::vector<Linha> linhas;
  linhas.reserve(static_cast<std::size_t>(query.RecordCount()));
  for (; !query.Eof(); query.Next()) {
    Linha linha;
    linha.id = query.FieldByNumber(0).AsServerText();
    linha.atual = query.FieldByNumber(1).AsServerText();
    linha.novo = query.FieldByNumber(2).AsServerText();
    linha.diferenca = query.FieldByNumber(3).AsServerText();
    linha.igual = query.FieldByNumber(4).AsServerText() == "1";
    linha.cabe = query.FieldByNumber(5).AsServerText() == "1";
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

// Writes the rows whose stock changes, in one statement; a figure the column cannot hold is kept
// back, to be named at the end of the run. Where the server refuses the statement for one item's
// figure (a trigger, a constraint), each row is written by a statement of its own, and the items
// refused are named at the end of the run with the server's message: the others are written.
std::int64_t MotorConjunto::Grava(std::vector<Linha>& linhas) {
  std::vector<Linha*> gravar;
  std::string casos;
  std::string ids;
  for (Linha& linha : linhas) {
    if (linha.igual) continue;
    if (!linha.cabe) {
      foraDaColuna_.push_back(linha);
      continue;
    }
    // Both come from the server's own result; checked all the same before they go into SQL.
    ConfereId(linha.id, "Grade " + linha.id, "id");
    if (!EhNumero(linha.novo)) RecusaValor(linha.novo, "Grade " + linha.id, "estoque", "um número");
    casos += " WHEN " + linha.id + " THEN " + linha.novo;
    ids += (ids.empty() ? "" : ",") + linha.id;
    gravar.push_back(&linha);
  }
  if (gravar.empty()) return 0;
  try {
    // A few hundred rows each take their figure by their id from a list in the statement, which
    // the server reads and plans in half the time of a join to a table of the values made of a
    // SELECT per item; but it looks each row's id up in the list one by one, so more rows join
    // such a table.
    std::string valores;
    if (gravar.size() > kCasosNoMaximo) {
      for (const Linha* linha : gravar) {
        valores += valores.empty() ? "SELECT " : " UNION ALL SELECT ";
        valores += linha->id + " AS id, " + linha->novo + " AS qt";
      }
    }
    const std::uint64_t gravadas = connection_.Execute(tabelas_.Troca(
        valores.empty()
            ? "UPDATE produtograde SET qtestoque = CASE id" + casos + " END WHERE id IN (" + ids +
                  ")"
            : "UPDATE produtograde JOIN (" + valores +
                  ") novo ON novo.id = produtograde.id SET produtograde.qtestoque = novo.qt"));
    for (Linha* linha : gravar) linha->gravada = true;
    return static_cast<std::int64_t>(gravadas);
  } catch (const store::StoreError& erro) {
    if (!RecusaDeUmItem(erro)) throw;
  }
  // Under a transaction the refused statement changed nothing; on a table that takes none
  // (MyISAM) it may have written some rows before the refused one, and those are written again
  // with the same figure.
  std::int64_t gravadas = 0;
  for (Linha* linha : gravar) {
    try {
      const std::uint64_t mudadas = connection_.Execute(tabelas_.Troca(
          "UPDATE produtograde SET qtestoque = " + linha->novo + " WHERE id = " + linha->id));
      gravadas += static_cast<std::int64_t>(std::max<std::uint64_t>(mudadas, 1));
      linha->gravada = true;
    } catch (const store::StoreError& erro) {
      if (!RecusaDeUmItem(erro)) throw;
      recusadas_.push_back({*linha, erro.what()});
    }
  }
  return gravadas;
}

// The server refused a write for the figure of an item: an exception a trigger raised (SIGNAL,
// SQLSTATE class 45), a constraint (class 23) or a value the column does not take (class 22).
bool MotorConjunto::RecusaDeUmItem(const store::StoreError& erro) {
  constexpr unsigned kSinal = 1644;  // ER_SIGNAL_EXCEPTION
  const std::string classe = erro.sqlState().substr(0, 2);
  return erro.errorNumber() == kSinal || classe == "45" || classe == "23" || classe == "22";
}

// What the run did not write, and why: the figures the stock column cannot hold, then those the
// server refused.
void MotorConjunto::Recusas() const {
  if (foraDaColuna_.empty() && recusadas_.empty()) return;
  // "grade 1: -3.000; grade 3: -1.000; e outras 5", with what is said of each.
  const auto nomeia = [](std::size_t quantas, const auto& item) {
    std::string itens;
    for (std::size_t i = 0; i < quantas && i < kItensNomeados; ++i) {
      itens += (i > 0 ? "; " : "") + item(i);
    }
    if (quantas > kItensNomeados) {
      itens += "; e outras " + std::to_string(quantas - kItensNomeados);
    }
    return itens;
  };
  std::vector<std::string> partes;
  if (!foraDaColuna_.empty()) {
    const std::string coluna = " na coluna produtograde.qtestoque (" + estoque_.descricao + ")";
    partes.push_back(
        foraDaColuna_.size() == 1
            ? "O estoque calculado da grade " + foraDaColuna_.front().id + " (" +
                  foraDaColuna_.front().novo + ") não cabe" + coluna + " e não foi gravado"
            : "O estoque calculado de " + std::to_string(foraDaColuna_.size()) +
                  " grades não cabe" + coluna + " e não foi gravado (" +
                  nomeia(foraDaColuna_.size(),
                         [this](std::size_t i) {
                           return "grade " + foraDaColuna_[i].id + ": " + foraDaColuna_[i].novo;
                         }) +
                  ")");
  }
  if (!recusadas_.empty()) {
    const Recusada& primeira = recusadas_.front();
    partes.push_back(recusadas_.size() == 1
                         ? "O servidor recusou o estoque calculado da grade " + primeira.linha.id +
                               " (" + primeira.linha.novo + "): " + primeira.motivo
                         : "O servidor recusou o estoque calculado de " +
                               std::to_string(recusadas_.size()) + " grades (" +
                               nomeia(recusadas_.size(),
                                      [this](std::size_t i) {
                                        return "grade " + recusadas_[i].linha.id + ": " +
                                               recusadas_[i].linha.novo + ", " +
                                               recusadas_[i].motivo;
                                      }) +
                               ")");
  }
  std::string texto;
  for (const std::string& parte : partes) texto += (texto.empty() ? "" : "; ") + parte;
  throw store::StoreError(texto + "; as demais grades foram recalculadas");
}

}  // namespace tavrino::recalc
