#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "recalc/recalculo.h"
#include "store/connection.h"

namespace tavrino::cli {

// What the command line asks for.
enum class Acao {
  Janela,     // no action: the desktop program, with the settings given
  Confere,    // --check
  Recalcula,  // --recalculate
  Historico,  // --history
  Explica,    // --explain
  Ajuda,      // --help
  Versao      // --version
};

struct Pedido {
  Acao acao = Acao::Janela;
  store::ConnectionOptions conexao;
  std::optional<recalc::Motor> motor;  // --engine
  std::chrono::seconds espera{600};    // --wait
  // --history: one item's changes (--item), from a day on (--since, the local midnight that
  // begins it, as the history keeps times), one run's items (--run).
  std::optional<std::string> item;
  std::optional<std::int64_t> desde;
  std::optional<std::int64_t> corrida;
  // --history --all-stores: the runs of every store the file holds, not only the group's.
  bool todasAsLojas = false;
  // --explain: one item's ledger (--item), with the movements that do not count (--all), or one
  // product's grid (--product).
  std::optional<std::string> produto;
  bool todas = false;
};

// An argument the program does not take; the message says which and why.
class ErroDeUso : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit statuses of the actions.
constexpr int kSucesso = 0;
constexpr int kEstoquesDiferentes = 1;  // --check found stocks that differ; --explain a stock
constexpr int kErro = 2;
constexpr int kLojaOcupada = 3;  // another program held the store longer than --wait
// --recalculate stopped by an end request: 128 + the signal's number (PedidosDeFim).

// Reads the arguments after the program's name. TAVRINO_DEFAULTS_FILE names the option file
// when --defaults-file does not. Raises ErroDeUso.
Pedido LeArgumentos(const std::vector<std::string>& argumentos);

// Runs an action other than Janela and returns its exit status. out takes the action's result,
// err its progress and messages; terminal: err is a terminal (a progress bar in place of lines).
int Executa(const Pedido& pedido, std::ostream& out, std::ostream& err, bool terminal);

// main's first step, before anything of the desktop exists: runs what the command line asks
// and returns its exit status, or nothing when the desktop program is to start with the
// connection settings left in conexao.
std::optional<int> Principal(int argc, char** argv, store::ConnectionOptions& conexao);

}  // namespace tavrino::cli
