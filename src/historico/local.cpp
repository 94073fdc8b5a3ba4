/*
 * Picks the default path of the history file from the environment and makes the file and its
 * folders before Historico::Abre opens the database, so that a new file has its mode from the
 * start.
 */
#include "historico/local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "historico/banco.h"
#include "store/system_error.h"

namespace tavrino::historico {

namespace {

std::string Variavel(const char* nome) {
  const char* valor = std::getenv(nome);
  return valor != nullptr ? std::string(valor) : std::string();
}

[[noreturn]] void Falha(const std::string& caminho) {
  throw ErroDoHistorico(store::FileProblem("O histórico " + caminho + " não pode ser criado"));
}

}  // namespace

std::string ArquivoPadrao() {
  // systemd's StateDirectory=: a list of folders separated by ':', the unit's own first.
  if (const std::string estado = Variavel("STATE_DIRECTORY"); !estado.empty()) {
    // Without a ':' find gives npos and substr keeps the whole text; "/a:/b" gives
    // "/a/historico.sqlite".
    return estado.substr(0, estado.find(':')) + "/historico.sqlite";
  }
  // A relative path is passed over, and HOME decides instead.
  if (const std::string dados = Variavel("XDG_DATA_HOME"); !dados.empty() && dados[0] == '/') {
    return dados + "/tavrino/historico.sqlite";
  }
  if (const std::string casa = Variavel("HOME"); !casa.empty()) {
    return casa + "/.local/share/tavrino/historico.sqlite";
  }
  return {};
}

void PreparaArquivo(const std::string& arquivo) {
  // Starting at 1 skips the root's slash: "/a/b/c.sqlite" makes "/a", then "/a/b", parents first.
  for (std::size_t barra = arquivo.find('/', 1); barra != std::string::npos;
       barra = arquivo.find('/', barra + 1)) {
    const std::string pasta = arquivo.substr(0, barra);
    if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) Falha(arquivo);
  }
  // O_EXCL leaves an existing file as it is; EEXIST also covers another program making it first.
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    Falha(arquivo);
  }
}

std::tm HoraLocal(std::int64_t segundos) {
  const auto instante = static_cast<std::time_t>(segundos);
  std::tm local{};
  ::localtime_r(&instante, &local);
  return local;
}

}  // namespace tavrino::historico
