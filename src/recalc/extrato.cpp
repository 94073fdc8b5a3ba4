/*
 * Rebuilds the stock of a grid item from its latest dated inventory count and the movements that
 * follow it, then compares the result with the stock the store holds. Prepara learns once per
 * object which optional columns exist and how many decimals the stock column has, and both public
 * calls run it before opening their read snapshot. Le does the work for both: it reads the head,
 * picks the baseline, builds one query over the four kinds of movement, and either walks its lines
 * with a running balance or lets the server sum them. Conclui closes both ways, so a ledger and a
 * product's grid round and compare alike. Amounts travel as ValorDoExtrato, which stays exact
 * until a value or a sum cannot be held so.
 */
#include "recalc/extrato.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "recalc/comandos.h"
#include "recalc/transacao.h"
#include "store/date_time.h"
#include "store/number_text.h"
#include "store/query.h"

namespace tavrino::recalc {

using store::ExactDecimal;

// A figure of the ledger: exact where the store's values read so (DECIMAL and integer columns),
// otherwise as a floating value (FLOAT and DOUBLE columns).
struct ValorDoExtrato {
  // Soma may turn this to false but never back to true: once one floating amount has entered a
  // total, the total stays floating.
  bool exato = true;
  ExactDecimal decimal;
  // Kept up to date beside the exact value, so a total that stops being exact half way still has
  // the whole sum so far.
  double real = 0;

  // Empty text gives no value, which callers tell apart from a zero: a movement without quantity
  // gets a reason, while "0" counts as zero.
  static std::optional<ValorDoExtrato> Le(const std::string& texto) {
    if (texto.empty()) return std::nullopt;
    ValorDoExtrato valor;
    if (const auto decimal = store::ReadExactDecimal(texto)) {
      valor.decimal = *decimal;
    } else {
      valor.exato = false;
    }
    valor.real = std::strtod(texto.c_str(), nullptr);
    return valor;
  }

  // Both forms change sign together, since a later Soma may drop the exact one and go on with the
  // floating one.
  ValorDoExtrato Negativo() const {
    ValorDoExtrato v = *this;
    v.decimal.units = -v.decimal.units;
    v.real = -v.real;
    return v;
  }

  // The floating sum is made first, so each early return leaves a usable total. The exact sum
  // brings both amounts to the larger number of places: 12.5 (125, 1 place) plus 3.25 (325, 2
  // places) becomes 1250 + 325 = 1575 with 2 places, 15.75.
  void Soma(const ValorDoExtrato& parcela) {
    real += parcela.real;
    if (!exato || !parcela.exato) {
      exato = false;
      return;
    }
    const int casas = std::max(decimal.places, parcela.decimal.places);
    ExactDecimal::Units a = 0, b = 0, soma = 0;
    // The digit limit is tested before PowerOfTen is called, and each step is checked for
    // overflow. Whichever fails, the old decimal is left untouched and the total goes on as
    // floating.
    if (casas > store::kExactDigits ||
        __builtin_mul_overflow(decimal.units, store::PowerOfTen(casas - decimal.places), &a) ||
        __builtin_mul_overflow(parcela.decimal.units,
                               store::PowerOfTen(casas - parcela.decimal.places), &b) ||
        __builtin_add_overflow(a, b, &soma)) {
      exato = false;
      return;
    }
    decimal = ExactDecimal{soma, casas};
  }

  // The figure with exactly so many decimal places, rounded as the server stores a DECIMAL
  // (halves away from zero); casas < 0: as it is.
  std::string Texto(int casas) const {
    if (!exato) {
      char texto[64];
      if (casas < 0) {
        // Fifteen significant digits are what a double carries faithfully, so 0.1 prints as 0.1
        // and not with the noise of its binary form.
        std::snprintf(texto, sizeof texto, "%.15g", real);
      } else {
        std::snprintf(texto, sizeof texto, "%.*f", casas, real);
      }
      return texto;
    }
    if (casas < 0) return store::ExactDecimalText(decimal);
    ExactDecimal arredondado{decimal.units, casas};
    if (decimal.places > casas) {
      const ExactDecimal::Units escala = store::PowerOfTen(decimal.places - casas);
      // Division truncates toward zero and the remainder takes the sign of the figure, hence the
      // test on its magnitude and the step of -1 or 1. For two places, 12.345 gives 1234 with
      // remainder 5, and 5 * 2 >= 10 makes it 12.35; -12.345 becomes -12.35 in the same way.
      const ExactDecimal::Units resto = decimal.units % escala;
      arredondado.units = decimal.units / escala;
      if ((resto < 0 ? -resto : resto) * 2 >= escala) {
        arredondado.units += decimal.units < 0 ? -1 : 1;
      }
    } else {
      arredondado.units = decimal.units * store::PowerOfTen(casas - decimal.places);
    }
    return store::ExactDecimalText(arredondado);
  }
};

namespace {

// "20240310" as "2024-03-10".
std::string ComTracos(const std::string& yyyymmdd) {
  // Text of another length is returned as it came, so the substr calls below never start past its
  // end.
  if (yyyymmdd.size() != 8) return yyyymmdd;
  return yyyymmdd.substr(0, 4) + "-" + yyyymmdd.substr(4, 2) + "-" + yyyymmdd.substr(6, 2);
}

// Changes the letters A to Z only and ignores the locale; other bytes, accented letters among
// them, stay as they are.
std::string Minusculas(std::string texto) {
  for (char& c : texto) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return texto;
}

// The ledger's baseline as the engines take it, with the date and time literals their
// statements carry.
struct Base {
  InventarioDoExtrato inventario;
  std::string dataSql;  // 'yyyymmdd'
  std::string horaSql;  // 'hh:mm:ss'
};

}  // namespace

const char* NomeDoTipo(TipoDoExtrato tipo) {
  switch (tipo) {
    case TipoDoExtrato::Inventario:
      return "inventário";
    case TipoDoExtrato::Entrada:
      return "entrada";
    case TipoDoExtrato::Troca:
      return "troca";
    case TipoDoExtrato::PedidoCancelado:
      return "pedido cancelado";
    case TipoDoExtrato::Pedido:
      return "pedido";
  }
  return "";
}

// Only keeps the reference, so the connection must outlive this object. The first query waits for
// Item or Produto.
Extrato::Extrato(store::Connection& connection) : connection_(connection) {}

// The tables as the server names them, and the columns the engines never read but the ledger
// shows where the store has them.
void Extrato::Prepara() {
  if (preparado_) return;
  tabelas_ = Tabelas::Le(connection_);
  store::Query colunas(connection_);
  colunas.SQL().Add("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, NUMERIC_SCALE FROM "
                    "information_schema.COLUMNS" +
                    tabelas_.DasTabelasLidas(connection_));
  colunas.Open();
  // Stays 0 for the integer types, which match neither test below.
  casas_ = 0;
  for (; !colunas.Eof(); colunas.Next()) {
    const std::string tabela = colunas.FieldByNumber(0).AsServerText();
    // Column names ignore case on the server but come back as they were declared, so they are
    // lowered before being compared.
    const std::string coluna = Minusculas(colunas.FieldByNumber(1).AsServerText());
    if (tabelas_.Mesma(tabela, "produtograde")) {
      if (coluna == "codproduto") temProduto_ = true;
      if (coluna == "tamanho") temTamanho_ = true;
      if (coluna == "cor") temCor_ = true;
      if (coluna == "qtestoque") {
        const std::string tipo = Minusculas(colunas.FieldByNumber(2).AsServerText());
        if (tipo == "float" || tipo == "double" || tipo == "real") {
          // Marks a floating column: Texto then writes figures without fixing their decimals.
          casas_ = -1;
        } else if (tipo == "decimal" || tipo == "numeric") {
          casas_ = std::atoi(colunas.FieldByNumber(3).AsServerText().c_str());
        }
      }
    } else if (tabelas_.Mesma(tabela, "cadInventGrade") && coluna == "descricao") {
      temDescricao_ = true;
    } else if (tabelas_.Mesma(tabela, "PedidoCanc") && coluna == "numped") {
      temNumpedCancelado_ = true;
    }
  }
  // Set last, so a call that raised half way is done again by the next one. Once set, later
  // changes to the store's columns are not seen by this object.
  preparado_ = true;
}

Explicacao Extrato::Item(const std::string& id, bool todas) {
  Prepara();
  // One snapshot: the head, the count and the movements all of one moment.
  Transacao leitura(connection_, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
  return Le(id, todas);
}

std::vector<ItemDoProduto> Extrato::Produto(const std::string& codigo) {
  Prepara();
  if (!temProduto_) {
    throw store::StoreError("A tabela produtograde desta loja não tem a coluna codproduto");
  }
  Transacao leitura(connection_, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
  // The ids are gathered in full before the first Le, which runs three or four statements of its
  // own for each item.
  std::vector<std::string> ids;
  {
    store::Query grade(connection_);
    grade.SQL().Add(tabelas_.Troca("SELECT DISTINCT id FROM produtograde WHERE codproduto = " +
                                   connection_.Quote(codigo) + " ORDER BY id"));
    grade.Open();
    for (; !grade.Eof(); grade.Next()) ids.push_back(grade.FieldByNumber(0).AsServerText());
  }
  if (ids.empty()) throw NaoEncontrado("A loja não tem itens de grade do produto " + codigo);
  std::vector<ItemDoProduto> itens;
  for (const std::string& id : ids) {
    const Explicacao e = Le(id, false, true);
    itens.push_back({e.id, e.tamanho, e.cor, e.gravado, e.recalculado, e.diferenca, e.certo});
  }
  return itens;
}

Explicacao Extrato::Le(const std::string& id, bool todas, bool soFigura) {
  // Must stay ahead of the statements below: the id is joined to their text without quotes, so it
  // has to be a whole number by then.
  if (!EhInteiro(id)) {
    throw NaoEncontrado("\"" + id + "\" não é o id de um item de grade (um número inteiro)");
  }
  Explicacao e;
  e.id = id;
  e.casas = casas_;

  // The head.
  {
    store::Query cabeca(connection_);
    // A column the store lacks is replaced by NULL, so the positions read below stay the same for
    // every store.
    cabeca.SQL().Add(tabelas_.Troca(
        std::string("SELECT qtestoque, ") + (temProduto_ ? "codproduto" : "NULL") + ", " +
        (temTamanho_ ? "tamanho" : "NULL") + ", " + (temCor_ ? "cor" : "NULL") +
        " FROM produtograde WHERE id = " + id + " LIMIT 1"));
    cabeca.Open();
    if (cabeca.Eof()) throw NaoEncontrado("A loja não tem o item de grade " + id);
    e.gravado = cabeca.FieldByNumber(0).AsServerText();
    e.produto = cabeca.FieldByNumber(1).AsServerText();
    e.tamanho = cabeca.FieldByNumber(2).AsServerText();
    e.cor = cabeca.FieldByNumber(3).AsServerText();
  }

  // The baseline: the dated inventory with the greatest code among those that count the item;
  // where its code was entered twice, its latest dated row (date, then time), as the set engine
  // and the check take it. Its date and time are the literals the statements carry.
  std::optional<Base> base;
  {
    store::Query inventario(connection_);
    // The subquery skips codes without a dated header, so an undated inventory with a greater code
    // does not hide an older dated one. The outer query may still return several rows for the code
    // chosen, which the loop settles.
    inventario.SQL().Add(tabelas_.Troca(
        std::string("SELECT codInv, dtAtualiza, hrAtualiza, ") +
        (temDescricao_ ? "descricao" : "NULL") +
        " FROM cadInventGrade WHERE dtAtualiza IS NOT NULL AND codInv = "
        "(SELECT MAX(cadInvetGradeItens.codInv) FROM cadInvetGradeItens JOIN cadInventGrade "
        "ON cadInventGrade.codInv = cadInvetGradeItens.codInv WHERE cadInvetGradeItens.codgrade = " +
        id + " AND cadInventGrade.dtAtualiza IS NOT NULL)"));
    inventario.Open();
    std::pair<std::string, std::string> ultimo;
    for (; !inventario.Eof(); inventario.Next()) {
      std::pair<std::string, std::string> quando{
          store::FormatYyyymmdd(inventario.FieldByNumber(1).AsDateTime()),
          store::FormatHhmmss(inventario.FieldByNumber(2).AsDateTime(), ':')};
      // Date and time are fixed-width text, so comparing them as text follows time: of 20240310
      // 08:00:00 and 20240310 14:00:00 the second wins, in whatever order they arrive. On a tie
      // the first row read is kept.
      if (base && quando <= ultimo) continue;
      ultimo = quando;
      base.emplace();
      base->inventario.codigo = inventario.FieldByNumber(0).AsServerText();
      base->inventario.descricao = inventario.FieldByNumber(3).AsServerText();
      base->inventario.data = ComTracos(quando.first);
      base->inventario.hora = quando.second;
      base->dataSql = "'" + quando.first + "'";
      base->horaSql = "'" + quando.second + "'";
    }
    // The quantity stays empty when no count line is found, and the baseline still stands,
    // starting the balance at zero.
    if (base) {
      store::Query contagem(connection_);
      contagem.SQL().Add(tabelas_.Troca(
          "SELECT qt FROM cadInvetGradeItens WHERE codgrade = " + id +
          " AND codInv = " + connection_.Quote(base->inventario.codigo) + " LIMIT 1"));
      contagem.Open();
      if (!contagem.Eof()) base->inventario.quantidade = contagem.FieldByNumber(0).AsServerText();
    }
  }
  e.inventario = base ? std::optional(base->inventario) : std::nullopt;

  // Every line of a movement table that names the item, with what decides whether it counts:
  // its document's header found (falta names the table where it is missing), the fixed
  // conditions a and b, and, with a baseline, whether its date and time are at or after the
  // count's (depois) and whether it is of the count's day (mesmoDia). The conditions are the
  // engines' own, evaluated by the server, so that collations and odd values count as they do.
  const std::string d = base ? "CAST(" + base->dataSql + " AS DATE)" : "NULL";
  const std::string t = base ? "CAST(" + base->horaSql + " AS TIME)" : "NULL";
  // COALESCE turns a comparison with a missing date or time into 0. With a count at 2024-03-10
  // 14:00:00, a movement of that day at 13:59:00 gets depois 0 and mesmoDia 1, and one at 14:00:00
  // gets 1 and 1. Without a baseline nothing is cut off by time, and d and t go unused.
  const auto tempo = [&](const std::string& data, const std::string& hora) {
    if (!base) return std::string(", 1 AS depois, 0 AS mesmoDia");
    return ", COALESCE(" + data + " > " + d + " OR (" + data + " = " + d + " AND " + hora +
           " >= " + t + "), 0) AS depois, COALESCE(" + data + " = " + d + ", 0) AS mesmoDia";
  };
  // The four branches must keep the same column order, because the loop below reads by position:
  // tipo is 0, falta 5, a and b 6 and 7, va and vb 8 and 9, depois 10, mesmoDia 11. The numbers 1
  // to 4 are the values of TipoDoExtrato. LEFT JOIN keeps lines whose header is missing, so they
  // can be explained, and UNION ALL keeps equal lines, each of which counts.
  const std::string movimentos =
      "SELECT 1 AS tipo, nfentradasitensgrade.qt AS qt, nfentradas.dtentrada AS data, "
      "nfentradas.HrEntrada AS hora, nfentradasitens.numtransent AS documento, "
      "CASE WHEN nfentradasitens.codent IS NULL THEN 'nfentradasitens' "
      "WHEN nfentradas.numtransent IS NULL THEN 'nfentradas' END AS falta, "
      "COALESCE(nfentradas.tipo IN ('B','AB'), 0) AS a, "
      "nfentradas.dtatualizacao IS NOT NULL AS b, nfentradas.tipo AS va, NULL AS vb" +
      tempo("nfentradas.dtentrada", "nfentradas.HrEntrada") +
      " FROM nfentradasitensgrade "
      "LEFT JOIN nfentradasitens ON nfentradasitens.codent = nfentradasitensgrade.codent "
      "LEFT JOIN nfentradas ON nfentradas.numtransent = nfentradasitens.numtransent "
      "WHERE nfentradasitensgrade.idGrade = " +
      id +
      "\nUNION ALL SELECT 2, trocagrade.qtde, trocagrade.dtDevolucao, trocagrade.hrDevolucao, "
      "trocagrade.CodItemTr, NULL, 1, 1, NULL, NULL" +
      tempo("trocagrade.dtDevolucao", "trocagrade.hrDevolucao") +
      " FROM trocagrade WHERE trocagrade.idGrade = " + id +
      "\nUNION ALL SELECT 3, PedidoCanc.qtde, PedidoCanc.data, PedidoCanc.hora, " +
      (temNumpedCancelado_ ? "PedidoCanc.numped" : "NULL") + ", NULL, 1, 1, NULL, NULL" +
      tempo("PedidoCanc.data", "PedidoCanc.hora") + " FROM PedidoCanc WHERE PedidoCanc.idGrade = " +
      id +
      "\nUNION ALL SELECT 4, pedidoitensgrade.qt, pedido.dtpedido, pedido.hrpedido, "
      "pedidoitens.numped, "
      "CASE WHEN pedidoitens.coditem IS NULL THEN 'pedidoitens' "
      "WHEN pedido.numped IS NULL THEN 'pedido' END, "
      "COALESCE(pedido.Estatistica = 'S', 0), COALESCE(pedido.tipopedido IN ('I','E'), 0), "
      "pedido.Estatistica, pedido.tipopedido" +
      tempo("pedido.dtpedido", "pedido.hrpedido") +
      " FROM pedidoitensgrade "
      "LEFT JOIN pedidoitens ON pedidoitens.coditem = pedidoitensgrade.coditem "
      "LEFT JOIN pedido ON pedido.numped = pedidoitens.numped "
      "WHERE pedidoitensgrade.idGrade = " +
      id;

  ValorDoExtrato saldo;
  if (base) {
    if (const auto contado = ValorDoExtrato::Le(base->inventario.quantidade)) saldo = *contado;
  }
  if (soFigura) {
    // Only the figure (a product's grid): the server adds up the lines that count, exactly,
    // rather than sending them all.
    store::Query soma(connection_);
    // States in SQL the rules the loop below applies line by line, so a change to one must be made
    // in the other, or a grid and its ledgers will disagree. Lines that do not count become NULL,
    // which SUM skips; if none counts, the total is NULL and the balance stays at the count.
    soma.SQL().Add(tabelas_.Troca(
        std::string("SELECT SUM(CASE WHEN falta IS NULL AND a = 1 AND b = 1 AND depois = 1") +
        (base ? "" : " AND tipo <> 3") +
        " THEN CASE WHEN tipo = 4 THEN -qt ELSE qt END END) FROM (" + movimentos +
        ") AS movimento"));
    soma.Open();
    if (const auto total = ValorDoExtrato::Le(soma.FieldByNumber(0).AsServerText())) saldo.Soma(*total);
    return Conclui(e, saldo);
  }
  store::Query linhas(connection_);
  // The running balance depends on this order. At the same date and time, entries, exchanges and
  // cancellations come before orders, and MySQL sorts lines without a date first.
  linhas.SQL().Add(tabelas_.Troca(movimentos + "\nORDER BY data, hora, tipo, documento"));
  linhas.Open();

  // Already true without a baseline, so the lambda returns before it touches base.
  bool inventarioPosto = !base;
  // Puts the count line in its place once: before the first movement at or after it, or at the end
  // if there is none. No line has counted by then, so saldo is still the counted quantity.
  const auto poeInventario = [&] {
    if (inventarioPosto) return;
    inventarioPosto = true;
    LinhaDoExtrato linha;
    linha.tipo = TipoDoExtrato::Inventario;
    linha.data = base->inventario.data;
    linha.hora = base->inventario.hora;
    linha.documento = base->inventario.codigo;
    linha.quantidade =
        base->inventario.quantidade.empty() ? "" : saldo.Texto(casas_);
    linha.saldo = saldo.Texto(casas_);
    if (base->inventario.quantidade.empty()) linha.motivo = "inventário sem quantidade: conta zero";
    e.linhas.push_back(std::move(linha));
  };
  for (; !linhas.Eof(); linhas.Next()) {
    const auto campo = [&](unsigned i) { return linhas.FieldByNumber(i).AsServerText(); };
    const auto sim = [&](unsigned i) { return campo(i) == "1"; };
    LinhaDoExtrato linha;
    // Relies on the order of the enumerators: moving one would relabel the lines and change which
    // rules and sign they get.
    linha.tipo = static_cast<TipoDoExtrato>(std::atoi(campo(0).c_str()));
    linha.data = campo(2);
    linha.hora = campo(3);
    linha.documento = campo(4);
    const std::string falta = campo(5);
    const bool depois = sim(10);
    if (depois) poeInventario();

    // A line counts exactly when this list ends up empty. Reasons add up, so an order can show
    // both a wrong Estatistica and a wrong type.
    std::vector<std::string> motivos;
    // Without the header its conditions and dates are NULL too, so this one reason stands for the
    // others that would follow from it.
    if (!falta.empty()) {
      motivos.push_back("linha sem o cabeçalho do documento (não está em " + falta + ")");
    } else {
      if (linha.tipo == TipoDoExtrato::Entrada) {
        if (!sim(6)) {
          motivos.push_back(linhas.FieldByNumber(8).IsNull()
                                ? "nota sem tipo (só contam as de tipo B ou AB)"
                                : "nota de tipo \"" + campo(8) +
                                      "\" (só contam as de tipo B ou AB)");
        }
        if (!sim(7)) motivos.push_back("nota sem data de atualização (dtatualizacao vazia)");
      } else if (linha.tipo == TipoDoExtrato::Pedido) {
        if (!sim(6)) {
          motivos.push_back("pedido com Estatistica \"" + campo(8) +
                            "\" (só contam os marcados S)");
        }
        if (!sim(7)) {
          motivos.push_back("pedido de tipo \"" + campo(9) + "\" (só contam os de tipo I ou E)");
        }
      } else if (linha.tipo == TipoDoExtrato::PedidoCancelado && !base) {
        motivos.push_back("pedido cancelado de um item sem inventário (só contam depois de uma "
                          "contagem)");
      }
      if (base && !depois) {
        if (linha.data.empty() || linha.hora.empty()) {
          motivos.push_back(linha.data.empty() ? "sem data" : "sem hora");
        } else if (sim(11)) {
          motivos.push_back("no dia do inventário, antes da hora dele (" + base->inventario.hora +
                            ")");
        } else {
          motivos.push_back("antes do inventário (" + base->inventario.data + ")");
        }
      }
    }
    const auto quantidade = ValorDoExtrato::Le(campo(1));
    if (!quantidade) motivos.push_back("quantidade vazia");
    // Orders take stock away, so their quantity is negated: an order of 3 shows as -3 and lowers
    // the balance by 3. Lines that do not count show the same sign.
    const ValorDoExtrato comSinal = !quantidade ? ValorDoExtrato{}
                           : linha.tipo == TipoDoExtrato::Pedido ? quantidade->Negativo()
                                                                   : *quantidade;
    if (quantidade) linha.quantidade = comSinal.Texto(casas_);
    linha.conta = motivos.empty();
    if (linha.conta) {
      saldo.Soma(comSinal);
      linha.saldo = saldo.Texto(casas_);
    } else {
      for (const std::string& motivo : motivos) {
        linha.motivo += (linha.motivo.empty() ? "" : "; ") + motivo;
      }
    }
    if (linha.conta || todas) e.linhas.push_back(std::move(linha));
  }
  // For an item with no movement since the count, whose line the loop has not placed.
  poeInventario();
  return Conclui(e, saldo);
}

// The figure recomputed, and how it stands against the stock held.
Explicacao Extrato::Conclui(Explicacao& e, const ValorDoExtrato& saldo) const {
  e.recalculado = saldo.Texto(casas_);
  // The difference of the figures as the column holds them: the figure rounded first.
  if (const auto gravado = ValorDoExtrato::Le(e.gravado)) {
    // Rounding first matters at the halves. With two decimals, a balance of 10.005 is written as
    // 10.01; against a held 10.01 the difference is 0.00, while the unrounded one, -0.005, would
    // show as -0.01.
    ValorDoExtrato diferenca = saldo.exato ? ValorDoExtrato::Le(e.recalculado).value_or(saldo) : saldo;
    diferenca.Soma(gravado->Negativo());
    e.diferenca = diferenca.Texto(casas_);
    // Judged from the text shown, so certo and diferenca agree: a floating remainder of 0.001 in a
    // column of two decimals reads 0.00 and counts as equal. With no stock held, the difference
    // stays empty and certo false.
    const auto zero = ValorDoExtrato::Le(e.diferenca);
    e.certo = zero && (zero->exato ? zero->decimal.units == 0 : zero->real == 0);
  }
  return e;
}

}  // namespace tavrino::recalc
