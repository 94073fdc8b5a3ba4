#include "recalc/recalculo.h"

#include "recalc/conjunto.h"
#include "recalc/falhas.h"
#include "recalc/trava_loja.h"

namespace tavrino::recalc {

Recalculo::Recalculo(store::Connection& connection, RunView& view)
    : UniConnection1(connection), comandos(connection, view), view_(view) {}

void Recalculo::Iniciar(SeOcupada seOcupada) {
  if (running_) {
    // A run waiting for the store has not read anything yet: it serves this request too.
    if (aguardando_) return;
    pending_ = true;
    pendingAguarda_ = pendingAguarda_ || seOcupada == SeOcupada::Aguarda;
    return;
  }
  // Requests remembered during a run start the next one; an error leaves the loop and so drops
  // the remembered request.
  running_ = true;
  try {
    while (Corrida(seOcupada) && pending_) {
      seOcupada = pendingAguarda_ ? SeOcupada::Aguarda : SeOcupada::Pula;
      pending_ = pendingAguarda_ = false;
    }
  } catch (...) {
    running_ = aguardando_ = pending_ = pendingAguarda_ = false;
    throw;
  }
  running_ = pending_ = pendingAguarda_ = false;
}

bool Recalculo::Corrida(SeOcupada seOcupada) {
  const Motor motor = motorEscolhido ? *motorEscolhido : MotorConfigurado(UniConnection1.Options());
  TravaLoja trava(UniConnection1);
  if (!trava.Tenta()) {
    if (seOcupada == SeOcupada::Pula) return false;
    AguardaLoja(trava);
  }
  Resumo resumo;
  resumo.motor = motor;
  resumo.numero = ultima_.numero + 1;
  try {
    if (motor == Motor::Comandos) {
      resumo.itens = comandos.btnIniciarClick();
    } else {
      const MotorConjunto::Resumo feito =
          MotorConjunto(UniConnection1, view_, loteConjunto, leituraConjunto).Recalcula();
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
  trava.Libera();
  ultima_ = resumo;
  return true;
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
