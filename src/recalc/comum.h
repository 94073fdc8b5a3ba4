#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "store/connection.h"
#include "store/store_error.h"

// The words every part of a run shares: how it talks to the window, the engines' names, what a
// start request does when the store is busy. The run, the engines and the store lock all build on
// this; it includes none of them.

namespace tavrino::recalc {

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

// How the stocks are computed, from the option group's "engine": "statements", item by item, an
// item per transaction; "set", the whole store at once, written a batch of items at a time.
// Without one, the run picks by the store's tables (see Recalculo).
enum class Motor { Comandos, Conjunto };
// The engine the connection's option group names, if it names one; an unknown value raises
// StoreError.
std::optional<Motor> MotorConfigurado(const store::ConnectionOptions& options);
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

// What started a run.
enum class Origem {
  Botao,           // the window's "Recalcular"
  HoraCheia,       // the window's clock at a full hour
  Menu,            // the tray menu's "Recalcular agora"
  LinhaDeComando,  // --recalculate
  Timer            // --recalculate as a systemd service (the hourly timer)
};

// Told of each item whose stock a run changed, once the change is committed (on tables without
// transactions, once written): its id and its stock before and after, as the stock column holds
// them (the server's text of the value; a NULL as the empty text).
//
// Also told, once the run has read the store's item list (or swept the store), how many grid items
// it holds: a run cut short afterwards is kept with that count.
class Alteracoes {
 public:
  virtual ~Alteracoes() = default;
  virtual void Alterado(const std::string& id, const std::string& antes,
                        const std::string& depois) = 0;
  virtual void Lidos(std::int64_t /*itens*/) {}
};

// How a run ended.
enum class Desfecho {
  Concluida,    // every item done
  Erro,         // an error ended it; the message says which
  LojaOcupada,  // another program was recalculating the store: it skipped its turn, or waited
                // past its limit
  Interrompida  // the program was asked to end during it
};

// What a run tells whoever keeps its record (the history): Comeca before it takes the store
// lock, each item it changed (Alteracoes), and Termina on every way out. None of them may throw:
// a record that cannot be kept never stops a run.
class Diario : public Alteracoes {
 public:
  struct Corrida {
    std::chrono::system_clock::time_point inicio{};
    std::chrono::system_clock::time_point fim{};
    Origem origem = Origem::Botao;
    Motor motor = Motor::Comandos;
    // Why that engine, where the store's tables chose it or bear on it ("a tabela pedido não
    // aceita transações"); empty otherwise.
    std::string motivo;
    // The store, as the connection's settings name it; never the password.
    std::string servidor;
    unsigned porta = 0;
    std::string banco;
    std::int64_t itens = 0;      // grid items the run read (its item list); 0: not read
    std::int64_t alterados = 0;  // items whose stock it changed (so far, for a run cut short)
    Desfecho desfecho = Desfecho::Concluida;
    std::string mensagem;  // the error's message
  };
  virtual void Comeca(const Corrida& corrida) noexcept = 0;
  virtual void Termina(const Corrida& corrida) noexcept = 0;
};

// Another program held the store lock for longer than the run would wait.
class LojaOcupada : public store::StoreError {
 public:
  using store::StoreError::StoreError;
};

}  // namespace tavrino::recalc
