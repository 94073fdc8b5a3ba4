#include <string>
#include <vector>

#include "recalc/comandos.h"
#include "recalc/motor_comandos.h"

namespace tavrino::recalc {

namespace {

// A grouped movement query and the update its rows give. Without a baseline the query is the
// select, the item condition and the last grouping. With one it is the union of the same select
// on the inventory's date at or after its time and the same select on later dates.
struct Movimento {
  const char* nome;  // names the pass in error texts
  // The select up to the item condition.
  std::vector<std::string> select;
  // The first half's date and time bounds (the inventory's date, at or after its time), its
  // grouping and the union line.
  const char* dataIgual;
  const char* horaMinima;
  const char* primeiroGrupo;
  const char* uniao;
  // The second half's date bound (later dates) and the last grouping.
  const char* dataPosterior;
  const char* ultimoGrupo;
  // Each result row gives an update: this prefix, then the row's amount column.
  const char* atualizacao;
  const char* quantidade;
};

const Movimento kEntradas{
    "entradas",
    {
        "select produtograde.id, sum(nfentradasitensgrade.qt) qt",
        "from  nfentradasitensgrade,nfentradasitens, produtograde,nfentradas",
        "where nfentradasitensgrade.codent = nfentradasitens.codent",
        "and   produtograde.id =  nfentradasitensgrade.idGrade",
        "and   nfentradas.dtatualizacao is not null",
        "and   nfentradasitens.numtransent = nfentradas.numtransent",
        "and   nfentradas.tipo in ('B','AB')",
    },
    "and nfentradas.dtentrada=",
    "and nfentradas.HrEntrada>=",
    "group by produtograde.id",
    " UNION all",
    "and   nfentradas.dtentrada>",
    "group by  produtograde.id",
    "update produtograde set qtestoque=qtestoque+",
    "qt",
};

const Movimento kTrocas{
    "trocas",
    {
        "SELECT",
        "sum(trocagrade.qtde) qtde,produtograde.id",
        "from  trocagrade, produtograde",
        "where produtograde.id =  trocagrade.idGrade",
    },
    "and trocagrade.dtDevolucao=",
    "and trocagrade.hrDevolucao>=",
    "group by produtograde.id,trocagrade.CodItemTr",
    "UNION all",
    "and   trocagrade.dtDevolucao>",
    "group by produtograde.id,trocagrade.CodItemTr",
    "update produtograde set qtestoque=qtestoque+",
    "qtde",
};

const Movimento kPedidos{
    "pedidos",
    {
        "select produtograde.id, sum(pedidoitensgrade.qt) qt",
        "from  pedidoitensgrade,pedidoitens, produtograde,pedido",
        "where pedidoitensgrade.coditem = pedidoitens.coditem",
        "and   produtograde.id =  pedidoitensgrade.idGrade",
        "and   pedidoitens.numped = pedido.numped",
        "and   pedido.Estatistica = 'S'",
        "and   pedido.tipopedido in ('I','E')",
    },
    "and pedido.dtpedido=",
    "and pedido.hrpedido>=",
    "group by produtograde.id",
    "UNION all",
    "and   pedido.dtpedido>",
    "group by produtograde.id",
    "update produtograde set qtestoque=qtestoque-",
    "qt",
};

// Opens qryEu and sends one update on qryRotina per result row: the update prefix followed by
// the row's amount, aimed at the row's id column, or at the item itself when idDaLinha is false.
// A row without an amount (a NULL) changes nothing. A value refused names no item: the error that
// stops the run does (CorridaInterrompida).
void AplicaLinhas(MotorComandos& r, const std::string& id, const char* nome,
                  const char* atualizacao, const char* quantidade, bool idDaLinha) {
  const std::string quantidadeDe = std::string("quantidade de ") + nome;
  const std::string idDe = std::string("id de ") + nome;
  r.qryEu.Open();
  while (!r.qryEu.Eof()) {
    const std::string qt =
        QuantidadeSql(r.qryEu.FieldByName(quantidade).AsString(), "", quantidadeDe);
    if (!qt.empty()) {
      std::string alvo = id;
      if (idDaLinha) {
        alvo = r.qryEu.FieldByName("id").AsString();
        ConfereId(alvo, "", idDe);
      }
      r.Monta(r.qryRotina, {atualizacao + qt, "where id=" + alvo});
      r.qryRotina.ExecSQL();
      // The prefix ends in the update's sign.
      if (alvo == id) {
        r.EstoqueEscrito.Soma(qt, std::string_view(atualizacao).back() == '-' ? -1 : 1);
      } else {
        r.EstoqueEscrito.Desconhece();
      }
    }
    r.qryEu.Next();
  }
}

void PassaMovimento(MotorComandos& r, const Movimento& m, const std::string& id) {
  const std::string item = "and   produtograde.id=" + id;
  std::vector<std::string> lines = m.select;
  lines.push_back(item);
  if (!r.DataInventario.empty()) {
    lines.push_back(m.dataIgual + r.DataInventario);
    lines.push_back(m.horaMinima + r.HoraInventario);
    lines.push_back(m.primeiroGrupo);
    lines.push_back(m.uniao);
    lines.insert(lines.end(), m.select.begin(), m.select.end());
    lines.push_back(item);
    lines.push_back(m.dataPosterior + r.DataInventario);
  }
  lines.push_back(m.ultimoGrupo);
  r.Monta(r.qryEu, std::move(lines));
  AplicaLinhas(r, id, m.nome, m.atualizacao, m.quantidade, true);
}

// Every cancelled-order line of the item since the inventory gives its own update. The update
// names the item itself: the line's own id column may be the table's key.
void PassaPedidosCancelados(MotorComandos& r, const std::string& id) {
  r.Monta(r.qryEu, {
                       "select * from PedidoCanc",
                       "where data=" + r.DataInventario,
                       "and   hora>=" + r.HoraInventario,
                       "and   idGrade=" + id,
                       "UNION ALL",
                       "select * from PedidoCanc",
                       "where data>" + r.DataInventario,
                       "and   idGrade=" + id,
                   });
  AplicaLinhas(r, id, "pedidos cancelados", "update produtograde set qtestoque=qtestoque+", "qtde",
               false);
}

}  // namespace

void MotorComandos::PassaMovimentos(const std::string& id) {
  PassaMovimento(*this, kEntradas, id);
  PassaMovimento(*this, kTrocas, id);
  if (!DataInventario.empty()) PassaPedidosCancelados(*this, id);
  PassaMovimento(*this, kPedidos, id);
}

}  // namespace tavrino::recalc
