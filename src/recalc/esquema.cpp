#include "recalc/esquema.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "recalc/falhas.h"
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

namespace {

constexpr unsigned kTabelaDesconhecida = 1109;  // ER_UNKNOWN_TABLE: information_schema lacks it
// Views of views followed at most so deep; deeper, the tables are taken as unknown.
constexpr int kProfundidade = 8;

// What a view is made of, as far as transactions go.
enum class Base { Transacional, Sem, Incerta };

// A table or view of some database.
using Objeto = std::pair<std::string, std::string>;  // schema, name

// The tables and views a view's definition names. The server keeps a view's definition with every
// table named by its database (`loja`.`pedido_t`), and a column by its table too: every pair of
// quoted names joined by a dot may be a database and a table, and each is looked up. A pair that
// is not one (a table's alias and a column) names nothing, or at worst one more table to weigh,
// which only makes the view less likely to be taken for one that takes transactions.
std::vector<Objeto> NomesDaDefinicao(const std::string& definicao) {
  std::vector<Objeto> objetos;
  std::vector<std::string> cadeia;  // quoted names joined by dots
  std::size_t p = 0;
  const auto fecha = [&] {
    if (cadeia.size() >= 2) {
      Objeto objeto{cadeia[0], cadeia[1]};
      if (std::find(objetos.begin(), objetos.end(), objeto) == objetos.end()) {
        objetos.push_back(objeto);
      }
    }
    cadeia.clear();
  };
  while (p < definicao.size()) {
    if (definicao[p] == '`') {
      std::string nome;
      for (++p; p < definicao.size(); ++p) {
        if (definicao[p] == '`') {
          if (p + 1 < definicao.size() && definicao[p + 1] == '`') {
            nome += '`';
            ++p;
            continue;
          }
          break;
        }
        nome += definicao[p];
      }
      ++p;
      cadeia.push_back(nome);
      if (p < definicao.size() && definicao[p] == '.' && p + 1 < definicao.size() &&
          definicao[p + 1] == '`') {
        ++p;
        continue;
      }
      fecha();
      continue;
    }
    if (definicao[p] == '\'') {
      // A string: skipped whole.
      for (++p; p < definicao.size(); ++p) {
        if (definicao[p] == '\\') {
          ++p;
        } else if (definicao[p] == '\'') {
          if (p + 1 < definicao.size() && definicao[p + 1] == '\'') {
            ++p;
            continue;
          }
          break;
        }
      }
      ++p;
      continue;
    }
    ++p;
  }
  fecha();
  return objetos;
}

// Follows views down to their tables.
class SobVisoes {
 public:
  explicit SobVisoes(store::Connection& connection) : connection_(connection) {}

  // What the view (database, name) is made of; definicao: its definition as the account sees it
  // (empty where it may not see it).
  Base Visao(const Objeto& visao, const std::string& definicao, int profundidade) {
    std::vector<Objeto> objetos = DoUso(visao);
    if (objetos.empty()) objetos = NomesDaDefinicao(definicao);
    if (objetos.empty() || profundidade > kProfundidade) return Base::Incerta;
    std::string lista;
    for (const auto& [banco, nome] : objetos) {
      if (!lista.empty()) lista += ',';
      lista += '(';
      lista += connection_.Quote(banco);
      lista += ',';
      lista += connection_.Quote(nome);
      lista += ')';
    }
    store::Query tabelas(connection_);
    tabelas.SQL().Add(
        "SELECT t.TABLE_SCHEMA, t.TABLE_NAME, t.TABLE_TYPE = 'VIEW', "
        "COALESCE(t.ENGINE, '') IN (SELECT ENGINE FROM information_schema.ENGINES "
        "WHERE TRANSACTIONS = 'YES'), v.VIEW_DEFINITION "
        "FROM information_schema.TABLES t LEFT JOIN information_schema.VIEWS v "
        "ON v.TABLE_SCHEMA = t.TABLE_SCHEMA AND v.TABLE_NAME = t.TABLE_NAME "
        "WHERE (t.TABLE_SCHEMA, t.TABLE_NAME) IN (" +
        lista + ")");
    tabelas.Open();
    bool alguma = false;
    Base base = Base::Transacional;
    for (; !tabelas.Eof(); tabelas.Next()) {
      alguma = true;
      Base desta = Base::Transacional;
      if (tabelas.FieldByNumber(2).AsServerView() == "1") {
        desta = Visao({tabelas.FieldByNumber(0).AsServerText(),
                       tabelas.FieldByNumber(1).AsServerText()},
                      tabelas.FieldByNumber(4).AsServerText(), profundidade + 1);
      } else if (tabelas.FieldByNumber(3).AsServerView() != "1") {
        desta = Base::Sem;
      }
      if (desta == Base::Sem) return Base::Sem;
      if (desta == Base::Incerta) base = Base::Incerta;
    }
    return alguma ? base : Base::Incerta;
  }

 private:
  // The tables and views the server says the view uses, where it says (MySQL 8).
  std::vector<Objeto> DoUso(const Objeto& visao) {
    std::vector<Objeto> objetos;
    if (!usoExiste_) return objetos;
    try {
      store::Query uso(connection_);
      uso.SQL().Add(
          "SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.VIEW_TABLE_USAGE "
          "WHERE VIEW_SCHEMA = " +
          connection_.Quote(visao.first) + " AND VIEW_NAME = " + connection_.Quote(visao.second));
      uso.Open();
      for (; !uso.Eof(); uso.Next()) {
        objetos.emplace_back(uso.FieldByNumber(0).AsServerText(),
                             uso.FieldByNumber(1).AsServerText());
      }
    } catch (const store::StoreError& erro) {
      if (erro.errorNumber() != kTabelaDesconhecida) throw;
      usoExiste_ = false;
    }
    return objetos;
  }

  store::Connection& connection_;
  bool usoExiste_ = true;
};

// The account a 1449's message names ("The user specified as a definer ('u'@'h') does not
// exist"), as information_schema writes definers (u@h); empty where it names none.
std::string DefinidorDaMensagem(const std::string& mensagem) {
  const auto inicio = mensagem.find("('");
  const auto meio = mensagem.find("'@'", inicio == std::string::npos ? 0 : inicio);
  const auto fim = mensagem.find("')", meio == std::string::npos ? 0 : meio);
  if (inicio == std::string::npos || meio == std::string::npos || fim == std::string::npos) {
    return {};
  }
  return mensagem.substr(inicio + 2, meio - inicio - 2) + "@" +
         mensagem.substr(meio + 3, fim - meio - 3);
}

}  // namespace

Transacoes Tabelas::Transacionais(store::Connection& connection) const {
  // The tables whose own engine takes no transactions; a view has none of its own.
  store::Query descricao(connection);
  descricao.SQL().Add(
      "SELECT TABLE_NAME FROM information_schema.TABLES" + DasTabelasLidas(connection) +
      " AND COALESCE(ENGINE, '') NOT IN (SELECT ENGINE FROM information_schema.ENGINES "
      "WHERE TRANSACTIONS = 'YES')");
  descricao.Open();
  std::vector<std::string> doServidor;
  for (; !descricao.Eof(); descricao.Next()) {
    doServidor.push_back(descricao.FieldByNumber(0).AsServerText());
  }
  // In the order the tables are read.
  std::vector<std::string> candidatas;
  for (const char* tabela : TabelasLidas()) {
    for (const std::string& nome : doServidor) {
      if (Mesma(nome, tabela)) {
        candidatas.push_back(tabela);
        break;
      }
    }
  }
  Transacoes transacoes;
  if (candidatas.empty()) return transacoes;

  // Which of them are views: each is as the tables under it.
  std::string lista;
  for (const std::string& tabela : candidatas) {
    if (!lista.empty()) lista += ',';
    lista += connection.Quote(Nome(tabela));
  }
  store::Query visoes(connection);
  visoes.SQL().Add(
      "SELECT TABLE_NAME, VIEW_DEFINITION, DATABASE() FROM information_schema.VIEWS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (" +
      lista + ")");
  visoes.Open();
  std::map<std::string, std::pair<std::string, std::string>> definicoes;  // by statements' name
  std::string banco;
  for (; !visoes.Eof(); visoes.Next()) {
    banco = visoes.FieldByNumber(2).AsServerText();
    for (const std::string& tabela : candidatas) {
      if (Mesma(visoes.FieldByNumber(0).AsServerText(), tabela)) {
        definicoes[tabela] = {visoes.FieldByNumber(0).AsServerText(),
                              visoes.FieldByNumber(1).AsServerText()};
      }
    }
  }
  visoes.Close();
  SobVisoes sob(connection);
  for (const std::string& tabela : candidatas) {
    const auto definicao = definicoes.find(tabela);
    if (definicao == definicoes.end()) {
      transacoes.sem.push_back(tabela);
      continue;
    }
    // A view whose definer account is gone cannot be read at all: the run stops before it reads
    // anything, naming the view.
    try {
      connection.Execute("SELECT 1 FROM " + Crases(definicao->second.first) + " LIMIT 0");
    } catch (const store::StoreError& erro) {
      if (erro.errorNumber() != kDefinidorInexistente) throw;
      const std::string conta = DefinidorDaMensagem(erro.what());
      throw store::StoreError(
          "A visão " + definicao->second.first + " do banco " + connection.Database() +
              " foi criada pela conta " + (conta.empty() ? std::string("que a definiu") : conta) +
              ", que não existe mais no servidor, e não pode ser lida: um administrador do "
              "servidor precisa recriar a visão (CREATE OR REPLACE VIEW) ou a conta (" +
              erro.what() + ")",
          erro.errorNumber());
    }
    switch (sob.Visao({banco, definicao->second.first}, definicao->second.second, 1)) {
      case Base::Transacional:
        break;
      case Base::Sem:
        transacoes.sem.push_back(tabela);
        break;
      case Base::Incerta:
        transacoes.incertas.push_back(tabela);
        break;
    }
  }
  return transacoes;
}

store::StoreError Tabelas::SemDefinidor(store::Connection& connection,
                                        const store::StoreError& erro) {
  const std::string conta = DefinidorDaMensagem(erro.what());
  std::vector<std::string> gatilhos;
  try {
    // The account sees the triggers of a table it may alter (the TRIGGER right) or none.
    store::Query lista(connection);
    lista.SQL().Add(
        "SELECT TRIGGER_NAME, DEFINER FROM information_schema.TRIGGERS "
        "WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND LOWER(EVENT_OBJECT_TABLE) = 'produtograde'");
    lista.Open();
    for (; !lista.Eof(); lista.Next()) {
      if (lista.FieldByNumber(1).AsServerText() == conta) {
        gatilhos.push_back(lista.FieldByNumber(0).AsServerText());
      }
    }
  } catch (const store::StoreError&) {
    // The triggers cannot be told: the message says what is known.
  }
  std::string texto;
  if (gatilhos.size() == 1) {
    texto = "O gatilho " + gatilhos.front() + " da tabela produtograde do banco " +
            connection.Database() + " foi criado pela conta " + conta +
            ", que não existe mais no servidor, e o servidor recusa alterar o estoque: um "
            "administrador do servidor precisa recriar o gatilho ou a conta";
  } else if (gatilhos.size() > 1) {
    std::string nomes;
    for (const std::string& nome : gatilhos) nomes += (nomes.empty() ? "" : ", ") + nome;
    texto = "Os gatilhos " + nomes + " da tabela produtograde do banco " + connection.Database() +
            " foram criados pela conta " + conta +
            ", que não existe mais no servidor, e o servidor recusa alterar o estoque: um "
            "administrador do servidor precisa recriar os gatilhos ou a conta";
  } else {
    texto = "Um gatilho da tabela produtograde ou uma visão do banco " + connection.Database() +
            " foi criado pela conta " + (conta.empty() ? std::string("que o definiu") : conta) +
            ", que não existe mais no servidor, e o servidor recusa o comando: um administrador "
            "do servidor precisa recriar o gatilho ou a visão, ou a conta";
  }
  return store::StoreError(texto + " (" + erro.what() + ")", erro.errorNumber());
}

Esquema Esquema::Le(store::Connection& connection) {
  Esquema esquema;
  esquema.tabelas_ = Tabelas::Le(connection);
  const Tabelas& nomes = esquema.tabelas_;
  const std::string dasTabelasLidas = nomes.DasTabelasLidas(connection);

  // Which tables take transactions, a view as the tables under it; a view whose tables cannot be
  // known is taken as one that takes none, which the batches' table locks hold all the same.
  const Transacoes transacoes = nomes.Transacionais(connection);
  esquema.naoTransacionais_ = transacoes.sem;
  esquema.naoTransacionais_.insert(esquema.naoTransacionais_.end(), transacoes.incertas.begin(),
                                   transacoes.incertas.end());
  esquema.incertas_ = transacoes.incertas;

  // The tables: their rows as the server estimates them.
  store::Query descricao(connection);
  descricao.SQL().Add(
      "SELECT t.TABLE_NAME, t.TABLE_ROWS FROM information_schema.TABLES t" + dasTabelasLidas);
  descricao.Open();
  for (; !descricao.Eof(); descricao.Next()) {
    const std::string nome = descricao.FieldByNumber(0).AsServerText();
    for (const char* tabela : TabelasLidas()) {
      if (!nomes.Mesma(nome, tabela)) continue;
      const auto linhas = Numero<std::int64_t>(descricao.FieldByNumber(1).AsServerView());
      esquema.linhas_[Minusculas(tabela)] = std::min<std::int64_t>(linhas + linhas / 8, 1 << 30);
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
      throw ColunasRecusadas(std::string("A coluna ") + tabela + "." + coluna + " é do tipo " +
                             c.tipo +
                              ", e o motor set lê só colunas numéricas (use engine=statements)");
    }
  }
  for (const auto& [tabela, coluna] : kChaves) {
    const Coluna& c = esquema.Col(tabela, coluna);
    if (!c.Inteira()) {
      throw ColunasRecusadas(std::string("A coluna ") + tabela + "." + coluna + " é do tipo " +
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
