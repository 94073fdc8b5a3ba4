#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "recalc/comum.h"
#include "store/connection.h"

namespace tavrino::historico {

class Banco;

// Where the history is kept and for how long: the option group's keys "history" (a file, or
// "off") and "history-days" (runs older than so many days are removed; 400 unless given).
struct Lugar {
  std::string arquivo;  // empty: no history
  int dias = 400;
};
constexpr int kDiasPadrao = 400;
// Reads the keys from the option files the connection reads; the default file when the group
// names none. A bad value raises store::StoreError naming the key.
Lugar LugarConfigurado(const store::ConnectionOptions& options);

// The words a run's record keeps in the file for what started it, its engine and how it ended.
const char* NomeDaOrigem(recalc::Origem origem);
const char* NomeDoMotor(recalc::Motor motor);
const char* NomeDoDesfecho(recalc::Desfecho desfecho);

// The history of runs and of the items each changed, kept in an SQLite file. A run's record is
// made when it begins, marked unfinished; its items and its end are written in one transaction
// when it ends, so a program killed in the middle of a run leaves its run marked unfinished and
// never half written. Several programs on one computer (the window, a timer) write the same file.
//
// A file that cannot be opened or written never stops a run: the run goes on, what could not be
// written is lost, and the first problem is told to avisa, once.
class Historico : public recalc::Diario {
 public:
  using Aviso = std::function<void(const std::string&)>;

  // Opens the file (made when missing, private to the user) and removes the runs that began more
  // than lugar.dias days before agora. No file: the history keeps nothing.
  explicit Historico(
      const Lugar& lugar, Aviso avisa = {},
      std::chrono::system_clock::time_point agora = std::chrono::system_clock::now());
  ~Historico() override;

  void Comeca(const Corrida& corrida) noexcept override;
  void Alterado(const std::string& id, const std::string& antes,
                const std::string& depois) override;
  void Termina(const Corrida& corrida) noexcept override;

  // The file, empty when there is none.
  const std::string& Arquivo() const { return arquivo_; }
  // The first problem met, empty while there was none.
  const std::string& Problema() const { return problema_; }
  // The number of the last run whose end was written; 0: none.
  std::int64_t UltimaGravada() const { return ultimaGravada_; }

 private:
  // Opens the file when it is not open yet; false when it cannot be.
  bool Abre();
  void Falhou(const std::string& mensagem) noexcept;

  std::string arquivo_;
  int dias_;
  Aviso avisa_;
  std::unique_ptr<Banco> banco_;
  std::string problema_;
  std::int64_t corrida_ = 0;  // the record of the run in progress; 0: none written
  std::int64_t ultimaGravada_ = 0;
  // The run's changed items: a line each, id, before and after separated by tabs.
  std::string alterados_;
};

// Milliseconds since 1970-01-01 UTC, as the file keeps times.
std::int64_t Milissegundos(std::chrono::system_clock::time_point instante);

}  // namespace tavrino::historico
