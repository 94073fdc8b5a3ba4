/*
 * Keeps two programs from recalculating one store at once, through a named lock held by the
 * server. Tenta records the session that took the lock in sessao_, and Libera and the destructor
 * use that record to decide what is left to release. AguardaLoja polls a TravaLoja at intervals
 * until the lock is taken or seen free, or the limit runs out.
 */
#include "recalc/trava_loja.h"

#include <cstdint>
#include <cstdio>

#include "store/query.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

constexpr std::size_t kMaxNome = 64;  // the server's limit for a lock name

// The single value of a one-row query, as text; empty for NULL.
std::string Valor(store::Connection& connection, std::string text) {
  store::Query query(connection);
  query.SQL().Add(std::move(text));
  query.Open();
  return query.Eof() ? std::string() : query.FieldByNumber(0).AsString();
}

}  // namespace

TravaLoja::TravaLoja(store::Connection& connection) : connection_(connection) {}

TravaLoja::~TravaLoja() {
  // After a reconnection the session number differs, and the lock went with the old session, so
  // nothing is sent.
  if (sessao_ == 0 || connection_.ThreadId() != sessao_) return;
  try {
    Libera();
  } catch (const store::StoreError&) {
  }
}

std::string TravaLoja::Nome(const std::string& database) {
  const std::string nome = "tavrino." + database;
  if (nome.size() <= kMaxNome) return nome;
  // FNV-1a of the whole name keeps two long names that share their beginning apart.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : nome) hash = (hash ^ c) * 1099511628211ull;
  char sufixo[18];
  std::snprintf(sufixo, sizeof sufixo, ".%016llx", static_cast<unsigned long long>(hash));
  // 47 characters of the name, a dot and 16 hexadecimal digits make exactly 64.
  return nome.substr(0, kMaxNome - 17) + sufixo;
}

const std::string& TravaLoja::Literal() {
  if (literal_.empty()) literal_ = connection_.Quote(Nome(connection_.Database()));
  return literal_;
}

bool TravaLoja::Tenta() {
  const std::string resposta = Valor(connection_, "SELECT GET_LOCK(" + Literal() + ", 0)");
  if (resposta == "1") {
    sessao_ = connection_.ThreadId();
    return true;
  }
  if (resposta == "0") return false;
  // GET_LOCK answers NULL on an error, which Valor turns into empty text, so it is not mistaken
  // for a busy store.
  throw store::StoreError("A trava da loja " + literal_ + " não pôde ser obtida");
}

bool TravaLoja::Livre() {
  return Valor(connection_, "SELECT IS_FREE_LOCK(" + Literal() + ")") == "1";
}

void TravaLoja::Libera() {
  // Cleared before the query, so that a failed release is not repeated by the destructor.
  sessao_ = 0;
  Valor(connection_, "SELECT RELEASE_LOCK(" + Literal() + ")");
}

void AguardaLoja(TravaLoja& trava, RunView& view, std::optional<std::chrono::milliseconds> limite,
                 std::chrono::milliseconds intervalo, bool tomar) {
  // Not to wait at all is to give up at once, without a word of waiting.
  if (limite && limite->count() <= 0) {
    throw LojaOcupada("Outro programa está recalculando esta loja");
  }
  const auto inicio = std::chrono::steady_clock::now();
  struct Aviso {
    RunView& view;
    explicit Aviso(RunView& v) : view(v) { view.SetWaitingForStore(true); }
    ~Aviso() { view.SetWaitingForStore(false); }
  } aviso(view);
  // It waits before the first try. With a limit of 1200 ms and full waits of 500 ms, it tries at
  // 500, 1000 and 1500 ms, then raises LojaOcupada.
  do {
    if (limite && std::chrono::steady_clock::now() - inicio >= *limite) {
      throw LojaOcupada(
          "Outro programa está recalculando esta loja há mais de " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*limite).count()) + " s");
    }
    view.Wait(intervalo);
  } while (tomar ? !trava.Tenta() : !trava.Livre());
}

}  // namespace tavrino::recalc
