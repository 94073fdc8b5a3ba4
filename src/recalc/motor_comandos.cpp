#include "recalc/motor_comandos.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recalc/comandos.h"
#include "recalc/falhas.h"
#include "recalc/transacao.h"
#include "store/date_time.h"

namespace tavrino::recalc {

namespace {

// The text between single quotes: an SQL date or time literal.
std::string EntreAspas(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal.push_back('\'');
  literal.append(text);
  literal.push_back('\'');
  return literal;
}

}  // namespace

MotorComandos::MotorComandos(store::Connection& connection, RunView& view)
    : UniConnection1(connection),
      UniQuery1(connection, "UniQuery1"),
      qryInvetario(connection, "qryInvetario"),
      qryEu(connection, "qryEu"),
      qryRotina(connection, "qryRotina"),
      qryEstoque(connection, "qryEstoque"),
      view_(view) {}

std::int64_t MotorComandos::btnIniciarClick() {
  view_.SetGaugeMinValue(0);
  view_.SetGaugeVisible(true);

  if (!std::exchange(lidas_, false)) {
    tabelas_ = Tabelas::Le(UniConnection1);
    transacoes_ = tabelas_.Transacionais(UniConnection1);
  }
  // A view whose tables cannot be known is taken as one that takes transactions: on tables that
  // take them each item is whole, and on tables that take none its transaction does no harm.
  semTransacoes_ = !transacoes_.sem.empty();
  // The item list belongs to this run alone and is released on every way out of it.
  store::Query qGrades(UniConnection1);
  qGrades.SQL().Add(tabelas_.Troca("select id from produtograde "));
  qGrades.Open();
  view_.SetGaugeMaxValue(qGrades.RecordCount());
  if (alteracoes != nullptr) alteracoes->Lidos(qGrades.RecordCount());

  while (!qGrades.Eof()) {
    const std::string id = qGrades.FieldByName("id").AsString();
    if (!EhInteiro(id)) {
      RecusaValor(id, "Item " + std::to_string(qGrades.RecNo()) + " da lista de grades", "id",
                  "um número inteiro");
    }
    RecalculaGrade(id, qGrades.RecNo() == 1);
    view_.SetGaugeProgress(qGrades.RecNo());
    qGrades.Next();
    view_.ProcessMessages();
  }
  return qGrades.RecordCount();
}

void MotorComandos::UsaTabelas(const Tabelas& tabelas, const Transacoes& transacoes) {
  tabelas_ = tabelas;
  transacoes_ = transacoes;
  lidas_ = true;
}

// Stock from scratch: zero, the inventory count when there is one, then the movements.
//
// Each item is one transaction. Its first statement reads the item's stock with a locking read,
// which locks the item's produtograde row(s) until the commit; then the zeroing. Its plain reads
// come after the lock and see the store as it stands then (REPEATABLE READ takes the snapshot at
// a transaction's first plain read). So a point of sale that records a sale and takes it off the
// stock in one transaction has either committed before the lock (the passes count the sale; its
// decrement is overwritten by the zeroing) or waits for this commit to take the stock (the sale is
// not counted; its decrement applies to the figure written). No sale is lost or counted twice, and
// no other program sees the item at zero or at a partial figure. The stock before is the locked
// read's; the figure written is figured here as the server figures it in a DECIMAL column, or, in
// a column of another type, read back before the commit. An item that fails rolls back whole, and
// the error names it (CorridaInterrompida); a deadlock's victim, or a lock waited for too long, is
// done again.
//
// Where some table takes no transactions (MyISAM), there is nothing to roll back, and a
// transaction would only hold each table it touched, one after another, to its commit: a point of
// sale that takes its tables with LOCK TABLES, meanwhile, holds some and waits for the rest, and
// the server ends one side as a deadlock. Nor can the item take table locks of its own: its
// passes name a table twice in one statement (a union), which the server refuses under
// LOCK TABLES. So each statement takes effect by itself, with no transaction statement, and a
// point of sale waits for no more than one statement. A statement that names several tables
// takes them one after another too, and the server may end it as a deadlock's victim (a point of
// sale's LOCK TABLES holding one and waiting for another): it did nothing, and the item is done
// again from its zeroing. A sale that lands between the statements of the very item it sells may
// be counted twice or not at all in the figure written; the next run corrects it (the set engine,
// which computes each batch under table locks, has no such gap).
void MotorComandos::RecalculaGrade(const std::string& id, bool primeira) {
  try {
    // Without a transaction, an item done again keeps the stock its first try read before it.
    std::optional<std::vector<std::string>> primeiraLeitura;
    const auto item = [&] {
      int escala = -1;
      std::vector<std::string> estoques = LeEstoques(id, true, &escala);
      if (semTransacoes_ && primeiraLeitura) estoques = *primeiraLeitura;
      primeiraLeitura = estoques;
      Monta(qryRotina, {"update produtograde set qtestoque=0", "where id=" + id});
      qryRotina.ExecSQL();
      EstoqueEscrito.Zera(escala);
      AchaInventario(id);
      AplicaInventario(id);
      PassaMovimentos(id);
      std::string escrito;
      if (EstoqueEscrito.Conhecido()) {
        escrito = EstoqueEscrito.Texto();
      } else if (const auto lidos = LeEstoques(id, false); !lidos.empty()) {
        escrito = lidos.front();
      }
      return std::pair(std::move(estoques), escrito);
    };
    const auto [antes, depois] =
        semTransacoes_ ? DeNovoSeTravado(item) : EmTransacao(UniConnection1, item);
    // Committed: each row whose stock the item's statements changed.
    for (const std::string& estoque : antes) {
      if (alteracoes != nullptr && estoque != depois) alteracoes->Alterado(id, estoque, depois);
    }
  } catch (const store::StoreError& error) {
    if (error.errorNumber() == kDefinidorInexistente) {
      throw CorridaInterrompida(Tabelas::SemDefinidor(UniConnection1, error),
                                {Parada::Grade, id, id, primeira});
    }
    throw CorridaInterrompida(error, {Parada::Grade, id, id, primeira});
  }
}

std::vector<std::string> MotorComandos::LeEstoques(const std::string& id, bool paraAlterar,
                                                   int* escala) {
  Monta(qryEstoque,
        {"SELECT qtestoque FROM produtograde WHERE id=" + id + (paraAlterar ? " FOR UPDATE" : "")});
  qryEstoque.Open();
  if (escala != nullptr) *escala = qryEstoque.FieldByNumber(0).DecimalScale();
  std::vector<std::string> estoques;
  for (; !qryEstoque.Eof(); qryEstoque.Next()) {
    estoques.push_back(qryEstoque.FieldByNumber(0).AsServerText());
  }
  qryEstoque.Close();
  return estoques;
}

void MotorComandos::Monta(store::Query& query, std::vector<std::string> lines) const {
  for (std::string& line : lines) line = tabelas_.Troca(std::move(line));
  recalc::Monta(query, std::move(lines));
}

void MotorComandos::AchaInventario(const std::string& id) {
  ConfereId(id, "Busca de inventário", "id da grade");
  Monta(qryInvetario,
        {
            "select cadInventGrade.dtAtualiza,cadInventGrade.hrAtualiza,cadInvetGradeItens.qt ",
            "from  produtograde,cadInvetGradeItens,cadInventGrade",
            "where cadInvetGradeItens.codgrade= produtograde.id",
            "and   cadInvetGradeItens.codInv=cadInventGrade.codInv",
            "and   produtograde.id=" + id,
            "and   cadInventGrade.dtAtualiza is not null",
            "order by cadInventGrade.codInv desc",
            "limit 1",
        });
  qryInvetario.Open();

  DataInventario.clear();
  HoraInventario.clear();
  if (qryInvetario.RecordCount() > 0) {
    const store::DateTime data = qryInvetario.FieldByName("dtAtualiza").AsDateTime();
    DataInventario = EntreAspas(store::FormatYyyymmdd(data));
    const store::DateTime hora = qryInvetario.FieldByName("hrAtualiza").AsDateTime();
    // Always ':' between the fields: the server reads '14.00.00' as 14 seconds, so a desktop
    // time separator other than ':' would move the bound of every movement on that day.
    HoraInventario = EntreAspas(store::FormatHhmmss(hora, ':'));
    QtDigitada = qryInvetario.FieldByName("qt").AsString();
  }
}

// Writes the counted quantity as the stock, when the item has an inventory baseline with a
// count. A NULL count leaves the item at zero; the baseline's date and time still bound the
// movements.
void MotorComandos::AplicaInventario(const std::string& id) {
  if (DataInventario.empty()) return;
  const std::string qt = QuantidadeSql(QtDigitada, "", "quantidade do inventário");
  if (qt.empty()) return;
  Monta(qryRotina, {"update produtograde set qtestoque=" + qt, "where id =" + id});
  qryRotina.ExecSQL();
  EstoqueEscrito.Atribui(qt);
}

}  // namespace tavrino::recalc
