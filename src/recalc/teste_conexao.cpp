#include "recalc/teste_conexao.h"

#include <algorithm>
#include <exception>

#include "recalc/esquema.h"
#include "store/number_text.h"
#include "store/option_files.h"
#include "store/query.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

// The client's and the server's error numbers told apart here.
constexpr unsigned kSemSocket = 2002;             // CR_CONNECTION_ERROR
constexpr unsigned kSemServidor = 2003;           // CR_CONN_HOST_ERROR
constexpr unsigned kServidorDesconhecido = 2005;  // CR_UNKNOWN_HOST
constexpr unsigned kServidorSumiu = 2006;         // CR_SERVER_GONE_ERROR
constexpr unsigned kConexaoPerdida = 2013;        // CR_SERVER_LOST
constexpr unsigned kConexaoPerdidaAo = 2055;      // CR_SERVER_LOST_EXTENDED
constexpr unsigned kBancoNegado = 1044;           // ER_DBACCESS_DENIED_ERROR
constexpr unsigned kLoginNegado = 1045;           // ER_ACCESS_DENIED_ERROR
constexpr unsigned kBancoInexistente = 1049;      // ER_BAD_DB_ERROR
constexpr unsigned kComputadorNegado = 1130;      // ER_HOST_NOT_PRIVILEGED
constexpr unsigned kTabelaNegada = 1142;          // ER_TABLEACCESS_DENIED_ERROR
constexpr unsigned kColunaNegada = 1143;          // ER_COLUMNACCESS_DENIED_ERROR
constexpr unsigned kTabelaInexistente = 1146;     // ER_NO_SUCH_TABLE
constexpr unsigned kSoLeitura = 1290;             // ER_OPTION_PREVENTS_STATEMENT
constexpr unsigned kLoginSemSenhaNegado = 1698;   // ER_ACCESS_DENIED_NO_PASSWORD_ERROR
constexpr unsigned kFalhaTls = 2026;              // CR_SSL_CONNECTION_ERROR

std::string Aspas(const std::string& texto) {
  return "\"" + texto + "\"";
}

// "a", "a e b", "a, b e c".
std::string Lista(const std::vector<std::string>& nomes) {
  std::string texto;
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    if (i > 0) texto += i + 1 == nomes.size() ? " e " : ", ";
    texto += nomes[i];
  }
  return texto;
}

// Why the connection could not be opened, for the user.
std::string FalhaAoConectar(const store::StoreError& erro,
                            const store::ConnectionSettings& ajustes) {
  const std::string detalhe = std::string(" (") + erro.what() + ")";
  switch (erro.errorNumber()) {
    case kSemSocket:
    case kSemServidor:
    case kServidorSumiu:
    case kConexaoPerdida:
    case kConexaoPerdidaAo:
      return "O servidor não responde em " + ajustes.host + ", porta " +
             std::to_string(ajustes.port) +
             ": confira o servidor e a porta, e se o MySQL/MariaDB está no ar" + detalhe + ".";
    case kServidorDesconhecido:
      return "O servidor " + Aspas(ajustes.host) + " não foi encontrado: confira o nome" + detalhe +
             ".";
    case kLoginNegado:
    case kLoginSemSenhaNegado:
      return "O servidor recusou o login do usuário " + Aspas(ajustes.user) +
             ": confira o usuário e a senha" + detalhe + ".";
    case kComputadorNegado:
      return "O servidor recusou o login: não aceita o usuário " + Aspas(ajustes.user) +
             " vindo deste computador" + detalhe + ".";
    case kBancoInexistente:
      return "O banco de dados " + Aspas(ajustes.database) + " não existe neste servidor.";
    case kBancoNegado:
      return "O usuário " + Aspas(ajustes.user) + " não tem acesso ao banco de dados " +
             Aspas(ajustes.database) + " (ou ele não existe).";
    case kFalhaTls:
      return "A conexão segura (TLS) com o servidor " + ajustes.host + ", porta " +
             std::to_string(ajustes.port) +
             ", falhou: confira o certificado da autoridade (ssl-ca) e o nome do servidor" +
             detalhe + ".";
    case store::kSecureTransportRequired:
    case store::kSecureTransportUnavailable:
    case store::kTlsOptionRefused:
      return std::string(erro.what()) + ".";
    default:
      return std::string("Não foi possível conectar: ") + erro.what() + ".";
  }
}

// Tables the account may not read, and the grant that lets it.
std::string TabelasNegadas(const std::string& usuario, const Conta& conta, const std::string& banco,
                           const std::vector<std::string>& negadas) {
  return "O usuário " + Aspas(usuario) + " não pode ler " +
         (negadas.size() == 1 ? "a tabela " : "as tabelas ") + Lista(negadas) + " do banco " +
         Aspas(banco) + ": um administrador do servidor lhe dá esse direito com " +
         GrantDeLeitura(conta, banco, negadas) + ".";
}

// Whether the connection is encrypted, as the server's session says: its TLS version and cipher.
std::string Criptografia(store::Connection& conexao) {
  store::Query status(conexao);
  status.SQL().Add(
      "SHOW SESSION STATUS WHERE Variable_name IN ('Ssl_version', 'Ssl_cipher') "
      "AND Value <> ''");
  status.Open();
  std::string versao, cifra;
  for (; !status.Eof(); status.Next()) {
    (status.FieldByNumber(0).AsServerView() == "Ssl_version" ? versao : cifra) =
        status.FieldByNumber(1).AsServerText();
  }
  if (versao.empty()) return "A conexão não é criptografada.";
  return "A conexão é criptografada (" + versao + ", " + cifra + ").";
}

std::string Valor(store::Connection& conexao, const std::string& sql) {
  store::Query query(conexao);
  query.SQL().Add(sql);
  query.Open();
  return query.FieldByNumber(0).AsServerText();
}

}  // namespace

Diagnostico TestaConexao(const store::ConnectionOptions& opcoes) {
  Diagnostico diagnostico;
  auto& linhas = diagnostico.linhas;
  store::ConnectionSettings ajustes;
  try {
    ajustes = opcoes.settings ? *opcoes.settings : store::ReadConnectionSettings(opcoes);
  } catch (const std::exception& erro) {
    linhas.push_back(erro.what());
    return diagnostico;
  }

  store::Connection conexao(opcoes);
  std::string versao;
  try {
    versao = Valor(conexao, "SELECT VERSION()");
  } catch (const store::StoreError& erro) {
    linhas.push_back(FalhaAoConectar(erro, ajustes));
    return diagnostico;
  } catch (const std::exception& erro) {
    linhas.push_back(std::string("Não foi possível conectar: ") + erro.what() + ".");
    return diagnostico;
  }
  linhas.push_back("Conectou ao servidor " + ajustes.host + ", porta " +
                   std::to_string(ajustes.port) + ": versão " + versao + ".");
  try {
    linhas.push_back(Criptografia(conexao));
  } catch (const store::StoreError& erro) {
    linhas.push_back(std::string("Não foi possível saber se a conexão é criptografada: ") +
                     erro.what() + ".");
    return diagnostico;
  }

  Tabelas tabelas;
  try {
    const std::string banco = Aspas(conexao.Database());
    tabelas = Tabelas::Procura(conexao);
    std::vector<std::string>& faltam = tabelas.faltam;
    std::vector<std::string> negadas;
    // Every table the account sees is read too: a right on a table other than SELECT shows it.
    for (const std::string tabela : TabelasLidas()) {
      const auto em = [&tabela](const std::vector<std::string>& lista) {
        return std::find(lista.begin(), lista.end(), tabela) != lista.end();
      };
      if (em(faltam)) continue;
      if (em(tabelas.negadas)) {
        negadas.push_back(tabela);
        continue;
      }
      try {
        conexao.Execute("SELECT 1 FROM " + tabelas.Nome(tabela) + " LIMIT 0");
      } catch (const store::StoreError& erro) {
        if (erro.errorNumber() == kTabelaInexistente) {
          faltam.push_back(tabela);
        } else if (erro.errorNumber() == kTabelaNegada) {
          negadas.push_back(tabela);
        } else {
          throw;
        }
      }
    }
    if (!faltam.empty()) {
      linhas.push_back("O banco " + banco + " não é de uma loja: " +
                       (faltam.size() == 1 ? "falta a tabela " : "faltam as tabelas ") +
                       Lista(faltam) + ".");
      return diagnostico;
    }
    if (!negadas.empty()) {
      linhas.push_back(
          TabelasNegadas(ajustes.user, Conta::Atual(conexao), conexao.Database(), negadas));
      return diagnostico;
    }
    const std::string itens = Valor(conexao, tabelas.Troca("SELECT COUNT(*) FROM produtograde"));
    linhas.push_back("O banco " + banco + " é de uma loja: tem as " +
                     std::to_string(TabelasLidas().size()) + " tabelas que o recálculo lê, com " +
                     store::CountText(std::stoll(itens)) + " itens de grade.");
  } catch (const std::exception& erro) {
    linhas.push_back(std::string("Não foi possível ler o banco: ") + erro.what() + ".");
    return diagnostico;
  }

  try {
    // The server checks the right before it looks for rows, and this one matches none.
    conexao.Execute(tabelas.Troca("UPDATE produtograde SET qtestoque = qtestoque WHERE 1 = 0"));
  } catch (const store::StoreError& erro) {
    if (erro.errorNumber() == kTabelaNegada || erro.errorNumber() == kColunaNegada) {
      linhas.push_back("O usuário " + Aspas(ajustes.user) +
                       " não tem permissão para alterar o estoque (produtograde.qtestoque): "
                       "os recálculos falhariam.");
    } else if (erro.errorNumber() == kSoLeitura) {
      linhas.push_back(
          "O servidor só aceita leituras (read_only): os recálculos não poderiam alterar o "
          "estoque.");
    } else {
      linhas.push_back(std::string("Não foi possível conferir a permissão de alterar o estoque: ") +
                       erro.what() + ".");
    }
    return diagnostico;
  }
  linhas.push_back("O usuário " + Aspas(ajustes.user) +
                   " pode alterar o estoque (produtograde.qtestoque).");
  diagnostico.ok = true;
  return diagnostico;
}

}  // namespace tavrino::recalc
