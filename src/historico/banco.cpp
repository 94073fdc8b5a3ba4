#include "historico/banco.h"

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <thread>

namespace tavrino::historico {

namespace {

// How long a statement waits for another program (the window, a timer) that is writing the same
// file: their writes take a fraction of a second.
constexpr int kEsperaMs = 5000;

}  // namespace

Comando::Comando(Banco& banco, std::string_view texto) : banco_(banco) {
  if (sqlite3_prepare_v2(banco.Handle(), texto.data(), static_cast<int>(texto.size()), &comando_,
                         nullptr) != SQLITE_OK) {
    banco_.Falha("usado");
  }
}

Comando::~Comando() {
  sqlite3_finalize(comando_);
}

Comando& Comando::Liga(int posicao, std::int64_t valor) {
  sqlite3_bind_int64(comando_, posicao, valor);
  return *this;
}

Comando& Comando::Liga(int posicao, std::string_view texto) {
  sqlite3_bind_text(comando_, posicao, texto.data(), static_cast<int>(texto.size()), SQLITE_STATIC);
  return *this;
}

bool Comando::Passo() {
  const int resultado = sqlite3_step(comando_);
  if (resultado == SQLITE_ROW) return true;
  if (resultado == SQLITE_DONE) return false;
  sqlite3_reset(comando_);
  banco_.Falha("usado");
}

void Comando::Executa() {
  while (Passo()) {
  }
  Reinicia();
}

void Comando::Reinicia() {
  sqlite3_reset(comando_);
}

std::int64_t Comando::Inteiro(int coluna) const {
  return sqlite3_column_int64(comando_, coluna);
}

std::string Comando::Texto(int coluna) const {
  const auto* texto = reinterpret_cast<const char*>(sqlite3_column_text(comando_, coluna));
  return texto == nullptr
             ? std::string()
             : std::string(texto, static_cast<std::size_t>(sqlite3_column_bytes(comando_, coluna)));
}

double Comando::Real(int coluna) const {
  return sqlite3_column_double(comando_, coluna);
}

bool Comando::Nulo(int coluna) const {
  return sqlite3_column_type(comando_, coluna) == SQLITE_NULL;
}

Banco::Banco(const std::string& arquivo, bool cria) : arquivo_(arquivo) {
  const int modo = SQLITE_OPEN_READWRITE | (cria ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(arquivo.c_str(), &banco_, modo | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    Falha("aberto");
  }
  sqlite3_busy_timeout(banco_, kEsperaMs);
  sqlite3_extended_result_codes(banco_, 1);
}

Banco::~Banco() {
  sqlite3_close_v2(banco_);
}

void Banco::Executa(const char* texto) {
  if (sqlite3_exec(banco_, texto, nullptr, nullptr, nullptr) != SQLITE_OK) Falha("usado");
}

// Turning a new file to WAL takes it whole for a moment. When two programs open a new file at
// once, SQLite answers one of them "busy" at once instead of waiting for the other (both waiting
// would be a deadlock): that one waits here and tries again, as long as a statement would wait.
void Banco::PoeEmWal() {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaMs);
  while (sqlite3_exec(banco_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if ((sqlite3_errcode(banco_) & 0xff) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= limite) {
      Falha("usado");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::int64_t Banco::UltimoId() const {
  return sqlite3_last_insert_rowid(banco_);
}

// What SQLite's error means for the user, and what to do; SQLite's own words follow in
// parentheses.
void Banco::Falha(const char* oQue) {
  const int codigo = banco_ != nullptr ? sqlite3_errcode(banco_) & 0xff : SQLITE_NOMEM;
  const char* motivo = banco_ != nullptr ? sqlite3_errmsg(banco_) : sqlite3_errstr(SQLITE_NOMEM);
  std::string fato;
  switch (codigo) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      fato =
          "o arquivo não é um histórico do Tavrino (é outro arquivo, ou está danificado). Mova-o "
          "para outro lugar, e o próximo recálculo começa um histórico novo, ou aponte history= "
          "para outro arquivo";
      break;
    case SQLITE_CANTOPEN:
      fato =
          "o arquivo não pôde ser aberto. Confira o caminho e as permissões do arquivo e da pasta";
      break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      fato =
          "este usuário não pode gravar nele. Confira as permissões do arquivo e da pasta, ou "
          "aponte history= para outro arquivo";
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      fato = "outro programa o manteve ocupado por mais de 5 s. A próxima corrida tenta de novo";
      break;
    case SQLITE_FULL:
      fato = "o disco está cheio. Libere espaço no disco";
      break;
    case SQLITE_IOERR:
      fato = "o disco falhou ao ler ou gravar. Confira o disco";
      break;
    case SQLITE_NOMEM:
      fato = "faltou memória";
      break;
    default:
      fato = "o SQLite recusou a operação";
      break;
  }
  throw ErroDoHistorico("O histórico " + arquivo_ + " não pode ser " + oQue + ": " + fato + " (" +
                        motivo + ")");
}

Transacao::Transacao(Banco& banco) : banco_(banco) {
  banco_.Executa("BEGIN IMMEDIATE");
}

Transacao::~Transacao() {
  if (aberta_) sqlite3_exec(banco_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transacao::Confirma() {
  banco_.Executa("COMMIT");
  aberta_ = false;
}

}  // namespace tavrino::historico
