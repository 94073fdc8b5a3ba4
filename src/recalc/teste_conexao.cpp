#include "recalc/teste_conexao.h"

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
    linhas.push_back(erro.context()
                         ? Mensagem(erro)
                         : std::string("Não foi possível conectar: ") + erro.what() + ".");
    return diagnostico;
  } catch (const std::exception& erro) {
    linhas.push_back(std::string("Não foi possível conectar: ") + erro.what() + ".");
    return diagnostico;
  }
  linhas.push_back("Conectou ao servidor " + ajustes.host + ", porta " +
                   std::to_string(ajustes.port) + ": versão " + versao + ".");

  try {
    const std::string banco = Aspas(conexao.Database());
    std::vector<std::string> faltam;
    std::vector<std::string> negadas;
    for (const std::string tabela : TabelasLidas()) {
      try {
        conexao.Execute("SELECT 1 FROM " + tabela + " LIMIT 0");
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
      linhas.push_back("O usuário " + Aspas(ajustes.user) + " não pode ler " +
                       (negadas.size() == 1 ? "a tabela " : "as tabelas ") + Lista(negadas) +
                       " do banco " + banco + ".");
      return diagnostico;
    }
    const std::string itens = Valor(conexao, "SELECT COUNT(*) FROM produtograde");
    linhas.push_back("O banco " + banco + " é de uma loja: tem as " +
                     std::to_string(TabelasLidas().size()) + " tabelas que o recálculo lê, com " +
                     store::CountText(std::stoll(itens)) + " itens de grade.");
  } catch (const std::exception& erro) {
    linhas.push_back(Mensagem(erro));
    return diagnostico;
  }

  try {
    // The server checks the right before it looks for rows, and this one matches none.
    conexao.Execute("UPDATE produtograde SET qtestoque = qtestoque WHERE 1 = 0");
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
