/*
 * Tests a store's connection settings step by step and turns what each step finds into a line of
 * Portuguese text. TestaConexao goes from the most basic check up: readable settings, a working
 * connection, its encryption, the tables and the right to read them, and last the right to update
 * stock. Each check relies on the ones before it, so the first failure adds its line and returns
 * with ok still false. The helpers above it word the messages and fetch single values over the
 * same connection.
 */
#include "recalc/teste_conexao.h"

#include <algorithm>
#include <exception>

#include "recalc/esquema.h"
#include "recalc/falhas.h"
#include "store/number_text.h"
#include "store/option_files.h"
#include "store/query.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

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

// Tables the account may not read, and the grant that lets it.
std::string TabelasNegadas(const std::string& usuario, const Conta& conta, const std::string& banco,
                           const std::vector<std::string>& negadas) {
  // The sentence names the configured user, while the grant is built from conta, which the caller
  // obtains separately from the connection. The caller comes here only with at least one denied
  // table, so Lista has a name to print and a single one selects the singular "a tabela".
  return "O usuário " + Aspas(usuario) + " não pode ler " +
         (negadas.size() == 1 ? "a tabela " : "as tabelas ") + Lista(negadas) + " do banco " +
         Aspas(banco) + ": um administrador do servidor lhe dá esse direito com " +
         GrantDeLeitura(conta, banco, negadas) + ".";
}

// Whether the connection is encrypted, as the server's session says: its TLS version and cipher.
std::string Criptografia(store::Connection& conexao) {
  store::Query status(conexao);
  // An unencrypted session has empty values for both variables, so the filter leaves no rows and
  // versao stays empty, which is what the test after the loop looks at. The rows may come in
  // either order, since each is sorted by its name.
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

// Returns the first column of the first row. It does not test for the end of the result, so sql
// has to yield a row, as SELECT VERSION() does and SELECT COUNT(*) does even on an empty table.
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
    // Settings already present in opcoes take precedence over the option files. ajustes only
    // supplies the host, port and user for the messages; the connection below is made from opcoes
    // itself.
    ajustes = opcoes.settings ? *opcoes.settings : store::ReadConnectionSettings(opcoes);
  } catch (const std::exception& erro) {
    linhas.push_back(erro.what());
    return diagnostico;
  }

  store::Connection conexao(opcoes);
  std::string versao;
  try {
    // This is the first statement sent, so an unreachable host or a refused login shows here at
    // the latest, before any line claims a connection.
    versao = Valor(conexao, "SELECT VERSION()");
  } catch (const store::StoreError& erro) {
    // The program's own findings on a secure connection say what is wrong as they stand.
    const bool seguranca = erro.errorNumber() == store::kSecureTransportRequired ||
                           erro.errorNumber() == store::kSecureTransportUnavailable ||
                           erro.errorNumber() == store::kTlsOptionRefused;
    linhas.push_back(erro.context() ? Mensagem(erro)
                     : seguranca    ? std::string(erro.what()) + "."
                                 : std::string("Não foi possível conectar: ") + erro.what() + ".");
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
    // A reference, not a copy: tables that the reads below find missing join those Procura listed,
    // and one message names them all.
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
        // LIMIT 0 fetches no row, but the server still has to resolve the table and check the
        // SELECT right, so a large table costs no more than a small one.
        conexao.Execute("SELECT 1 FROM " + tabelas.Nome(tabela) + " LIMIT 0");
      } catch (const store::StoreError& erro) {
        // These two errors are collected instead of ending the loop, so that the user learns of
        // all the affected tables at once. Any other error goes to the outer handler, which ends
        // the test with its message.
        if (erro.errorNumber() == kTabelaInexistente) {
          faltam.push_back(tabela);
        } else if (erro.errorNumber() == kTabelaNegada) {
          negadas.push_back(tabela);
        } else {
          throw;
        }
      }
    }
    // Missing tables are told before denied ones: with pedido missing and produtograde denied,
    // only pedido is named, because a grant would not turn the database into a store.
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
    linhas.push_back(Mensagem(erro));
    return diagnostico;
  }

  try {
    // The server checks the right before it looks for rows, and this one matches none.
    conexao.Execute(tabelas.Troca("UPDATE produtograde SET qtestoque = qtestoque WHERE 1 = 0"));
  } catch (const store::StoreError& erro) {
    // The UPDATE right can be refused for the whole table or for the column alone, and both mean
    // the same to a run. A read-only server is told apart below because no grant on the table
    // would help there.
    if (erro.errorNumber() == kTabelaNegada || erro.errorNumber() == kColunaNegada) {
      linhas.push_back("O usuário " + Aspas(ajustes.user) +
                       " não tem permissão para alterar o estoque (produtograde.qtestoque): "
                       "os recálculos falhariam.");
    } else if (erro.errorNumber() == kSoLeitura) {
      linhas.push_back(
          "O servidor só aceita leituras (read_only): os recálculos não poderiam alterar o "
          "estoque.");
    } else {
      linhas.push_back(Mensagem(erro));
    }
    return diagnostico;
  }
  linhas.push_back("O usuário " + Aspas(ajustes.user) +
                   " pode alterar o estoque (produtograde.qtestoque).");
  diagnostico.ok = true;
  return diagnostico;
}

}  // namespace tavrino::recalc
