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

bool TipoInteiro(const std::string& tipo) {
  return tipo == "tinyint" || tipo == "smallint" || tipo == "mediumint" || tipo == "int" ||
         tipo == "bigint";
}

bool Coluna::Inteira() const {
  return TipoInteiro(tipo) || ((tipo == "decimal" || tipo == "numeric") && escala == 0);
}

bool Coluna::Numerica() const {
  return Inteira() || tipo == "decimal" || tipo == "numeric" || tipo == "float" ||
         tipo == "double" || tipo == "real";
}

namespace {

constexpr unsigned kTabelaInexistente = 1146;  // ER_NO_SUCH_TABLE
constexpr unsigned kTabelaNegada = 1142;       // ER_TABLEACCESS_DENIED_ERROR
constexpr unsigned kColunaNegada = 1143;       // ER_COLUMNACCESS_DENIED_ERROR
constexpr unsigned kColunaInexistente = 1054;  // ER_BAD_FIELD_ERROR

// A character that may stand in an unquoted name.
bool DeNome(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_' || c == '$' || u >= 0x80;
}

// `name`, as the server reads a quoted name.
std::string Crases(const std::string& nome) {
  std::string texto = "`";
  for (const char c : nome) texto += c == '`' ? "``" : std::string(1, c);
  return texto + "`";
}

// 'text', as the server reads a string.
std::string Apostrofos(const std::string& texto) {
  std::string literal = "'";
  for (const char c : texto) {
    if (c == '\'' || c == '\\') literal += '\\';
    literal += c;
  }
  return literal + "'";
}

// The error of a statement that reads nothing, or 0 when it works: whether the account may read
// what it names.
unsigned ErroAoLer(store::Connection& connection, const std::string& texto) {
  try {
    connection.Execute(texto);
    return 0;
  } catch (const store::StoreError& erro) {
    return erro.errorNumber();
  }
}

}  // namespace

// What each message says: the table or column, the database, and the way out.

std::string FaltaTabela(const std::string& tabela, const std::string& banco) {
  return "A tabela " + tabela + " não existe no banco " + banco +
         ": confira se este é o banco da loja";
}

std::string TabelaNegada(const Conta& conta, const std::string& banco, const std::string& tabela) {
  return "O usuário \"" + conta.usuario + "\" não pode ler a tabela " + tabela + " do banco " +
         banco + ": um administrador do servidor lhe dá esse direito com " +
         GrantDeLeitura(conta, banco, {tabela});
}

std::string ColunaNegada(const Conta& conta, const std::string& banco, const std::string& tabela,
                         const std::string& coluna) {
  return "O usuário \"" + conta.usuario + "\" não pode ler a coluna " + tabela + "." + coluna +
         " do banco " + banco + ": um administrador do servidor lhe dá esse direito com " +
         GrantDeLeitura(conta, banco, {tabela});
}

Conta Conta::Atual(store::Connection& connection) {
  store::Query query(connection);
  query.SQL().Add("SELECT CURRENT_USER()");
  query.Open();
  const std::string atual = query.FieldByNumber(0).AsServerText();
  const auto arroba = atual.rfind('@');
  if (arroba == std::string::npos) return {atual, "%"};
  return {atual.substr(0, arroba), atual.substr(arroba + 1)};
}

std::string GrantDeLeitura(const Conta& conta, const std::string& banco,
                           const std::vector<std::string>& tabelas) {
  return "GRANT SELECT ON " + Crases(banco) + "." +
         (tabelas.size() == 1 ? Crases(tabelas.front()) : std::string("*")) + " TO " +
         Apostrofos(conta.usuario) + "@" + Apostrofos(conta.computador);
}

Tabelas Tabelas::Procura(store::Connection& connection) {
  // Only the names, which the server lists without opening the tables. The account sees only the
  // tables it has some right on.
  Tabelas tabelas;
  std::vector<std::string> nomes;
  store::Query lista(connection);
  lista.SQL().Add(
      "SELECT TABLE_NAME, @@lower_case_table_names FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA = DATABASE()");
  lista.Open();
  for (; !lista.Eof(); lista.Next()) {
    nomes.push_back(lista.FieldByNumber(0).AsServerText());
    tabelas.ignoraCaixa_ = lista.FieldByNumber(1).AsServerView() != "0";
  }
  for (const std::string tabela : TabelasLidas()) {
    const std::string minusculas = Minusculas(tabela);
    std::vector<std::string> achadas;
    for (const std::string& nome : nomes) {
      if (nome == tabela) {
        achadas = {nome};
        break;
      }
      if (Minusculas(nome) == minusculas) achadas.push_back(nome);
    }
    if (achadas.size() == 1) {
      // Where the server ignores the letters of table names, it finds the table as the
      // statements name it.
      if (achadas.front() != tabela && !tabelas.ignoraCaixa_) {
        tabelas.outros_[tabela] = achadas.front();
      }
      continue;
    }
    if (achadas.size() > 1) {
      std::sort(achadas.begin(), achadas.end());
      std::string quais;
      for (const std::string& nome : achadas) {
        if (!quais.empty()) quais += ", ";
        quais += nome;
      }
      throw store::StoreError("O banco " + connection.Database() + " tem mais de uma tabela " +
                              tabela + " (" + quais +
                              "), e o servidor distingue maiúsculas de minúsculas nos nomes das "
                              "tabelas: deixe uma só");
    }
    // Missing, or hidden from the account: the server tells which when asked to read it.
    const unsigned erro = ErroAoLer(connection, "SELECT 1 FROM " + tabela + " LIMIT 0");
    if (erro == kTabelaInexistente) {
      tabelas.faltam.push_back(tabela);
    } else if (erro == kTabelaNegada) {
      tabelas.negadas.push_back(tabela);
    }
  }
  return tabelas;
}

Tabelas Tabelas::Le(store::Connection& connection) {
  Tabelas tabelas = Procura(connection);
  const auto em = [](const std::vector<std::string>& lista, const std::string& tabela) {
    return std::find(lista.begin(), lista.end(), tabela) != lista.end();
  };
  // The first of either, in the order the tables are read.
  for (const std::string tabela : TabelasLidas()) {
    if (em(tabelas.faltam, tabela)) {
      throw store::StoreError(FaltaTabela(tabela, connection.Database()));
    }
    if (em(tabelas.negadas, tabela)) {
      throw store::StoreError(TabelaNegada(Conta::Atual(connection), connection.Database(), tabela),
                              kTabelaNegada);
    }
  }
  return tabelas;
}

std::string Tabelas::Nome(const std::string& tabela) const {
  const auto outro = outros_.find(tabela);
  return outro == outros_.end() ? tabela : outro->second;
}

bool Tabelas::Mesma(const std::string& doServidor, const std::string& tabela) const {
  const std::string nome = Nome(tabela);
  return doServidor == nome || (ignoraCaixa_ && Minusculas(doServidor) == Minusculas(nome));
}

std::string Tabelas::Troca(std::string texto) const {
  for (const auto& [nome, outro] : outros_) {
    for (auto p = texto.find(nome); p != std::string::npos; p = texto.find(nome, p)) {
      const std::size_t fim = p + nome.size();
      if ((p > 0 && DeNome(texto[p - 1])) || (fim < texto.size() && DeNome(texto[fim]))) {
        p = fim;
        continue;
      }
      texto.replace(p, nome.size(), outro);
      p += outro.size();
    }
  }
  return texto;
}

std::string Tabelas::DasTabelasLidas(store::Connection& connection) const {
  std::string lista;
  for (const char* tabela : TabelasLidas()) {
    for (const std::string& nome : {Nome(tabela), Minusculas(Nome(tabela))}) {
      if (!lista.empty()) lista += ',';
      lista += connection.Quote(nome);
    }
  }
  return " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (" + lista + ")";
}

std::vector<std::string> Tabelas::SemTransacoes(store::Connection& connection) const {
  store::Query descricao(connection);
  descricao.SQL().Add(
      "SELECT TABLE_NAME FROM information_schema.TABLES" + DasTabelasLidas(connection) +
      " AND COALESCE(ENGINE, '') NOT IN (SELECT ENGINE FROM information_schema.ENGINES "
      "WHERE TRANSACTIONS = 'YES')");
  descricao.Open();
  std::vector<std::string> tabelas;
  for (; !descricao.Eof(); descricao.Next()) {
    for (const char* tabela : TabelasLidas()) {
      if (Mesma(descricao.FieldByNumber(0).AsServerText(), tabela)) tabelas.push_back(tabela);
    }
  }
  return tabelas;
}

Esquema Esquema::Le(store::Connection& connection) {
  Esquema esquema;
  esquema.tabelas_ = Tabelas::Le(connection);
  const Tabelas& nomes = esquema.tabelas_;
  const std::string dasTabelasLidas = nomes.DasTabelasLidas(connection);

  // The tables: their rows as the server estimates them, and whether they take transactions.
  store::Query descricao(connection);
  descricao.SQL().Add(
      "SELECT t.TABLE_NAME, t.TABLE_ROWS, e.TRANSACTIONS "
      "FROM information_schema.TABLES t "
      "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE" +
      dasTabelasLidas);
  descricao.Open();
  for (; !descricao.Eof(); descricao.Next()) {
    const std::string nome = descricao.FieldByNumber(0).AsServerText();
    for (const char* tabela : TabelasLidas()) {
      if (!nomes.Mesma(nome, tabela)) continue;
      const auto linhas = Numero<std::int64_t>(descricao.FieldByNumber(1).AsServerView());
      esquema.linhas_[Minusculas(tabela)] = std::min<std::int64_t>(linhas + linhas / 8, 1 << 30);
      if (descricao.FieldByNumber(2).AsServerView() != "YES") {
        esquema.naoTransacionais_.push_back(tabela);
      }
    }
  }

  store::Query colunas(connection);
  colunas.SQL().Add(
      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, "
      "DATETIME_PRECISION, COLUMN_TYPE FROM information_schema.COLUMNS" +
      dasTabelasLidas);
  colunas.Open();
  for (; !colunas.Eof(); colunas.Next()) {
    const std::string nome = colunas.FieldByNumber(0).AsServerText();
    for (const char* tabela : TabelasLidas()) {
      if (!nomes.Mesma(nome, tabela)) continue;
      const std::string completo = Minusculas(colunas.FieldByNumber(6).AsServerText());
      esquema.colunas_[Minusculas(std::string(tabela) + "." +
                                  colunas.FieldByNumber(1).AsServerText())] =
          Coluna{Minusculas(colunas.FieldByNumber(2).AsServerText()),
                 completo,
                 Numero<int>(colunas.FieldByNumber(3).AsServerView()),
                 Numero<int>(colunas.FieldByNumber(4).AsServerView()),
                 Numero<int>(colunas.FieldByNumber(5).AsServerView()),
                 completo.find("unsigned") != std::string::npos};
    }
  }
  // A column the description lacks is missing, or hidden from the account: the server tells
  // which when asked to read it.
  for (const Lida& lida : Lidas()) {
    for (const char* coluna : lida.colunas) {
      if (esquema.colunas_.count(Minusculas(std::string(lida.tabela) + "." + coluna)) != 0)
        continue;
      const unsigned erro = ErroAoLer(connection, "SELECT " + std::string(coluna) + " FROM " +
                                                      nomes.Nome(lida.tabela) + " LIMIT 0");
      if (erro == kColunaNegada || erro == kTabelaNegada) {
        throw store::StoreError(
            ColunaNegada(Conta::Atual(connection), connection.Database(), lida.tabela, coluna),
            erro);
      }
      if (erro == kColunaInexistente || erro == 0) {
        throw store::StoreError(std::string("A coluna ") + lida.tabela + "." + coluna +
                                " não existe no banco " + connection.Database());
      }
      throw store::StoreError(
          "A coluna " + std::string(lida.tabela) + "." + coluna + " não pôde ser lida", erro);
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

  // Whether an index of its own keeps produtograde.id unique, and each table's key: the unique
  // indexes of one column, with whether the column takes NULL and its type: a table's
  // key for reading it a stretch at a time is such a column of whole numbers without NULLs (its
  // primary key, where it has one of a column).
  store::Query indices(connection);
  indices.SQL().Add(
      "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME, NULLABLE, "
      "(SELECT DATA_TYPE FROM information_schema.COLUMNS c WHERE c.TABLE_SCHEMA = s.TABLE_SCHEMA "
      "AND c.TABLE_NAME = s.TABLE_NAME AND c.COLUMN_NAME = s.COLUMN_NAME) "
      "FROM information_schema.STATISTICS s" +
      dasTabelasLidas +
      " AND NON_UNIQUE = 0 AND INDEX_NAME IN (SELECT INDEX_NAME FROM information_schema.STATISTICS "
      "t WHERE t.TABLE_SCHEMA = s.TABLE_SCHEMA AND t.TABLE_NAME = s.TABLE_NAME "
      "GROUP BY INDEX_NAME HAVING COUNT(*) = 1) ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME");
  indices.Open();
  for (; !indices.Eof(); indices.Next()) {
    const std::string nome = indices.FieldByNumber(0).AsServerText();
    const std::string coluna = indices.FieldByNumber(2).AsServerText();
    for (const char* tabela : TabelasLidas()) {
      if (!nomes.Mesma(nome, tabela)) continue;
      if (Minusculas(tabela) == "produtograde" && Minusculas(coluna) == "id") {
        esquema.idUnico_ = true;
      }
      const bool inteira = TipoInteiro(Minusculas(indices.FieldByNumber(4).AsServerText()));
      if (inteira && indices.FieldByNumber(3).AsServerView().empty()) {
        esquema.chaves_.emplace(Minusculas(tabela),
                                std::make_pair(coluna, indices.FieldByNumber(1).AsServerText()));
      }
    }
  }
  return esquema;
}

const Coluna& Esquema::Col(const char* tabela, const char* coluna) const {
  return colunas_.at(Minusculas(std::string(tabela) + "." + coluna));
}

std::string Esquema::Chave(const char* tabela) const {
  const auto it = chaves_.find(Minusculas(tabela));
  return it == chaves_.end() ? std::string() : it->second.first;
}

std::string Esquema::IndiceDaChave(const char* tabela) const {
  const auto it = chaves_.find(Minusculas(tabela));
  return it == chaves_.end() ? std::string() : it->second.second;
}

std::int64_t Esquema::Linhas(const char* tabela) const {
  const auto it = linhas_.find(Minusculas(tabela));
  return it == linhas_.end() ? 0 : it->second;
}

}  // namespace tavrino::recalc
