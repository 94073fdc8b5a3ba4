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

// A store as the runs record it: the server, its port and the database, as the option group
// names them.
struct Loja {
  std::string servidor;
  std::int64_t porta = 0;
  std::string banco;

  // "127.0.0.1:3306/lumiera".
  std::string Texto() const;
  friend bool operator==(const Loja&, const Loja&) = default;
  friend auto operator<=>(const Loja&, const Loja&) = default;
};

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

  Loja DaLoja() const { return {servidor, porta, banco}; }
  // The store's items it read: none where it is not known (a run that stopped before its item
  // list, or was killed; a record of an earlier version that kept 0 for a run cut short).
  std::optional<std::int64_t> Itens() const;
  // The items whose stock it changed: none for an unfinished run, whose items were not kept.
  std::optional<std::int64_t> Alterados() const;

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
  Loja loja;  // the run's
};

// An item corrected in many runs.
struct ItemQueMuda {
  std::string item;
  std::int64_t corridas = 0;
  std::string soma;  // of its differences
  Loja loja;
};

// The stores a reading answers for: one, or none for every store of the file. Several stores
// may share a file (the system timers' state folder, history= naming one file in two groups);
// an item id is an item of one store.
using Escopo = std::optional<Loja>;

// The history read, the runs of one store or of all: a file that is not there is an empty
// history. Raises ErroDoHistorico.
class Leitura {
 public:
  explicit Leitura(const std::string& arquivo, Escopo loja = std::nullopt);
  ~Leitura();
  Leitura(const Leitura&) = delete;
  Leitura& operator=(const Leitura&) = delete;

  static constexpr std::int64_t kSempre = std::numeric_limits<std::int64_t>::min();

  // The stores the file holds runs of, the one with the latest run first (whatever the scope).
  std::vector<Loja> Lojas();
  // The runs that began at or after desde, newest first.
  std::vector<CorridaLida> Corridas(std::int64_t desde = kSempre);
  // A run, of any store: its store tells whether it is of the scope's.
  std::optional<CorridaLida> Corrida(std::int64_t id);
  // A run's items, in the order the run wrote them.
  std::vector<AlteracaoLida> Alteracoes(std::int64_t corrida);
  // An item's changes in the runs that began at or after desde, oldest first.
  std::vector<AlteracaoLida> DoItem(std::string_view item, std::int64_t desde = kSempre);
  // Every change of the runs that began in [de, ate), oldest first.
  std::vector<AlteracaoLida> DoPeriodo(std::int64_t de, std::int64_t ate);
  // The items changed by the most runs that began at or after desde, most first (then by the
  // size of their sum, then by id, shorter first), at most quantos. An item of each store on its
  // own: the same id in two stores is two items.
  std::vector<ItemQueMuda> MaisMudam(std::int64_t desde, std::size_t quantos);

 private:
  std::vector<AlteracaoLida> Le(const std::string& condicao,
                                const std::vector<std::int64_t>& valores, const Escopo& loja,
                                std::string_view item = {}, const std::string& ordem = {});

  std::unique_ptr<Banco> banco_;
  Escopo loja_;
};

// One item's changes in one store, oldest first, from desde on: each run of that store that
// changed it, with the stock before and after.
std::vector<AlteracaoLida> MudancasDoItem(const std::string& arquivo, const Loja& loja,
                                          std::string_view item,
                                          std::int64_t desde = Leitura::kSempre);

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
