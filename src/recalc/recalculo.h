#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recalc/comum.h"
#include "recalc/motor_comandos.h"
#include "store/connection.h"

namespace tavrino::recalc {

class TravaLoja;

// The run: one at a time, under the store lock, with the engine the settings name. The store
// components the window owns for the program's life, the run state among them.
class Recalculo {
 public:
  Recalculo(store::Connection& connection, RunView& view);

  // A start request (the button, or the clock clicking it). Runs at once when no run is in
  // progress; during a run it is remembered (at most one) and served right after the run ends;
  // while the run waits for the store it adds nothing. A run that ends in an error drops the
  // remembered request and raises the error.
  //
  // Every run holds the store lock from before its item list until after its last item. When
  // another program holds it, the request skips or waits as seOcupada says; a remembered request
  // waits when any of the requests it stands for would have.
  //
  // origem: what started it, for the diary; a run that serves remembered requests has the origin
  // of the latest of them.
  void Iniciar(SeOcupada seOcupada = SeOcupada::Aguarda, Origem origem = Origem::Botao);
  bool Running() const noexcept { return running_; }
  bool WaitingForStore() const noexcept { return aguardando_; }

  // The longest wait for another program's run; past it the request raises LojaOcupada. None:
  // as long as it takes.
  std::optional<std::chrono::milliseconds> limiteEspera;
  // How often the lock is tried again while waiting.
  std::chrono::milliseconds intervaloEspera{500};
  // Items in a batch of the set engine.
  std::size_t loteConjunto = 2000;
  // How the set engine reads the store.
  LeituraConjunto leituraConjunto = LeituraConjunto::Varredura;
  // The engine of every run from now on, in place of the option group's. With neither, each run
  // looks the store's tables up first: where one it reads takes no transactions (MyISAM, or a
  // view over such a table, or one whose tables cannot be known), the set engine, whose batches
  // hold table locks, keeps each sale whole; otherwise the statement engine.
  std::optional<Motor> motorEscolhido;
  // Whoever keeps the record of every run and of the items it changes (the history); none:
  // nobody.
  Diario* diario = nullptr;

  // What the last complete run did: the items it recomputed, and the rows whose stock it changed.
  struct Resumo {
    Motor motor = Motor::Comandos;
    std::int64_t itens = 0;
    std::int64_t alterados = 0;
    LeituraConjunto leitura = LeituraConjunto::PorLote;  // the set engine's
    std::uint64_t numero = 0;                            // complete runs so far, this one included
    // Why that engine, where the store's tables chose it or bear on it ("a tabela pedido não
    // aceita transações"); empty otherwise.
    std::string motivo;
    // Views whose tables could not be known.
    std::vector<std::string> incertas;
  };
  const Resumo& UltimaCorrida() const noexcept { return ultima_; }

  store::Connection& UniConnection1;
  // The statement engine, with the window's statement objects and the run state.
  MotorComandos comandos;

 private:
  // One run under the store lock; false when it was skipped because the store was busy.
  bool Corrida(SeOcupada seOcupada, Origem origem);
  // Runs the engine, the one named or, with none, the one the store's tables call for; the store
  // lock is held. registro hears of the engine and why.
  Resumo Executa(std::optional<Motor> nomeado, Diario::Corrida& registro);
  Resumo Executa(Motor motor);
  void AguardaLoja(TravaLoja& trava);

  // Counts the items a run changes and tells the diary of each; keeps the store's item count.
  class Contagem : public Alteracoes {
   public:
    void Alterado(const std::string& id, const std::string& antes,
                  const std::string& depois) override;
    void Lidos(std::int64_t quantos) override;
    Diario* diario = nullptr;
    std::int64_t alterados = 0;
    std::int64_t itens = 0;  // the store's items, once read
  };

  RunView& view_;
  bool running_ = false;
  bool aguardando_ = false;
  bool pending_ = false;
  bool pendingAguarda_ = false;
  Origem pendingOrigem_ = Origem::Botao;
  Contagem contagem_;
  Resumo ultima_;
};

}  // namespace tavrino::recalc
