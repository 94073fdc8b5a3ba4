#include "recalc/conjunto.h"

#include <algorithm>
#include <charconv>

#include "recalc/comandos.h"
#include "recalc/transacao.h"
#include "store/date_time.h"
#include "store/query.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

constexpr std::size_t kIdsEntreEventos = 50'000;

std::string Intervalo(std::int64_t primeiro, std::int64_t ultimo) {
  return " BETWEEN " + std::to_string(primeiro) + " AND " + std::to_string(ultimo);
}

bool Numerico(const std::string& tipo) {
  static const char* const kTipos[] = {"tinyint", "smallint", "mediumint", "int",    "bigint",
                                       "decimal", "numeric",  "float",     "double", "real"};
  return std::find(std::begin(kTipos), std::end(kTipos), tipo) != std::end(kTipos);
}

}  // namespace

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
  const Esquema esquema = LeEsquema();
  if (grava && leitura_ == LeituraConjunto::Varredura) {
    Varredura varredura(connection_, view_);
    if (varredura.Apta(esquema.idUnico)) {
      if (const auto mudancas = varredura.Executa()) {
        return GravaMudancas(varredura, *mudancas, esquema);
      }
    }
  }
  const std::vector<std::int64_t> ids = Ids();
  view_.SetGaugeMaxValue(static_cast<int>(ids.size()));

  Resumo resumo;
  resumo.itens = static_cast<std::int64_t>(ids.size());
  for (std::size_t inicio = 0; inicio < ids.size(); inicio += lote_) {
    const std::size_t fim = std::min(ids.size(), inicio + lote_);
    const std::int64_t primeiro = ids[inicio];
    const std::int64_t ultimo = ids[fim - 1];
    if (grava) {
      resumo.alterados += EmTransacao([&] {
        // The rows are locked before their movements are read (see the class comment).
        connection_.Execute("SELECT COUNT(*) FROM produtograde WHERE id" +
                            Intervalo(primeiro, ultimo) + " FOR UPDATE");
        return Calcula(primeiro, ultimo, esquema);
      });
    } else {
      for (const Linha& linha : Calcula(primeiro, ultimo, esquema)) {
        if (linha.igual) continue;
        ++resumo.alterados;
        if (informa) informa({linha.id, linha.atual, linha.novo, linha.diferenca});
      }
    }
    view_.SetGaugeProgress(static_cast<int>(fim));
    view_.ProcessMessages();
  }
  return resumo;
}

MotorConjunto::Resumo MotorConjunto::GravaMudancas(const Varredura& varredura,
                                                   const std::vector<Mudanca>& mudancas,
                                                   const Esquema& esquema) {
  Resumo resumo;
  resumo.itens = varredura.Itens();
  resumo.leitura = LeituraConjunto::Varredura;
  // The sweep took the gauge to its middle; the batches of changes take it to the end.
  const std::int64_t metade = resumo.itens / 2;
  const auto avanca = [&](std::size_t feitas) {
    const auto todas = static_cast<std::int64_t>(std::max<std::size_t>(mudancas.size(), 1));
    view_.SetGaugeProgress(static_cast<int>(
        metade + (resumo.itens - metade) * static_cast<std::int64_t>(feitas) / todas));
  };
  for (std::size_t inicio = 0; inicio < mudancas.size(); inicio += lote_) {
    const std::size_t fim = std::min(mudancas.size(), inicio + lote_);
    std::string ids;
    for (std::size_t i = inicio; i < fim; ++i) {
      if (i > inicio) ids += ',';
      ids += std::to_string(mudancas[i].id);
    }
    resumo.alterados += EmTransacao([&] {
      // The rows are locked, and their stocks compared with the sweep's, before anything is
      // computed again or written (see the class comment).
      store::Query travadas(connection_);
      travadas.SQL().Add("SELECT id, qtestoque FROM produtograde WHERE id IN (" + ids +
                         ") FOR UPDATE");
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
          linha.novo = varredura.Texto(mudanca->novo);
          linhas.push_back(std::move(linha));
          continue;
        }
        for (Linha& linha : Calcula(numero, numero, esquema)) {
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

// A batch's transaction holds its locks to its end, and its reads see what is committed after
// them.
std::int64_t MotorConjunto::EmTransacao(const std::function<std::vector<Linha>()>& lote) {
  return recalc::EmTransacao(connection_, [&] { return Grava(lote()); });
}

std::vector<std::int64_t> MotorConjunto::Ids() {
  std::vector<std::int64_t> ids;
  store::Query lista(connection_);
  lista.SQL().Add("SELECT id FROM produtograde");
  lista.OpenForward();
  for (; !lista.Eof(); lista.Next()) {
    const std::string id = lista.FieldByName("id").AsString();
    std::int64_t valor = 0;
    const auto [fim, erro] = std::from_chars(id.data(), id.data() + id.size(), valor);
    if (!EhInteiro(id) || erro != std::errc() || fim != id.data() + id.size()) {
      RecusaValor(id, "Item " + std::to_string(lista.RecNo()) + " da lista de grades", "id",
                  "um número inteiro");
    }
    ids.push_back(valor);
    // A list of a million ids takes a while to arrive: the window answers meanwhile.
    if (ids.size() % kIdsEntreEventos == 0) view_.ProcessMessages();
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

MotorConjunto::Esquema MotorConjunto::LeEsquema() {
  Esquema esquema;
  esquema.tipoDoEstoque = TipoDoEstoque();
  // Whether an index of its own keeps produtograde.id unique.
  store::Query indices(connection_);
  indices.SQL().Add(
      "SELECT COUNT(*) FROM (SELECT INDEX_NAME FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'produtograde' AND NON_UNIQUE = 0 "
      "GROUP BY INDEX_NAME HAVING COUNT(*) = 1 AND MAX(COLUMN_NAME) = 'id') unico");
  indices.Open();
  esquema.idUnico = indices.FieldByNumber(0).AsString() != "0";
  return esquema;
}

std::string MotorConjunto::TipoDoEstoque() {
  store::Query colunas(connection_);
  colunas.SQL().Add(
      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, COLUMN_TYPE "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND ("
      "(TABLE_NAME = 'produtograde' AND COLUMN_NAME = 'qtestoque') OR "
      "(TABLE_NAME = 'cadInvetGradeItens' AND COLUMN_NAME = 'qt') OR "
      "(TABLE_NAME = 'PedidoCanc' AND COLUMN_NAME = 'qtde'))");
  colunas.Open();
  std::string tipo;
  for (; !colunas.Eof(); colunas.Next()) {
    const std::string tabela = colunas.FieldByNumber(0).AsString();
    const std::string coluna = colunas.FieldByNumber(1).AsString();
    const std::string dado = colunas.FieldByNumber(2).AsString();
    if (!Numerico(dado)) {
      throw store::StoreError("A coluna " + tabela + "." + coluna + " é do tipo " + dado +
                              ", e o motor set lê só colunas numéricas (use engine=statements)");
    }
    if (tabela != "produtograde") continue;
    const std::string completo = colunas.FieldByNumber(5).AsString();
    const bool semSinal = completo.find("unsigned") != std::string::npos;
    if (dado == "decimal" || dado == "numeric") {
      tipo = "DECIMAL(" + colunas.FieldByNumber(3).AsString() + "," +
             colunas.FieldByNumber(4).AsString() + ")";
    } else if (dado == "float") {
      tipo = "FLOAT";
    } else if (dado == "double" || dado == "real") {
      tipo = "DOUBLE";
    } else {
      tipo = semSinal ? "UNSIGNED" : "SIGNED";
    }
  }
  if (tipo.empty()) {
    throw store::StoreError("A coluna produtograde.qtestoque não foi encontrada nesta loja");
  }
  return tipo;
}

// The dated inventories that count items of the batch, with their date and time as the
// item-by-item run writes them into its statements.
std::string MotorConjunto::Inventarios(std::int64_t primeiro, std::int64_t ultimo) {
  store::Query inventarios(connection_);
  inventarios.SQL().Add(
      "SELECT codInv, dtAtualiza, hrAtualiza FROM cadInventGrade "
      "WHERE dtAtualiza IS NOT NULL AND codInv IN "
      "(SELECT codInv FROM cadInvetGradeItens WHERE codgrade" +
      Intervalo(primeiro, ultimo) + ")");
  inventarios.Open();
  std::string linhas;
  for (; !inventarios.Eof(); inventarios.Next()) {
    if (!linhas.empty()) linhas += " UNION ALL ";
    const std::string data =
        store::FormatYyyymmdd(inventarios.FieldByName("dtAtualiza").AsDateTime());
    const std::string hora =
        store::FormatHhmmss(inventarios.FieldByName("hrAtualiza").AsDateTime(), ':');
    linhas += "SELECT " + connection_.Quote(inventarios.FieldByName("codInv").AsServerText()) +
              " AS codInv, CAST('" + data + "' AS DATE) AS data, CAST('" + hora +
              "' AS TIME) AS hora";
  }
  if (linhas.empty()) {
    linhas =
        "SELECT NULL AS codInv, CAST(NULL AS DATE) AS data, CAST(NULL AS TIME) AS hora "
        "FROM DUAL WHERE FALSE";
  }
  return linhas;
}

std::vector<MotorConjunto::Linha> MotorConjunto::Calcula(std::int64_t primeiro, std::int64_t ultimo,
                                                         const Esquema& esquema) {
  const std::string faixa = Intervalo(primeiro, ultimo);
  // A movement table's rows count once for each produtograde row with their item's id, as the
  // item-by-item run's queries join them; where id is unique the join is left out.
  const auto item = [&](const std::string& coluna) {
    return esquema.idUnico ? coluna : std::string("produtograde.id");
  };
  const auto comGrade = [&](const std::string& coluna) {
    return esquema.idUnico ? std::string() : " JOIN produtograde ON produtograde.id = " + coluna;
  };
  // The item's latest dated inventory (greatest code) with its date, time and count. The
  // inventories' dates and times are those the item-by-item run writes into its statements.
  const std::string base =
      "(SELECT escolhido.id, MAX(inventario.data) AS data, MAX(inventario.hora) AS hora, "
      "MAX((SELECT cadInvetGradeItens.qt FROM cadInvetGradeItens "
      "WHERE cadInvetGradeItens.codgrade = escolhido.id "
      "AND cadInvetGradeItens.codInv = escolhido.codInv LIMIT 1)) AS qt "
      "FROM (SELECT STRAIGHT_JOIN cadInvetGradeItens.codgrade AS id, "
      "MAX(cadInvetGradeItens.codInv) AS codInv FROM cadInvetGradeItens "
      "JOIN cadInventGrade ON cadInventGrade.codInv = cadInvetGradeItens.codInv "
      "WHERE cadInvetGradeItens.codgrade" +
      faixa +
      " AND cadInventGrade.dtAtualiza IS NOT NULL GROUP BY cadInvetGradeItens.codgrade) escolhido "
      "JOIN (" +
      Inventarios(primeiro, ultimo) +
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
      item("nfentradasitensgrade.idGrade") +
      ", NULL, nfentradasitensgrade.qt, nfentradas.dtentrada, nfentradas.HrEntrada, 0, 0 "
      "FROM nfentradasitensgrade "
      "JOIN nfentradasitens ON nfentradasitens.codent = nfentradasitensgrade.codent "
      "JOIN nfentradas ON nfentradas.numtransent = nfentradasitens.numtransent" +
      comGrade("nfentradasitensgrade.idGrade") + " WHERE nfentradasitensgrade.idGrade" + faixa +
      " AND nfentradas.dtatualizacao IS NOT NULL AND nfentradas.tipo IN ('B','AB')\n"
      // Exchanges and returns.
      "UNION ALL SELECT STRAIGHT_JOIN " +
      item("trocagrade.idGrade") +
      ", NULL, trocagrade.qtde, trocagrade.dtDevolucao, trocagrade.hrDevolucao, 0, 0 "
      "FROM trocagrade" +
      comGrade("trocagrade.idGrade") + " WHERE trocagrade.idGrade" + faixa +
      "\n"
      // Cancelled orders.
      "UNION ALL SELECT PedidoCanc.idGrade, NULL, PedidoCanc.qtde, PedidoCanc.data, "
      "PedidoCanc.hora, 1, 0 FROM PedidoCanc WHERE PedidoCanc.idGrade" +
      faixa +
      "\n"
      // Sales orders flagged S of type I or E, which take away.
      "UNION ALL SELECT STRAIGHT_JOIN " +
      item("pedidoitensgrade.idGrade") +
      ", NULL, -pedidoitensgrade.qt, pedido.dtpedido, pedido.hrpedido, 0, 0 "
      "FROM pedidoitensgrade "
      "JOIN pedidoitens ON pedidoitens.coditem = pedidoitensgrade.coditem "
      "JOIN pedido ON pedido.numped = pedidoitens.numped" +
      comGrade("pedidoitensgrade.idGrade") + " WHERE pedidoitensgrade.idGrade" + faixa +
      " AND pedido.Estatistica = 'S' AND pedido.tipopedido IN ('I','E')";
  // With a baseline a movement counts on the inventory's date at or after its time, or on a
  // later date.
  const std::string conta =
      "(base.id IS NULL AND parcela.tipo = 0) OR parcela.data > base.data OR "
      "(parcela.data = base.data AND parcela.hora >= base.hora)";
  const std::string& tipo = esquema.tipoDoEstoque;
  store::Query query(connection_);
  query.SQL().Add(
      "SELECT id, atual, novo, CAST(novo - atual AS " + tipo +
      ") AS diferenca, "
      "atual <=> novo AND atualMaximo <=> novo AS igual FROM (\n"
      "SELECT parcela.id, MIN(parcela.atual) AS atual, MAX(parcela.atual) AS atualMaximo, "
      "CAST(COALESCE(MAX(base.qt), 0) + COALESCE(SUM(CASE WHEN " +
      conta + " THEN parcela.qt END), 0) AS " + tipo + ") AS novo FROM (\n" + parcelas +
      ") parcela LEFT JOIN " + base +
      " base ON base.id = parcela.id\n"
      // Only items of produtograde.
      "GROUP BY parcela.id HAVING SUM(parcela.linha) > 0) estoque ORDER BY id");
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
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

// Writes the rows whose stock changes, in one statement.
std::int64_t MotorConjunto::Grava(const std::vector<Linha>& linhas) {
  std::string valores;
  for (const Linha& linha : linhas) {
    if (linha.igual) continue;
    // Both come from the server's own result; checked all the same before they go into SQL.
    ConfereId(linha.id, "Grade " + linha.id, "id");
    if (!EhNumero(linha.novo)) RecusaValor(linha.novo, "Grade " + linha.id, "estoque", "um número");
    valores += valores.empty() ? "SELECT " : " UNION ALL SELECT ";
    valores += linha.id + " AS id, " + linha.novo + " AS qt";
  }
  if (valores.empty()) return 0;
  return static_cast<std::int64_t>(connection_.Execute(
      "UPDATE produtograde JOIN (" + valores +
      ") novo ON novo.id = produtograde.id SET produtograde.qtestoque = novo.qt"));
}

}  // namespace tavrino::recalc
