#include "recalc/recalculo.h"

#include <exception>

#include "recalc/conjunto.h"
#include "recalc/esquema.h"
#include "recalc/falhas.h"
#include "recalc/trava_loja.h"
#include "store/option_files.h"

namespace tavrino::recalc {

Recalculo::Recalculo(store::Connection& connection, RunView& view)
    : UniConnection1(connection), comandos(connection, view), view_(view) {}

void Recalculo::Iniciar(SeOcupada seOcupada, Origem origem) {
  if (running_) {
    // A run waiting for the store has not read anything yet: it serves this request too.
    if (aguardando_) return;
    pending_ = true;
    pendingAguarda_ = pendingAguarda_ || seOcupada == SeOcupada::Aguarda;
    pendingOrigem_ = origem;
    return;
  }
  // Requests remembered during a run start the next one; an error leaves the loop and so drops
  // the remembered request.
  running_ = true;
  try {
    while (Corrida(seOcupada, origem) && pending_) {
      seOcupada = pendingAguarda_ ? SeOcupada::Aguarda : SeOcupada::Pula;
      origem = pendingOrigem_;
      pending_ = pendingAguarda_ = false;
    }
  } catch (...) {
    running_ = aguardando_ = pending_ = pendingAguarda_ = false;
    throw;
  }
  running_ = pending_ = pendingAguarda_ = false;
}

// The diary hears of the run before it takes the store and on every way out of it.
bool Recalculo::Corrida(SeOcupada seOcupada, Origem origem) {
  Diario::Corrida registro;
  registro.inicio = std::chrono::system_clock::now();
  registro.origem = origem;
  contagem_.diario = diario;
  contagem_.alterados = 0;
  contagem_.itens = 0;
  bool comecou = false;
  const auto termina = [&](Desfecho desfecho, const std::string& mensagem) {
    if (diario == nullptr) return;
    registro.fim = std::chrono::system_clock::now();
    registro.itens = contagem_.itens;
    registro.alterados = contagem_.alterados;
    registro.desfecho = desfecho;
    registro.mensagem = mensagem;
    if (!comecou) diario->Comeca(registro);
    diario->Termina(registro);
  };
  try {
    const std::optional<Motor> nomeado =
        motorEscolhido ? motorEscolhido : MotorConfigurado(UniConnection1.Options());
    registro.motor = nomeado.value_or(Motor::Comandos);
    if (diario != nullptr) {
      try {
        const store::ConnectionSettings loja =
            store::ReadConnectionSettings(UniConnection1.Options());
        registro.servidor = loja.host;
        registro.porta = loja.port;
        registro.banco = loja.database;
      } catch (const std::exception&) {
        // Settings that cannot be read fail the run, which the diary hears of.
      }
      diario->Comeca(registro);
      comecou = true;
    }
    TravaLoja trava(UniConnection1);
    if (!trava.Tenta()) {
      if (seOcupada == SeOcupada::Pula) {
        termina(Desfecho::LojaOcupada, "Outro programa estava recalculando esta loja");
        return false;
      }
      AguardaLoja(trava);
    }
    Resumo resumo = Executa(nomeado, registro);
    trava.Libera();
    resumo.numero = ultima_.numero + 1;
    ultima_ = resumo;
    contagem_.itens = resumo.itens;
    termina(Desfecho::Concluida, "");
    return true;
  } catch (const LojaOcupada& error) {
    termina(Desfecho::LojaOcupada, error.what());
    throw;
  } catch (const std::exception& error) {
    // As the window and the command line tell it.
    termina(Desfecho::Erro, Mensagem(error));
    throw;
  } catch (...) {
    termina(Desfecho::Interrompida, "");
    throw;
  }
}

namespace {

// "a tabela pedido não aceita", "as tabelas pedido e pedidoitens não aceitam", "as tabelas
// produtograde, pedido e outras 3 não aceitam": the tables or views, named.
std::string Nomeadas(const std::vector<std::string>& nomes, const char* artigo,
                    const char* singular, const char* plural) {
  constexpr std::size_t kNomeadas = 3;
  std::string texto = std::string(artigo) + (nomes.size() == 1 ? singular : plural);
  for (std::size_t i = 0; i < nomes.size() && i < kNomeadas; ++i) {
    const bool ultima = i + 1 == nomes.size();
    texto += (i == 0 ? " " : ultima ? " e " : ", ") + nomes[i];
  }
  if (nomes.size() > kNomeadas) {
    texto += " e outras " + std::to_string(nomes.size() - kNomeadas);
  }
  return texto;
}

}  // namespace

Recalculo::Resumo Recalculo::Executa(std::optional<Motor> nomeado, Diario::Corrida& registro) {
  if (nomeado) {
    Resumo resumo = Executa(*nomeado);
    // A view whose tables could not be known: each engine took it its own safe way.
    if (!resumo.incertas.empty()) {
      const bool varias = resumo.incertas.size() > 1;
      resumo.motivo =
          Nomeadas(resumo.incertas, varias ? "as " : "a ", "visão", "visões") +
          (varias ? " foram tratadas" : " foi tratada") +
          (*nomeado == Motor::Conjunto ? " como tabela sem transações"
                                       : " como tabela com transações") +
          (varias ? ", sem que se saiba de que tabelas são feitas"
                  : ", sem que se saiba de que tabelas é feita");
    }
    registro.motivo = resumo.motivo;
    return resumo;
  }
  // With no engine named, the store's tables choose.
  recalc::Tabelas tabelas;
  Transacoes transacoes;
  try {
    tabelas = recalc::Tabelas::Le(UniConnection1);
    transacoes = tabelas.Transacionais(UniConnection1);
  } catch (const store::StoreError& error) {
    // As the engines' own look-up: an error of the store stops a run that has changed nothing.
    if (!error.context()) throw;
    throw CorridaInterrompida(error, {Parada::Inicio, {}, {}});
  }
  std::string motivo;
  if (!transacoes.sem.empty()) {
    motivo = Nomeadas(transacoes.sem, transacoes.sem.size() == 1 ? "a " : "as ", "tabela",
                     "tabelas") +
             (transacoes.sem.size() == 1 ? " não aceita transações" : " não aceitam transações");
  } else if (!transacoes.incertas.empty()) {
    const bool varias = transacoes.incertas.size() > 1;
    motivo = "não se sabe se " +
             Nomeadas(transacoes.incertas, varias ? "as " : "a ", "visão", "visões") +
             (varias ? " aceitam transações" : " aceita transações");
  }
  if (motivo.empty()) {
    comandos.UsaTabelas(tabelas, transacoes);
    return Executa(Motor::Comandos);
  }
  registro.motor = Motor::Conjunto;
  registro.motivo = motivo;
  try {
    Resumo resumo = Executa(Motor::Conjunto);
    resumo.motivo = motivo;
    return resumo;
  } catch (const ColunasRecusadas& recusa) {
    // Columns the set engine does not read exactly, refused before anything is written: the
    // statement engine reads them, a statement at a time.
    registro.motor = Motor::Comandos;
    registro.motivo = recusa.what();
    comandos.UsaTabelas(tabelas, transacoes);
    Resumo resumo = Executa(Motor::Comandos);
    resumo.motivo = registro.motivo;
    return resumo;
  }
}

Recalculo::Resumo Recalculo::Executa(Motor motor) {
  Resumo resumo;
  resumo.motor = motor;
  try {
    if (motor == Motor::Comandos) {
      comandos.alteracoes = &contagem_;
      resumo.itens = comandos.btnIniciarClick();
      resumo.alterados = contagem_.alterados;
      resumo.incertas = comandos.Incertas();
    } else {
      MotorConjunto conjunto(UniConnection1, view_, loteConjunto, leituraConjunto);
      conjunto.alteracoes = &contagem_;
      const MotorConjunto::Resumo feito = conjunto.Recalcula();
      resumo.itens = feito.itens;
      resumo.alterados = feito.alterados;
      resumo.leitura = feito.leitura;
      resumo.incertas = feito.incertas;
    }
  } catch (const CorridaInterrompida&) {
    throw;
  } catch (const store::StoreError& error) {
    // The engines name the item or batch where they stop once they write; before that, an error
    // of the store stops a run that has changed nothing. (The engines' own findings, such as a
    // table missing, are told as they are.)
    if (!error.context()) throw;
    throw CorridaInterrompida(error, {Parada::Inicio, {}, {}});
  }
  return resumo;
}

void Recalculo::Contagem::Alterado(const std::string& id, const std::string& antes,
                                   const std::string& depois) {
  ++alterados;
  if (diario != nullptr) diario->Alterado(id, antes, depois);
}

void Recalculo::Contagem::Lidos(std::int64_t quantos) {
  itens = quantos;
}

void Recalculo::AguardaLoja(TravaLoja& trava) {
  aguardando_ = true;
  try {
    recalc::AguardaLoja(trava, view_, limiteEspera, intervaloEspera, true);
  } catch (...) {
    aguardando_ = false;
    throw;
  }
  aguardando_ = false;
}

}  // namespace tavrino::recalc
