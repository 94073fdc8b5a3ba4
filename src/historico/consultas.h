#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::historico {

class Banco;

// A run as the history keeps it. Times in milliseconds since 1970-01-01 UTC.
struct CorridaLida {
  std::int64_t id = 0;
  std::int64_t inicio = 0;
  std::optional<std::int64_t> fim;  // none: unfinished (in progress, or its program was killed)
  std::string origem;
  std::string motor;
  std::string servidor;
  std::int64_t porta = 0;
  std::string banco;
  std::int64_t itens = 0;
  std::int64_t alterados = 0;
  std::string desfecho;  // "concluída", "erro", "loja ocupada", "interrompida"; empty: unfinished
  std::string mensagem;

  // How it ended, as the window and the command line say it: "concluída", "erro: ...",
  // "não concluída".
  std::string Resultado() const;
  // It did not do every item: an error, an end request, or it never finished.
  bool Falhou() const;
};

// An item a run changed, with its run's number and beginning.
struct AlteracaoLida {
  std::int64_t corrida = 0;
  std::int64_t inicio = 0;
  std::string item;
  std::string antes;  // empty: NULL
  std::string depois;
};

// An item corrected in many runs.
struct ItemQueMuda {
  std::string item;
  std::int64_t corridas = 0;
  std::string soma;  // of its differences
};

// The history read: a file that is not there is an empty history. Raises ErroDoHistorico.
class Leitura {
 public:
  explicit Leitura(const std::string& arquivo);
  ~Leitura();
  Leitura(const Leitura&) = delete;
  Leitura& operator=(const Leitura&) = delete;

  static constexpr std::int64_t kSempre = std::numeric_limits<std::int64_t>::min();

  // The runs that began at or after desde, newest first.
  std::vector<CorridaLida> Corridas(std::int64_t desde = kSempre);
  std::optional<CorridaLida> Corrida(std::int64_t id);
  // A run's items, in the order the run wrote them.
  std::vector<AlteracaoLida> Alteracoes(std::int64_t corrida);
  // An item's changes in the runs that began at or after desde, oldest first.
  std::vector<AlteracaoLida> DoItem(std::string_view item, std::int64_t desde = kSempre);
  // Every change of the runs that began in [de, ate), oldest first.
  std::vector<AlteracaoLida> DoPeriodo(std::int64_t de, std::int64_t ate);
  // The items changed by the most runs that began at or after desde, most first (then by the
  // size of their sum, then by id, shorter first), at most quantos.
  std::vector<ItemQueMuda> MaisMudam(std::int64_t desde, std::size_t quantos);

 private:
  std::vector<AlteracaoLida> Le(const std::string& texto, const std::vector<std::int64_t>& valores,
                                std::string_view item = {});

  std::unique_ptr<Banco> banco_;
};

// A time of the history as local "aaaa-mm-dd hh:mm:ss" (the command line's), and as local
// "dd/mm/aaaa" and "hh:mm:ss" (a spreadsheet's).
std::string DataHora(std::int64_t ms);
std::string Data(std::int64_t ms);
std::string Hora(std::int64_t ms);
// The local midnight that begins the day "aaaa-mm-dd" or "dd/mm/aaaa", as the history keeps
// times; none for anything else.
std::optional<std::int64_t> InicioDoDia(std::string_view data);
// The local midnight that begins the day of ms, plus dias days.
std::int64_t InicioDoDia(std::int64_t ms, int dias = 0);

}  // namespace tavrino::historico
