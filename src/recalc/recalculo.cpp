#include "recalc/recalculo.h"

#include <exception>

#include "recalc/conjunto.h"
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
    registro.motor = motorEscolhido ? *motorEscolhido : MotorConfigurado(UniConnection1.Options());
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
    Resumo resumo = Executa(registro.motor);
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

Recalculo::Resumo Recalculo::Executa(Motor motor) {
  Resumo resumo;
  resumo.motor = motor;
  try {
    if (motor == Motor::Comandos) {
      comandos.alteracoes = &contagem_;
      resumo.itens = comandos.btnIniciarClick();
      resumo.alterados = contagem_.alterados;
    } else {
      MotorConjunto conjunto(UniConnection1, view_, loteConjunto, leituraConjunto);
      conjunto.alteracoes = &contagem_;
      const MotorConjunto::Resumo feito = conjunto.Recalcula();
      resumo.itens = feito.itens;
      resumo.alterados = feito.alterados;
      resumo.leitura = feito.leitura;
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
