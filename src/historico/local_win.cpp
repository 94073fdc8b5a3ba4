/*
 * Places the history file under the user's local application data, makes its folder and converts
 * times to the local zone, with a failure to make the folder raised as ErroDoHistorico.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "historico/banco.h"
#include "historico/local.h"
#include "store/system_error.h"

namespace tavrino::historico {

std::string ArquivoPadrao() {
  const char* local = std::getenv("LOCALAPPDATA");
  return local != nullptr && *local != '\0' ? std::string(local) + "\\Tavrino\\historico.sqlite"
                                            : std::string();
}

// The user's profile (%LOCALAPPDATA%) is the user's alone; the file gets its folder's rights.
void PreparaArquivo(const std::string& arquivo) {
  std::error_code erro;
  const std::filesystem::path pasta = std::filesystem::path(arquivo).parent_path();
  // A bare file name has no folder part, so erro stays clear and nothing is raised; folders
  // already there are no error either.
  if (!pasta.empty()) std::filesystem::create_directories(pasta, erro);
  if (erro) {
    throw ErroDoHistorico(
        store::FileProblem("O histórico " + arquivo + " não pode ser criado", erro));
  }
}

std::tm HoraLocal(std::int64_t segundos) {
  const auto instante = static_cast<std::time_t>(segundos);
  std::tm local{};
  ::localtime_s(&local, &instante);
  return local;
}

}  // namespace tavrino::historico
