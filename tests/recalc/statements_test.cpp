// The statement texts a run sends, exactly as the server receives them (its general log).

#include <gtest/gtest.h>

#include "loja.h"

namespace tavrino::recalc::testing {
namespace {

using Lines = std::vector<std::string>;

// A statement text as the server receives it: the lines of all parts joined with CR LF.
std::string Texto(std::initializer_list<Lines> parts) {
  // The separator goes in before each line except the first, across part boundaries too, so
  // {{"a"}, {"b", "c"}} gives a, b and c with two CR LF pairs and none at the end. No parts, or
  // parts without lines, give an empty text.
  std::string text;
  // A flag is used because text.empty() would misjudge a leading empty line: {{"", "a"}} must give
  // CR LF and then a, not a alone.
  bool first = true;
  for (const Lines& lines : parts) {
    for (const std::string& line : lines) {
      if (!first) text += "\r\n";
      text += line;
      first = false;
    }
  }
  return text;
}

// One store and the statements its run must send. The fixture is a borrowed pointer, so its text
// has to outlive every copy of the case; an empty one adds no rows. The statements leave out the
// lock, the table lookups and the release, which depend on the database name or are the same for
// each store, and which the test adds itself. The name is more than a label: the test compares it
// to pick the lower-case lookup.
struct GoldenCase {
  const char* name;
  const char* fixture;
  char decimalSeparator;
  std::vector<std::string> statements;
};

// The comparison is exact, so the space after qt, the doubled spaces and the uneven spacing around
// = are part of the expectation and must survive any reformatting. Objects at this level are
// initialised from top to bottom, so this text and the three line lists below have to stay above
// kGoldenCases, which copies them.
const std::string kInventario = Texto({{
    "select cadInventGrade.dtAtualiza,cadInventGrade.hrAtualiza,cadInvetGradeItens.qt ",
    "from  produtograde,cadInvetGradeItens,cadInventGrade",
    "where cadInvetGradeItens.codgrade= produtograde.id",
    "and   cadInvetGradeItens.codInv=cadInventGrade.codInv",
    "and   produtograde.id=1",
    "and   cadInventGrade.dtAtualiza is not null",
    "order by cadInventGrade.codInv desc",
    "limit 1",
}});

// Each movement query's select for item 1, up to and with the item condition. With an inventory
// the query repeats it after the union.
const Lines kEntradas = {
    "select produtograde.id, sum(nfentradasitensgrade.qt) qt",
    "from  nfentradasitensgrade,nfentradasitens, produtograde,nfentradas",
    "where nfentradasitensgrade.codent = nfentradasitens.codent",
    "and   produtograde.id =  nfentradasitensgrade.idGrade",
    "and   nfentradas.dtatualizacao is not null",
    "and   nfentradasitens.numtransent = nfentradas.numtransent",
    "and   nfentradas.tipo in ('B','AB')",
    "and   produtograde.id=1",
};
const Lines kTrocas = {
    "SELECT",
    "sum(trocagrade.qtde) qtde,produtograde.id",
    "from  trocagrade, produtograde",
    "where produtograde.id =  trocagrade.idGrade",
    "and   produtograde.id=1",
};
const Lines kPedidos = {
    "select produtograde.id, sum(pedidoitensgrade.qt) qt",
    "from  pedidoitensgrade,pedidoitens, produtograde,pedido",
    "where pedidoitensgrade.coditem = pedidoitens.coditem",
    "and   produtograde.id =  pedidoitensgrade.idGrade",
    "and   pedidoitens.numped = pedido.numped",
    "and   pedido.Estatistica = 'S'",
    "and   pedido.tipopedido in ('I','E')",
    "and   produtograde.id=1",
};

// ItemWithInventory has to stay last, because Casos() derives another case from the last entry.
// Without an inventory, the run goes 0+5+2-3 = 4 and never queries PedidoCanc, although the
// fixture has a row there. With one, it goes 12.5+5+1.25+2+3+4+1-3 = 25.75, one update per row
// read: the part for the inventory's day comes first in each union, so the entry of 5 precedes the
// one of 1.25. The comma locale must not reach the SQL, hence 12.5 with a point.
const GoldenCase kGoldenCases[] = {
    {"EmptyStore", "", '.', {"select id from produtograde"}},
    {"ItemWithoutInventory",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 9);
        INSERT INTO nfentradas VALUES (10, 'B', '2024-03-10', '15:00:00', '2024-03-10');
        INSERT INTO nfentradasitens VALUES (100, 10);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (100, 1, 5);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (1, 1, 2, '2024-03-11', '09:00:00');
        INSERT INTO PedidoCanc VALUES (7, 20, 1, 4, '2024-03-10', '14:00:00');
        INSERT INTO pedido VALUES (30, 'S', 'E', '2024-03-14', '11:00:00');
        INSERT INTO pedidoitens VALUES (300, 30);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (300, 1, 3);)",
     '.',
     {
         "select id from produtograde",
         "START TRANSACTION",
         "SELECT qtestoque FROM produtograde WHERE id=1 FOR UPDATE",
         Texto({{"update produtograde set qtestoque=0", "where id=1"}}),
         kInventario,
         Texto({kEntradas, {"group by  produtograde.id"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+5", "where id=1"}}),
         Texto({kTrocas, {"group by produtograde.id,trocagrade.CodItemTr"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+2", "where id=1"}}),
         Texto({kPedidos, {"group by produtograde.id"}}),
         Texto({{"update produtograde set qtestoque=qtestoque-3", "where id=1"}}),
         "COMMIT",
     }},
    // Counted 12,5 under a comma locale; entries on the inventory's day and later; two exchange
    // item codes; two cancelled-order lines whose own ids are not the item's.
    {"ItemWithInventory",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 9);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 12.5);
        INSERT INTO nfentradas VALUES (10, 'B', '2024-03-10', '15:00:00', '2024-03-10'),
                                      (11, 'AB', '2024-03-11', '08:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (100, 10), (110, 11);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (100, 1, 5), (110, 1, 1.25);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (1, 1, 2, '2024-03-11', '09:00:00'), (2, 1, 3, '2024-03-12', '10:00:00');
        INSERT INTO PedidoCanc VALUES (7, 20, 1, 4, '2024-03-10', '14:00:00'),
                                      (8, 21, 1, 1, '2024-03-13', '08:00:00');
        INSERT INTO pedido VALUES (30, 'S', 'E', '2024-03-14', '11:00:00');
        INSERT INTO pedidoitens VALUES (300, 30);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (300, 1, 3);)",
     ',',
     {
         "select id from produtograde",
         "START TRANSACTION",
         "SELECT qtestoque FROM produtograde WHERE id=1 FOR UPDATE",
         Texto({{"update produtograde set qtestoque=0", "where id=1"}}),
         kInventario,
         Texto({{"update produtograde set qtestoque=12.5", "where id =1"}}),
         Texto({kEntradas,
                {"and nfentradas.dtentrada='20240310'", "and nfentradas.HrEntrada>='14:00:00'",
                 "group by produtograde.id", " UNION all"},
                kEntradas,
                {"and   nfentradas.dtentrada>'20240310'", "group by  produtograde.id"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+5", "where id=1"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+1.25", "where id=1"}}),
         Texto({kTrocas,
                {"and trocagrade.dtDevolucao='20240310'", "and trocagrade.hrDevolucao>='14:00:00'",
                 "group by produtograde.id,trocagrade.CodItemTr", "UNION all"},
                kTrocas,
                {"and   trocagrade.dtDevolucao>'20240310'",
                 "group by produtograde.id,trocagrade.CodItemTr"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+2", "where id=1"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+3", "where id=1"}}),
         Texto({{"select * from PedidoCanc", "where data='20240310'", "and   hora>='14:00:00'",
                 "and   idGrade=1", "UNION ALL", "select * from PedidoCanc",
                 "where data>'20240310'", "and   idGrade=1"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+4", "where id=1"}}),
         Texto({{"update produtograde set qtestoque=qtestoque+1", "where id=1"}}),
         Texto({kPedidos,
                {"and pedido.dtpedido='20240310'", "and pedido.hrpedido>='14:00:00'",
                 "group by produtograde.id", "UNION all"},
                kPedidos,
                {"and   pedido.dtpedido>'20240310'", "group by produtograde.id"}}),
         Texto({{"update produtograde set qtestoque=qtestoque-3", "where id=1"}}),
         "COMMIT",
     }},
};

// A store made on a server that keeps table names in lower case, on one that tells the letters
// apart: the same statements, each table named as the server has it.
std::string Minusculas(std::string texto) {
  // These are the only table names in the statements that contain capitals, so the rest need no
  // entry. The order of the pairs does not matter, since no name is contained in another (Invent
  // in the first, Invet in the second). Column names such as codInv keep their capitals.
  for (const auto& [nome, servidor] :
       {std::pair<std::string, std::string>{"cadInventGrade", "cadinventgrade"},
        {"cadInvetGradeItens", "cadinvetgradeitens"},
        {"PedidoCanc", "pedidocanc"}}) {
    // The search is case-sensitive and resumes at the place just replaced. It ends because a
    // lower-case replacement no longer matches the name; a pair with two equal names would loop
    // forever.
    for (auto p = texto.find(nome); p != std::string::npos; p = texto.find(nome, p)) {
      texto.replace(p, nome.size(), servidor);
    }
  }
  return texto;
}

std::vector<GoldenCase> Casos() {
  std::vector<GoldenCase> casos(std::begin(kGoldenCases), std::end(kGoldenCases));
  // Static because the case keeps only a pointer to this text, which must still be valid after the
  // function returns. The rename comes after the inserts, as those still use the mixed-case names;
  // it can simply be appended because the fixture ends with a semicolon.
  static const std::string kMinusculas =
      std::string(casos.back().fixture) +
      "RENAME TABLE cadInventGrade TO cadinventgrade, cadInvetGradeItens TO cadinvetgradeitens, "
      "PedidoCanc TO pedidocanc;";
  // A copy, so the mixed-case original stays in the list and both variants run with the same rows
  // and the same comma separator.
  GoldenCase minusculas = casos.back();
  minusculas.name = "ItemWithInventoryTablesInLowerCase";
  minusculas.fixture = kMinusculas.c_str();
  // Only table names change, so the number and order of statements remain those of the original
  // case.
  for (std::string& statement : minusculas.statements) statement = Minusculas(statement);
  casos.push_back(minusculas);
  return casos;
}

// It holds no state of its own: each case builds a fresh store, so cases cannot affect one
// another.
class GoldenStatements : public ::testing::TestWithParam<GoldenCase> {};

// The run holds the store lock around its statements, named after the store's database, and
// looks up the names of the store's tables, then which of them take no transactions, before
// anything else.
TEST_P(GoldenStatements, ServerReceivesExactly) {
  const GoldenCase& c = GetParam();
  Loja loja(c.fixture, c.decimalSeparator);
  loja.recalculo.Iniciar();
  // Each table is asked for twice, as the program writes it and in lower case, so names without
  // capitals appear as identical pairs. COALESCE matters for a table whose ENGINE is NULL: NULL
  // NOT IN (...) would be NULL and drop the row, whereas the empty string lets it be listed.
  std::string semTransacoes =
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME IN ('produtograde','produtograde','cadInventGrade','cadinventgrade',"
      "'cadInvetGradeItens','cadinvetgradeitens','nfentradas','nfentradas','nfentradasitens',"
      "'nfentradasitens','nfentradasitensgrade','nfentradasitensgrade','trocagrade','trocagrade',"
      "'PedidoCanc','pedidocanc','pedido','pedido','pedidoitens','pedidoitens','pedidoitensgrade',"
      "'pedidoitensgrade') AND COALESCE(ENGINE, '') NOT IN (SELECT ENGINE FROM "
      "information_schema.ENGINES WHERE TRANSACTIONS = 'YES')";
  // The lookup uses the names found on the server, so in the renamed store both halves of each
  // pair are in lower case. This depends on the name set in Casos(); renaming the case there means
  // changing it here as well.
  if (std::string(c.name) == "ItemWithInventoryTablesInLowerCase") {
    semTransacoes = Minusculas(semTransacoes);
  }
  // Built here and not in the table because the lock name contains the database name, known only
  // once the store exists. The timeout of 0 makes GET_LOCK return at once instead of waiting for
  // another holder.
  std::vector<std::string> expected = tavrino::testing::DepoisDoInicio(
      {"SELECT GET_LOCK('tavrino." + loja.db.Name() + "', 0)",
       "SELECT TABLE_NAME, @@lower_case_table_names FROM information_schema.TABLES "
       "WHERE TABLE_SCHEMA = DATABASE()",
       semTransacoes});
  expected.insert(expected.end(), c.statements.begin(), c.statements.end());
  // The release comes after the last COMMIT, so the lock covers every item's transaction. It is
  // expected for the empty store too, where no transaction is opened.
  expected.push_back("SELECT RELEASE_LOCK('tavrino." + loja.db.Name() + "')");
  // The whole list is compared at once: an extra, missing or reordered statement fails the case,
  // as does a single different space.
  EXPECT_EQ(loja.Statements(), expected);
}

INSTANTIATE_TEST_SUITE_P(Recalc, GoldenStatements, ::testing::ValuesIn(Casos()), CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
