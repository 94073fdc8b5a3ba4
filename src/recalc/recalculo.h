#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "store/connection.h"
#include "store/query.h"
#include "store/store_error.h"

namespace tavrino::recalc {

class TravaLoja;

// Returns a copy of text with every comma replaced by a point.
std::string TrocaVirgula(const std::string& text);

// What a run needs from the window: the progress gauge and one servicing of pending events per
// item. ProcessMessages and Wait may throw to end the run (for instance when the program is asked
// to end).
class RunView {
 public:
  virtual ~RunView() = default;
  virtual void SetGaugeMinValue(int value) = 0;
  virtual void SetGaugeMaxValue(int value) = 0;
  virtual void SetGaugeProgress(int value) = 0;
  virtual void SetGaugeVisible(bool visible) = 0;
  virtual void ProcessMessages() = 0;
  // Another program is recalculating this store: the run waits for it (true) until it has the
  // store to itself (false).
  virtual void SetWaitingForStore(bool waiting) = 0;
  // Services events for about this long while the run waits.
  virtual void Wait(std::chrono::milliseconds time) = 0;
};

// How the stocks are computed, from the option group's "engine": "statements" (the default), item
// by item, an item per transaction; "set", the whole store at once, written a batch of items at a
// time.
enum class Motor { Comandos, Conjunto };
// The engine the connection's option group names; an unknown value raises StoreError.
Motor MotorConfigurado(const store::ConnectionOptions& options);
Motor MotorPeloNome(const std::string& nome);

// How the set engine reads the store: where the store's columns allow, all of it in one sweep
// (Varredura), which costs the same per item at any size; otherwise, and when asked, a batch of
// items at a time through the indexes.
enum class LeituraConjunto { Varredura, PorLote };

// What a start request does when another program is recalculating the store.
enum class SeOcupada {
  Pula,    // nothing: that run covers this request (the hourly trigger)
  Aguarda  // waits for it to end, then runs (the button, the command line)
};

// Another program held the store lock for longer than the run would wait.
class LojaOcupada : public store::StoreError {
 public:
  using store::StoreError::StoreError;
};

// The store components the window owns for the program's life, the run state, and the run.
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
  void Iniciar(SeOcupada seOcupada = SeOcupada::Aguarda);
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
  // The engine of every run from now on, in place of the option group's.
  std::optional<Motor> motorEscolhido;

  // What the last complete run did: the items it recomputed, and the rows whose stock it changed
  // (counted by the set engine only; -1 for the statement engine).
  struct Resumo {
    Motor motor = Motor::Comandos;
    std::int64_t itens = 0;
    std::int64_t alterados = -1;
    LeituraConjunto leitura = LeituraConjunto::PorLote;  // the set engine's
    std::uint64_t numero = 0;                            // complete runs so far, this one included
  };
  const Resumo& UltimaCorrida() const noexcept { return ultima_; }

  // One run over every grid item (the button's click body). Start runs through Iniciar, which
  // keeps two runs from interleaving.
  void btnIniciarClick();
  // Looks up the item's latest inventory and leaves it in the run state.
  void AchaInventario(const std::string& id);

  // Run state: the inventory baseline of the item being processed.
  std::string DataInventario;
  std::string HoraInventario;
  std::string QtDigitada;

  store::Connection& UniConnection1;
  store::Query UniQuery1;
  store::Query qryInvetario;
  store::Query qryEu;
  store::Query qryRotina;

 private:
  void RecalculaGrade(const std::string& id);
  void AplicaInventario(const std::string& id);
  // One run under the store lock; false when it was skipped because the store was busy.
  bool Corrida(SeOcupada seOcupada);
  void AguardaLoja(TravaLoja& trava);

  RunView& view_;
  bool running_ = false;
  bool aguardando_ = false;
  bool pending_ = false;
  bool pendingAguarda_ = false;
  Resumo ultima_;
  int itensDaCorrida_ = 0;
};

}  // namespace tavrino::recalc
