/*
 * Turns decimal commas into points and reads the engine's name from the connection's option group.
 */
#include "recalc/comum.h"

#include <algorithm>

#include "store/option_files.h"

namespace tavrino::recalc {

std::string TrocaVirgula(const std::string& text) {
  std::string result = text;
  std::replace(result.begin(), result.end(), ',', '.');
  return result;
}

// The match is exact, so "SET" or an empty name raises the error.
Motor MotorPeloNome(const std::string& nome) {
  if (nome == "statements") return Motor::Comandos;
  if (nome == "set") return Motor::Conjunto;
  throw store::StoreError("Motor de recálculo desconhecido \"" + nome +
                          "\": use statements ou set");
}

// Only a missing key gives nullopt; a key that is present must hold a known name.
std::optional<Motor> MotorConfigurado(const store::ConnectionOptions& options) {
  const auto nome = store::OptionGroup::Read(options).Get("engine");
  if (!nome) return std::nullopt;
  return MotorPeloNome(*nome);
}

}  // namespace tavrino::recalc
