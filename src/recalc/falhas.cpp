/*
 * Turns errors of the store into Portuguese sentences for the user. An error that carries a
 * connection context is given a stage by EtapaDe, and Explica walks kCasos with that stage and the
 * error number to get the fact, the advice and whether the fault passes by itself. Mensagem words
 * a lone error from this. CorridaInterrompida has TextoDaParada build the same explanation into a
 * longer text that also says where the run stopped and which stocks are saved, so Mensagem returns
 * that text as it stands.
 */
#include "recalc/falhas.h"

#include <algorithm>
#include <vector>

namespace tavrino::recalc {

namespace {

std::string Aspas(const std::string& texto) {
  return "\"" + texto + "\"";
}

// "127.0.0.1, porta 3306".
std::string Servidor(const store::StorePlace& lugar) {
  return lugar.host + ", porta " + std::to_string(lugar.port);
}

// ""lumiera" no servidor 127.0.0.1, porta 3306".
std::string Banco(const store::StorePlace& lugar) {
  return Aspas(lugar.database) + " no servidor " + Servidor(lugar);
}

// Ends in a colon and a space, so the callers in kCasos go on in lower case, and "ele" in their
// texts can refer to the database named here.
std::string AoConectar(const store::StorePlace& lugar) {
  return "Não foi possível conectar ao banco " + Aspas(lugar.database) + ": ";
}

// What an error of the store means for the user: what failed and where, and what to check.
struct Explicacao {
  // Starts with a capital and has no final full stop: Mensagem opens with it as it is,
  // TextoDaParada lowers the first letter to put it after a colon, and both add the punctuation
  // that follows.
  std::string fato;
  std::string confira;  // empty: nothing to say
  // A passing fault (the network, a stalled server, another program's lock): the next run works
  // without anyone mending anything.
  bool passageira = false;
};

// When an error came: while the connection was being opened; at a statement; at a statement
// that waited for the server's answer as long as the read time-out, and gave up.
enum class Etapa { Conexao, Comando, SemResposta };

// The connecting flag is tested first, so a time-out while the connection is being opened still
// counts as Conexao. Only after that does a read time-out other than 0 tell SemResposta from
// Comando.
Etapa EtapaDe(const store::StoreError::Context& contexto) {
  if (contexto.connecting) return Etapa::Conexao;
  return contexto.readTimeout != 0 ? Etapa::SemResposta : Etapa::Comando;
}

// One case of the table below: the errors it explains, and how.
struct Caso {
  // Must equal the error's stage before the numbers are looked at, so one number can have two
  // meanings: kBancoNegado is a refused database while connecting and missing table rights at a
  // statement.
  Etapa etapa;
  std::vector<unsigned> numeros;  // empty: every error of a broken connection
  bool passageira;
  // A plain function pointer, so the lambdas in kCasos may capture nothing; all they word comes
  // from the context.
  std::string (*fato)(const store::StoreError::Context& contexto);
  // Never null: Explica turns it into a std::string.
  const char* confira;
};

// The cases, looked up in order: the first whose stage and number match explains the error.
const std::vector<Caso> kCasos = {
    // Opening the connection.
    {Etapa::Conexao,
     {kSemSocket, kSemServidor, kServidorSumiu, kConexaoPerdida, kConexaoPerdidaAo},
     true,
     [](const store::StoreError::Context& c) {
       return AoConectar(c.place) + "o servidor não responde em " + Servidor(c.place);
     },
     "Confira o servidor e a porta, e se o MySQL/MariaDB está no ar"},
    {Etapa::Conexao,
     {kServidorDesconhecido},
     false,
     [](const store::StoreError::Context& c) {
       return AoConectar(c.place) + "o servidor " + Aspas(c.place.host) + " não foi encontrado";
     },
     "Confira o nome do servidor"},
    {Etapa::Conexao,
     {kLoginNegado, kLoginSemSenhaNegado},
     false,
     [](const store::StoreError::Context& c) {
       return AoConectar(c.place) + "o servidor " + Servidor(c.place) +
              ", recusou o login do usuário " + Aspas(c.place.user);
     },
     "Confira o usuário e a senha"},
    {Etapa::Conexao,
     {kComputadorNegado},
     false,
     [](const store::StoreError::Context& c) {
       return AoConectar(c.place) + "o servidor " + Servidor(c.place) + ", não aceita o usuário " +
              Aspas(c.place.user) + " vindo deste computador";
     },
     "Confira de que computadores o servidor aceita este usuário"},
    {Etapa::Conexao,
     {kBancoInexistente},
     false,
     [](const store::StoreError::Context& c) {
       return AoConectar(c.place) + "ele não existe no servidor " + Servidor(c.place);
     },
     "Confira o nome do banco"},
    {Etapa::Conexao,
     {kBancoNegado},
     false,
     [](const store::StoreError::Context& c) {
       // The server answers a user without rights to a database in the same way whether or not the
       // database exists, so the text leaves both open.
       return AoConectar(c.place) + "o usuário " + Aspas(c.place.user) +
              " não tem acesso a ele no servidor " + Servidor(c.place) + ", ou ele não existe";
     },
     "Confira o nome do banco e as permissões do usuário"},
    {Etapa::Conexao,
     {kFalhaTls},
     false,
     [](const store::StoreError::Context& c) {
       return AoConectar(c.place) + "a conexão segura (TLS) com o servidor " + Servidor(c.place) +
              ", falhou";
     },
     "Confira o certificado da autoridade (ssl-ca) e o nome do servidor"},
    // A statement.
    {Etapa::SemResposta,
     {},
     true,
     [](const store::StoreError::Context& c) {
       // The seconds are never 0 here, since EtapaDe picks this stage only for a read time-out
       // other than 0.
       return "O servidor " + Servidor(c.place) + ", parou de responder no banco " +
              Aspas(c.place.database) + ": nenhuma resposta em " + std::to_string(c.readTimeout) +
              " s, o limite de espera (read-timeout)";
     },
     "Confira se o MySQL/MariaDB está travado ou sobrecarregado"},
    {Etapa::Comando,
     {},
     true,
     [](const store::StoreError::Context& c) {
       return "A conexão com o banco " + Banco(c.place) + ", caiu";
     },
     "Confira se o MySQL/MariaDB está no ar e a rede até ele"},
    {Etapa::Comando,
     {kTabelaNegada, kColunaNegada, kBancoNegado},
     false,
     [](const store::StoreError::Context& c) {
       return "O usuário " + Aspas(c.place.user) +
              " não tem permissão para ler ou alterar uma tabela do banco " + Banco(c.place);
     },
     "Confira as permissões do usuário: o recálculo lê as tabelas da loja e altera "
     "produtograde.qtestoque"},
    {Etapa::Comando,
     {kDefinidorInexistente},
     false,
     [](const store::StoreError::Context& c) {
       return "Uma visão ou um gatilho do banco " + Banco(c.place) +
              ", foi criado por uma conta que não existe mais no servidor";
     },
     "Um administrador do servidor precisa recriar a visão ou o gatilho, ou a conta"},
    {Etapa::Comando,
     {kEsperaPorTrava},
     true,
     [](const store::StoreError::Context& c) {
       return "Uma linha ou tabela do banco " + Banco(c.place) +
              ", ficou travada por outro programa mais tempo do que o servidor espera";
     },
     "Confira se algum programa (um ponto de venda, uma consulta) deixou uma transação aberta ou "
     "tabelas travadas"},
};

Explicacao Explica(const store::StoreError& erro) {
  // The error must have a context, as nothing is checked here; Mensagem and TextoDaParada both
  // test for it before they call.
  const store::StoreError::Context& contexto = *erro.context();
  const Etapa etapa = EtapaDe(contexto);
  const unsigned numero = erro.errorNumber();
  for (const Caso& caso : kCasos) {
    if (caso.etapa != etapa) continue;
    // An empty list hands the decision to IsBrokenConnection instead of matching every number, so
    // a statement error that is no broken connection goes on to the later cases.
    const bool aplica = caso.numeros.empty() ? store::IsBrokenConnection(numero)
                                             : std::find(caso.numeros.begin(), caso.numeros.end(),
                                                         numero) != caso.numeros.end();
    if (aplica) return {caso.fato(contexto), caso.confira, caso.passageira};
  }
  if (etapa == Etapa::Conexao) {
    return {"Não foi possível conectar ao banco " + Banco(contexto.place), "", false};
  }
  // Reached by statement errors that no case explains, including those of stage SemResposta, for
  // which the Comando cases are skipped. There is no advice to give, and the server's own text,
  // added by the callers, carries the detail.
  return {"O servidor " + Servidor(contexto.place) + ", recusou um comando no banco " +
              Aspas(contexto.place.database),
          "", false};
}

// The client's or the server's own text, after the rest in parentheses.
std::string ComTextoDoServidor(std::string texto, const store::StoreError& erro) {
  // Closes the sentence after the parenthesis, so the text passed in must not end in a full stop.
  return texto + " (" + erro.what() + ").";
}

// text with its first letter in lower case, to go on after a colon.
std::string Minuscula(std::string texto) {
  // A second capital marks an acronym, which stays as it is: "TLS falhou" is kept, while "O
  // servidor" becomes "o servidor". Only A to Z are changed; an accented first letter is left
  // alone.
  if (texto.size() > 1 && texto[0] >= 'A' && texto[0] <= 'Z' &&
      !(texto[1] >= 'A' && texto[1] <= 'Z')) {
    texto[0] = static_cast<char>(texto[0] - 'A' + 'a');
  }
  return texto;
}

// Begins with the article "o" so that TextoDaParada can use it after "ao salvar " or put an "n"
// before it: ids 7 and 12 give "no lote das grades 7 a 12", and 7 and 7 give "no lote da grade 7".
std::string Lote(const Parada& onde) {
  return onde.primeiro == onde.ultimo ? "o lote da grade " + onde.primeiro
                                      : "o lote das grades " + onde.primeiro + " a " + onde.ultimo;
}

std::string TextoDaParada(const std::exception& causa, const Parada& onde) {
  // Read from the type of the cause, since the number alone cannot tell a connection lost at the
  // commit from one lost earlier. It changes the text for an item or a batch; at Inicio nothing
  // was written, so nothing is in doubt.
  const bool incerta = dynamic_cast<const ConfirmacaoPerdida*>(&causa) != nullptr;
  std::string texto = "O recálculo parou ";
  std::string salvo;
  switch (onde.tipo) {
    case Parada::Inicio:
      texto += "antes de alterar qualquer estoque";
      salvo = "Nenhum estoque foi alterado";
      break;
    case Parada::Grade:
      if (incerta) {
        texto += "ao salvar a grade " + onde.primeiro;
        salvo =
            "A resposta do servidor se perdeu: o novo estoque dela pode ter sido salvo ou não. " +
            std::string(onde.primeira
                            ? "As demais grades ficaram como estavam"
                            : "As grades antes dela estão salvas e as seguintes ficaram como "
                              "estavam");
      } else {
        texto += "na grade " + onde.primeiro;
        salvo = onde.primeira ? "Nenhum estoque foi alterado: ela era a primeira grade"
                              : "As grades antes dela estão salvas com o novo estoque e as demais "
                                "ficaram como estavam";
      }
      break;
    case Parada::Lote:
      if (incerta) {
        texto += "ao salvar " + Lote(onde);
        salvo =
            "A resposta do servidor se perdeu: os novos estoques desse lote podem ter sido salvos "
            "ou não. " +
            std::string(onde.primeira ? "As demais grades ficaram como estavam"
                                      : "Os lotes antes dele estão salvos e as demais grades "
                                        "ficaram como estavam");
      } else {
        texto += "n" + Lote(onde);
        salvo = onde.primeira ? "Nenhum estoque foi alterado: ele era o primeiro lote"
                              : "Os lotes antes dele estão salvos com o novo estoque e as demais "
                                "grades ficaram como estavam";
      }
      break;
  }
  const auto* loja = dynamic_cast<const store::StoreError*>(&causa);
  const bool explicada = loja != nullptr && loja->context().has_value();
  // A cause without a context gives its own message as the fact, with no advice, and counts as a
  // fault that must be mended first.
  const Explicacao explicacao = explicada ? Explica(*loja) : Explicacao{causa.what(), "", false};
  // For item 7, not the first, stopped by kEsperaPorTrava, this gives "O recálculo parou na grade
  // 7: uma linha ou tabela do banco ...", then that the items before it are saved, then "; o
  // próximo recálculo termina o trabalho".
  texto += ": " + Minuscula(explicacao.fato) + ". " + salvo +
           (explicacao.passageira ? "; o próximo recálculo termina o trabalho"
                                  : "; corrigido isso, o próximo recálculo termina o trabalho");
  if (!explicacao.confira.empty()) texto += ". " + explicacao.confira;
  // ComTextoDoServidor brings its own full stop; the other branch has to add one.
  return explicada ? ComTextoDoServidor(texto, *loja) : texto + ".";
}

// 0 stands for a cause that is no error of the store.
unsigned Numero(const std::exception& erro) {
  const auto* loja = dynamic_cast<const store::StoreError*>(&erro);
  return loja != nullptr ? loja->errorNumber() : 0;
}

}  // namespace

std::string Mensagem(const std::exception& erro) {
  const auto* loja = dynamic_cast<const store::StoreError*>(&erro);
  // The test for CorridaInterrompida is needed because such an error carries its cause's context:
  // without it the error would be explained anew, and its whole message repeated in the
  // parentheses as the server's text.
  if (loja == nullptr || !loja->context() || dynamic_cast<const CorridaInterrompida*>(&erro)) {
    return erro.what();
  }
  const Explicacao explicacao = Explica(*loja);
  std::string texto = explicacao.fato;
  if (!explicacao.confira.empty()) texto += ". " + explicacao.confira;
  return ComTextoDoServidor(texto, *loja);
}

// The base class is built first, so the text and the number are taken from the cause and not from
// this object, whose context is set only in the body.
CorridaInterrompida::CorridaInterrompida(const std::exception& causa, const Parada& onde)
    : store::StoreError(TextoDaParada(causa, onde), Numero(causa)) {
  const auto* loja = dynamic_cast<const store::StoreError*>(&causa);
  if (loja != nullptr && loja->context()) setContext(*loja->context());
}

}  // namespace tavrino::recalc
