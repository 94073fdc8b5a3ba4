#include "recalc/esquema.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "store/query.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

// Every column the set engine reads, table by table, as the statements name them.
struct Lida {
  const char* tabela;
  std::vector<const char*> colunas;
};
const std::vector<Lida>& Lidas() {
  static const std::vector<Lida> kLidas = {
      {"produtograde", {"id", "qtestoque"}},
      {"cadInventGrade", {"codInv", "dtAtualiza", "hrAtualiza"}},
      {"cadInvetGradeItens", {"codInv", "codgrade", "qt"}},
      {"nfentradas", {"numtransent", "tipo", "dtentrada", "HrEntrada", "dtatualizacao"}},
      {"nfentradasitens", {"codent", "numtransent"}},
      {"nfentradasitensgrade", {"codent", "idGrade", "qt"}},
      {"trocagrade", {"idGrade", "qtde", "dtDevolucao", "hrDevolucao"}},
      {"PedidoCanc", {"idGrade", "qtde", "data", "hora"}},
      {"pedido", {"numped", "Estatistica", "tipopedido", "dtpedido", "hrpedido"}},
      {"pedidoitens", {"coditem", "numped"}},
      {"pedidoitensgrade", {"coditem", "idGrade", "qt"}},
  };
  return kLidas;
}

// The columns that name an item or an inventory. The set engine joins and groups by them, and so
// compares their values as the item-by-item statements do only where they are whole numbers.
constexpr const char* kChaves[][2] = {
    {"produtograde", "id"},
    {"cadInvetGradeItens", "codgrade"},
    {"cadInventGrade", "codInv"},
    {"cadInvetGradeItens", "codInv"},
    {"nfentradasitensgrade", "idGrade"},
    {"trocagrade", "idGrade"},
    {"PedidoCanc", "idGrade"},
    {"pedidoitensgrade", "idGrade"},
};

// The columns read one value at a time, as the item-by-item run reads them as numbers.
constexpr const char* kNumeros[][2] = {
    {"produtograde", "qtestoque"},
    {"cadInvetGradeItens", "qt"},
    {"PedidoCanc", "qtde"},
};

std::string Minusculas(std::string texto) {
  for (char& c : texto) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texto;
}

// A whole number the server wrote; 0 for NULL.
template <class T>
T Numero(std::string_view texto) {
  T valor = 0;
  std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  return valor;
}

}  // namespace

const std::vector<const char*>& TabelasLidas() {
  static const std::vector<const char*> kTabelas = [] {
    std::vector<const char*> tabelas;
    for (const Lida& lida : Lidas()) tabelas.push_back(lida.tabela);
    return tabelas;
  }();
  return kTabelas;
}

bool Coluna::Inteira() const {
  return tipo == "tinyint" || tipo == "smallint" || tipo == "mediumint" || tipo == "int" ||
         tipo == "bigint" || ((tipo == "decimal" || tipo == "numeric") && escala == 0);
}

bool Coluna::Numerica() const {
  return Inteira() || tipo == "decimal" || tipo == "numeric" || tipo == "float" ||
         tipo == "double" || tipo == "real";
}

Esquema Esquema::Le(store::Connection& connection) {
  // Only the tables read, each named as the statements name it and in lower case (the name it is
  // kept under where the server ignores the case of table names): a store's database holds many
  // more.
  std::string nomes;
  for (const char* tabela : TabelasLidas()) {
    for (const std::string& nome : {std::string(tabela), Minusculas(tabela)}) {
      if (!nomes.empty()) nomes += ',';
      nomes += "'" + nome + "'";
    }
  }
  const std::string dasTabelasLidas =
      " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (" + nomes + ")";

  // The tables: their rows as the server estimates them, and whether they take transactions.
  struct Tabela {
    std::string nome;
    std::int64_t linhas = 0;
    bool transacional = false;
  };
  std::vector<Tabela> tabelas;
  bool ignoraCaixa = false;
  store::Query descricao(connection);
  descricao.SQL().Add(
      "SELECT t.TABLE_NAME, t.TABLE_ROWS, e.TRANSACTIONS, @@lower_case_table_names "
      "FROM information_schema.TABLES t "
      "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE" +
      dasTabelasLidas);
  descricao.Open();
  for (; !descricao.Eof(); descricao.Next()) {
    Tabela tabela;
    tabela.nome = descricao.FieldByNumber(0).AsServerText();
    tabela.linhas = Numero<std::int64_t>(descricao.FieldByNumber(1).AsServerView());
    tabela.transacional = descricao.FieldByNumber(2).AsServerView() == "YES";
    ignoraCaixa = descricao.FieldByNumber(3).AsServerView() != "0";
    tabelas.push_back(std::move(tabela));
  }
  // The server's row of a table read, named as the statements name it; none when it has none.
  const auto noServidor = [&](const std::string& tabela) -> const Tabela* {
    for (const Tabela& t : tabelas) {
      if (t.nome == tabela || (ignoraCaixa && Minusculas(t.nome) == Minusculas(tabela))) return &t;
    }
    return nullptr;
  };

  Esquema esquema;
  const std::string banco = connection.Database();
  for (const char* nome : TabelasLidas()) {
    const Tabela* tabela = noServidor(nome);
    if (tabela == nullptr) {
      throw store::StoreError(std::string("A tabela ") + nome + " não existe no banco " + banco +
                              ": confira se este é o banco da loja");
    }
    esquema.linhas_[Minusculas(nome)] =
        std::min<std::int64_t>(tabela->linhas + tabela->linhas / 8, 1 << 30);
    if (!tabela->transacional) esquema.naoTransacionais_.push_back(nome);
  }

  store::Query colunas(connection);
  colunas.SQL().Add(
      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, "
      "DATETIME_PRECISION, COLUMN_TYPE FROM information_schema.COLUMNS" +
      dasTabelasLidas);
  colunas.Open();
  for (; !colunas.Eof(); colunas.Next()) {
    const std::string tabela = colunas.FieldByNumber(0).AsServerText();
    for (const char* nome : TabelasLidas()) {
      const Tabela* lida = noServidor(nome);
      if (lida == nullptr || lida->nome != tabela) continue;
      const std::string completo = Minusculas(colunas.FieldByNumber(6).AsServerText());
      esquema
          .colunas_[Minusculas(std::string(nome) + "." + colunas.FieldByNumber(1).AsServerText())] =
          Coluna{Minusculas(colunas.FieldByNumber(2).AsServerText()),
                 completo,
                 Numero<int>(colunas.FieldByNumber(3).AsServerView()),
                 Numero<int>(colunas.FieldByNumber(4).AsServerView()),
                 Numero<int>(colunas.FieldByNumber(5).AsServerView()),
                 completo.find("unsigned") != std::string::npos};
    }
  }
  for (const Lida& lida : Lidas()) {
    for (const char* coluna : lida.colunas) {
      if (esquema.colunas_.count(Minusculas(std::string(lida.tabela) + "." + coluna)) == 0) {
        throw store::StoreError(std::string("A coluna ") + lida.tabela + "." + coluna +
                                " não existe no banco " + banco);
      }
    }
  }

  for (const auto& [tabela, coluna] : kNumeros) {
    const Coluna& c = esquema.Col(tabela, coluna);
    if (!c.Numerica()) {
      throw store::StoreError(std::string("A coluna ") + tabela + "." + coluna + " é do tipo " +
                              c.tipo +
                              ", e o motor set lê só colunas numéricas (use engine=statements)");
    }
  }
  for (const auto& [tabela, coluna] : kChaves) {
    const Coluna& c = esquema.Col(tabela, coluna);
    if (!c.Inteira()) {
      throw store::StoreError(std::string("A coluna ") + tabela + "." + coluna + " é do tipo " +
                              c.completo +
                              ", e o motor set compara itens e inventários só em colunas de "
                              "números inteiros (use engine=statements)");
    }
  }

  // Whether an index of its own keeps produtograde.id unique.
  store::Query indices(connection);
  indices.SQL().Add(
      "SELECT COUNT(*) FROM (SELECT INDEX_NAME FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
      connection.Quote(noServidor("produtograde")->nome) +
      " AND NON_UNIQUE = 0 GROUP BY INDEX_NAME HAVING COUNT(*) = 1 AND MAX(COLUMN_NAME) = 'id') "
      "unico");
  indices.Open();
  esquema.idUnico_ = indices.FieldByNumber(0).AsServerView() != "0";
  return esquema;
}

const Coluna& Esquema::Col(const char* tabela, const char* coluna) const {
  return colunas_.at(Minusculas(std::string(tabela) + "." + coluna));
}

std::int64_t Esquema::Linhas(const char* tabela) const {
  const auto it = linhas_.find(Minusculas(tabela));
  return it == linhas_.end() ? 0 : it->second;
}

}  // namespace tavrino::recalc
