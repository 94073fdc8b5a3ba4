/*
 * Reads the runs and their item changes back from the SQLite history, and converts between its
 * millisecond times and local dates. A Leitura opens the file once; its methods each prepare a
 * statement on it, bind the values and copy the rows out, so results outlive the reader. Without a
 * file banco_ stays null and the queries answer empty. The changes of a run are kept as lines of
 * one text, which Le alone splits: Alteracoes, DoItem, DoPeriodo and MaisMudam differ in the
 * condition, scope and order they hand it.
 */
#include "historico/consultas.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <utility>

#include "historico/banco.h"
#include "historico/decimal.h"
#include "historico/local.h"

namespace tavrino::historico {

namespace {

// LeCorrida reads these columns by their position, so both change together. The trailing space
// lets a WHERE follow directly.
const char kColunasDaCorrida[] =
    "SELECT id, inicio, fim, origem, motor, servidor, porta, banco, itens, alterados, desfecho, "
    "mensagem FROM corrida ";

CorridaLida LeCorrida(const Comando& linha) {
  CorridaLida corrida;
  corrida.id = linha.Inteiro(0);
  corrida.inicio = linha.Inteiro(1);
  // SQLite reads a NULL as the integer 0, which would pass for an end in 1970; the test keeps it
  // apart.
  if (!linha.Nulo(2)) corrida.fim = linha.Inteiro(2);
  corrida.origem = linha.Texto(3);
  corrida.motor = linha.Texto(4);
  corrida.servidor = linha.Texto(5);
  corrida.porta = linha.Inteiro(6);
  corrida.banco = linha.Texto(7);
  corrida.itens = linha.Inteiro(8);
  corrida.alterados = linha.Inteiro(9);
  corrida.desfecho = linha.Texto(10);
  corrida.mensagem = linha.Texto(11);
  return corrida;
}

// Plain division rounds towards zero: -1 ms would give second 0, while (-1 - 999) / 1000 gives -1,
// the second it belongs to.
std::tm Local(std::int64_t ms) {
  // Whole seconds, rounded down also before 1970.
  return HoraLocal(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

std::string Formata(const char* formato, int a, int b, int c) {
  char texto[32];
  std::snprintf(texto, sizeof texto, formato, a, b, c);
  return texto;
}

// Works on its own copy of dia. With tm_isdst at -1, mktime finds out itself whether summer time
// holds at that midnight; a flag carried over from another hour or day could shift the result by
// an hour. mktime also brings a day out of range into the right month.
std::int64_t Meianoite(std::tm dia) {
  dia.tm_hour = dia.tm_min = dia.tm_sec = 0;
  dia.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&dia)) * 1000;
}

}  // namespace

std::string Loja::Texto() const {
  return servidor + ":" + std::to_string(porta) + "/" + banco;
}

// A count of 0 is believed only from a concluded run: "concluída" with 0 gives 0, "erro" with 0
// gives none, "erro" with 12 gives 12.
std::optional<std::int64_t> CorridaLida::Itens() const {
  if (desfecho == "concluída" || itens > 0) return itens;
  return std::nullopt;
}

std::optional<std::int64_t> CorridaLida::Alterados() const {
  if (desfecho.empty()) return std::nullopt;
  return alterados;
}

std::string CorridaLida::Resultado() const {
  if (desfecho.empty()) return "não concluída";
  if (desfecho == "erro") return "erro: " + mensagem;
  return desfecho;
}

// An unfinished run has an empty desfecho, which differs from both words and so counts as failed.
bool CorridaLida::Falhou() const {
  return desfecho != "concluída" && desfecho != "loja ocupada";
}

namespace {

// The condition that keeps a scope's runs, bound after the other values.
std::string CondicaoDaLoja(const Escopo& loja) {
  // Begins with AND, so it must follow another condition. Its three placeholders stand in the
  // order in which LigaLoja binds them.
  return loja ? " AND corrida.servidor = ? AND corrida.porta = ? AND corrida.banco = ?" : "";
}

// posicao is the first placeholder after the query's own values. The texts are bound without a
// copy, so loja must live until the last row is read.
void LigaLoja(Comando& consulta, int posicao, const Escopo& loja) {
  if (!loja) return;
  consulta.Liga(posicao, loja->servidor)
      .Liga(posicao + 1, loja->porta)
      .Liga(posicao + 2, loja->banco);
}

}  // namespace

Leitura::Leitura(const std::string& arquivo, Escopo loja) : loja_(std::move(loja)) {
  std::error_code erro;
  // With an error code, exists answers false instead of throwing: a path that can't be examined
  // counts as an empty history. The false below keeps a reading from creating the file.
  if (!arquivo.empty() && std::filesystem::exists(arquivo, erro)) {
    banco_ = std::make_unique<Banco>(arquivo, false);
  }
}

// Defined here because destroying banco_ needs the whole Banco, which the header only declares.
Leitura::~Leitura() = default;

std::vector<Loja> Leitura::Lojas() {
  std::vector<Loja> lojas;
  if (!banco_) return lojas;
  // Grouping gives each store once; the names after MAX(inicio) settle the order of stores whose
  // latest runs began in the same millisecond.
  Comando consulta(*banco_,
                   "SELECT servidor, porta, banco FROM corrida GROUP BY servidor, porta, banco "
                   "ORDER BY MAX(inicio) DESC, servidor, porta, banco");
  while (consulta.Passo()) {
    lojas.push_back({consulta.Texto(0), consulta.Inteiro(1), consulta.Texto(2)});
  }
  return lojas;
}

std::vector<CorridaLida> Leitura::Corridas(std::int64_t desde) {
  std::vector<CorridaLida> corridas;
  if (!banco_) return corridas;
  // The id settles the order of runs that began in the same millisecond.
  Comando consulta(*banco_, std::string(kColunasDaCorrida) + "WHERE inicio >= ?" +
                                CondicaoDaLoja(loja_) + " ORDER BY inicio DESC, id DESC");
  consulta.Liga(1, desde);
  LigaLoja(consulta, 2, loja_);
  while (consulta.Passo()) corridas.push_back(LeCorrida(consulta));
  return corridas;
}

std::optional<CorridaLida> Leitura::Corrida(std::int64_t id) {
  if (!banco_) return std::nullopt;
  Comando consulta(*banco_, std::string(kColunasDaCorrida) + "WHERE id = ?");
  consulta.Liga(1, id);
  if (!consulta.Passo()) return std::nullopt;
  return LeCorrida(consulta);
}

// The changes of the runs the condition picks, of the scope's store, in the order given; of one
// item only where item is given (compared as a number where both are whole numbers: "05" is
// item 5).
std::vector<AlteracaoLida> Leitura::Le(const std::string& condicao,
                                       const std::vector<std::int64_t>& valores, const Escopo& loja,
                                       std::string_view item, const std::string& ordem) {
  std::vector<AlteracaoLida> alteracoes;
  if (!banco_) return alteracoes;
  // The join leaves out runs without a row in alteracoes. Both tables have a column itens, a count
  // in corrida and the text of changes in alteracoes, so the name needs its table. condicao must
  // hold one placeholder for each of valores.
  Comando consulta(*banco_,
                   "SELECT corrida.id, corrida.inicio, corrida.servidor, corrida.porta, "
                   "corrida.banco, alteracoes.itens FROM corrida "
                   "JOIN alteracoes ON alteracoes.corrida = corrida.id WHERE " +
                       condicao + CondicaoDaLoja(loja) + ordem);
  int posicao = 1;
  for (const std::int64_t valor : valores) consulta.Liga(posicao++, valor);
  LigaLoja(consulta, posicao, loja);
  // True only if the whole text is a number that fits: "5a" and a figure beyond 64 bits are
  // refused, and such an item is then compared as text.
  const auto numero = [](std::string_view texto, std::int64_t& valor) {
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return erro == std::errc() && fim == texto.data() + texto.size();
  };
  std::int64_t procurado = 0;
  const bool porNumero = !item.empty() && numero(item, procurado);
  const auto mesmo = [&](std::string_view id) {
    std::int64_t valor = 0;
    return porNumero ? numero(id, valor) && valor == procurado : id == item;
  };
  while (consulta.Passo()) {
    const std::int64_t corrida = consulta.Inteiro(0);
    const std::int64_t inicio = consulta.Inteiro(1);
    const Loja daCorrida{consulta.Texto(2), consulta.Inteiro(3), consulta.Texto(4)};
    // This copy owns the characters that resto, linha and id point into, so it must last for the
    // whole inner loop.
    const std::string itens = consulta.Texto(5);
    std::string_view resto = itens;
    while (!resto.empty()) {
      const std::size_t fim = resto.find('\n');
      const std::string_view linha = resto.substr(0, fim);
      // For "7\t10\t8\n" the break is at 6 and 7 characters go. A last line without a break takes
      // all that is left, which ends the loop.
      resto.remove_prefix(fim == std::string_view::npos ? resto.size() : fim + 1);
      const std::size_t a = linha.find('\t');
      // If there is no first tab, a + 1 would wrap to 0 and search from the start again, so b
      // takes the same npos and the line is skipped. In "7\t10\t8" the tabs are at 1 and 4, giving
      // "7", "10" and "8".
      const std::size_t b = a == std::string_view::npos ? a : linha.find('\t', a + 1);
      if (b == std::string_view::npos) continue;
      const std::string_view id = linha.substr(0, a);
      if (!item.empty() && !mesmo(id)) continue;
      alteracoes.push_back({corrida, inicio, std::string(id),
                            std::string(linha.substr(a + 1, b - a - 1)),
                            std::string(linha.substr(b + 1)), daCorrida});
    }
  }
  return alteracoes;
}

std::vector<AlteracaoLida> Leitura::Alteracoes(std::int64_t corrida) {
  // Whatever the scope: the run is chosen by its number.
  return Le("corrida.id = ?", {corrida}, std::nullopt);
}

std::vector<AlteracaoLida> Leitura::DoItem(std::string_view item, std::int64_t desde) {
  return Le("corrida.inicio >= ?", {desde}, loja_, item, " ORDER BY corrida.inicio, corrida.id");
}

// Since ate is left out, periods that follow one another share no run.
std::vector<AlteracaoLida> Leitura::DoPeriodo(std::int64_t de, std::int64_t ate) {
  return Le("corrida.inicio >= ? AND corrida.inicio < ?", {de, ate}, loja_, {},
            " ORDER BY corrida.inicio, corrida.id");
}

std::vector<ItemQueMuda> Leitura::MaisMudam(std::int64_t desde, std::size_t quantos) {
  struct Conta {
    std::int64_t corridas = 0;
    std::int64_t ultima = 0;
    Soma soma;
  };
  // An item of each store on its own.
  std::map<std::pair<Loja, std::string>, Conta> porItem;
  for (const AlteracaoLida& alteracao : Le("corrida.inicio >= ?", {desde}, loja_)) {
    Conta& conta = porItem[{alteracao.loja, alteracao.item}];
    // An item on two rows of one run (a store table without a key) counts that run once.
    if (conta.ultima != alteracao.corrida) ++conta.corridas;
    // Remembering the last run is enough, as the lines of one text come out of Le one after
    // another.
    conta.ultima = alteracao.corrida;
    conta.soma.Adiciona(alteracao.antes, alteracao.depois);
  }
  std::vector<std::pair<std::pair<Loja, std::string>, Conta>> itens(porItem.begin(), porItem.end());
  // Sums rank by size whatever their sign: -12 comes before 5. The approximate value serves only
  // for this order.
  const auto tamanho = [](const Conta& conta) {
    const double real = conta.soma.Real();
    return real < 0 ? -real : real;
  };
  const auto primeiro = [&](const auto& a, const auto& b) {
    if (a.second.corridas != b.second.corridas) return a.second.corridas > b.second.corridas;
    if (tamanho(a.second) != tamanho(b.second)) return tamanho(a.second) > tamanho(b.second);
    // Ids in their order as numbers: 9 before 10.
    const std::string& x = a.first.second;
    const std::string& y = b.first.second;
    if (x.size() != y.size()) return x.size() < y.size();
    if (x != y) return x < y;
    // Each pair of store and item is there once, so this last comparison leaves no ties and the
    // order is the same each time.
    return a.first.first < b.first.first;
  };
  // Keeps the end of the sorted part inside the vector when there are fewer items than quantos.
  const std::size_t n = std::min(quantos, itens.size());
  std::partial_sort(itens.begin(), itens.begin() + static_cast<std::ptrdiff_t>(n), itens.end(),
                    primeiro);
  std::vector<ItemQueMuda> resultado;
  for (std::size_t i = 0; i < n; ++i) {
    resultado.push_back({itens[i].first.second, itens[i].second.corridas,
                         itens[i].second.soma.Texto(), itens[i].first.first});
  }
  return resultado;
}

std::vector<AlteracaoLida> MudancasDoItem(const std::string& arquivo, const Loja& loja,
                                          std::string_view item, std::int64_t desde) {
  return Leitura(arquivo, loja).DoItem(item, desde);
}

std::string DataHora(std::int64_t ms) {
  const std::tm local = Local(ms);
  return Formata("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + " " +
         Hora(ms);
}

std::string Data(std::int64_t ms) {
  const std::tm local = Local(ms);
  return Formata("%02d/%02d/%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

std::string Hora(std::int64_t ms) {
  const std::tm local = Local(ms);
  return Formata("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<std::int64_t> InicioDoDia(std::string_view data) {
  int ano = 0, mes = 0, dia = 0;
  // from_chars takes a minus sign, so the digits are checked too: "2024--1-05" would otherwise
  // have month -1.
  const auto numero = [](std::string_view texto, int& valor) {
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return erro == std::errc() && fim == texto.data() + texto.size() &&
           texto.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The length is tested first, which keeps the indexes and substrings in range.
  const bool iso = data.size() == 10 && data[4] == '-' && data[7] == '-' &&
                   numero(data.substr(0, 4), ano) && numero(data.substr(5, 2), mes) &&
                   numero(data.substr(8, 2), dia);
  const bool brasil = data.size() == 10 && data[2] == '/' && data[5] == '/' &&
                      numero(data.substr(0, 2), dia) && numero(data.substr(3, 2), mes) &&
                      numero(data.substr(6, 4), ano);
  if (!iso && !brasil) return std::nullopt;
  std::tm local{};
  local.tm_year = ano - 1900;
  local.tm_mon = mes - 1;
  local.tm_mday = dia;
  const std::int64_t ms = Meianoite(local);
  // A day that does not exist (31/02) is no date.
  const std::tm lido = Local(ms);
  // mktime turns 31/02/2024 into 2 March; reading the result back shows the difference.
  if (lido.tm_year != ano - 1900 || lido.tm_mon != mes - 1 || lido.tm_mday != dia) {
    return std::nullopt;
  }
  return ms;
}

// Moves by calendar days, not by 24 hours, so it still lands on midnight across a clock change.
// Day 31 plus 1 becomes 32, which mktime carries into the next month.
std::int64_t InicioDoDia(std::int64_t ms, int dias) {
  std::tm local = Local(ms);
  local.tm_mday += dias;
  return Meianoite(local);
}

}  // namespace tavrino::historico
