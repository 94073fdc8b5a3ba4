#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrino::historico {

// An error of the history's file, its message in Portuguese.
class ErroDoHistorico : public std::exception {
 public:
  explicit ErroDoHistorico(std::string mensagem) : mensagem_(std::move(mensagem)) {}
  const char* what() const noexcept override { return mensagem_.c_str(); }

 private:
  std::string mensagem_;
};

class Banco;

// A prepared statement of the history's file; its values bound by position from 1, its rows read
// by column from 0.
class Comando {
 public:
  Comando(Banco& banco, std::string_view texto);
  ~Comando();
  Comando(const Comando&) = delete;
  Comando& operator=(const Comando&) = delete;

  Comando& Liga(int posicao, std::int64_t valor);
  // Text kept by the caller until the statement has run.
  Comando& Liga(int posicao, std::string_view texto);

  // Runs it to its next row: false once there is none. Raises ErroDoHistorico.
  bool Passo();
  // Runs it whole (a statement without rows) and makes it ready to run again.
  void Executa();
  void Reinicia();

  std::int64_t Inteiro(int coluna) const;
  std::string Texto(int coluna) const;
  double Real(int coluna) const;
  bool Nulo(int coluna) const;

 private:
  Banco& banco_;
  sqlite3_stmt* comando_ = nullptr;
};

// The history's SQLite file. A statement that finds another program (the window, a timer)
// writing it waits for it a few seconds.
class Banco {
 public:
  // cria: made when missing; otherwise it must exist. Raises ErroDoHistorico.
  Banco(const std::string& arquivo, bool cria);
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  // Statements without values or rows.
  void Executa(const char* texto);
  // Puts the file in WAL mode, waiting for another program that is doing the same.
  void PoeEmWal();
  // The error of the last call as ErroDoHistorico: the file "cannot be" oQue ("aberto", "usado").
  [[noreturn]] void Falha(const char* oQue);
  // The key of the row the last INSERT made.
  std::int64_t UltimoId() const;
  const std::string& Arquivo() const { return arquivo_; }
  sqlite3* Handle() const { return banco_; }

 private:
  std::string arquivo_;
  sqlite3* banco_ = nullptr;
};

// A transaction that takes the file's write lock at once, rolled back unless confirmed.
class Transacao {
 public:
  explicit Transacao(Banco& banco);
  ~Transacao();
  void Confirma();

 private:
  Banco& banco_;
  bool aberta_ = true;
};

}  // namespace tavrino::historico
