#include "cli/plataforma.h"

#include <unistd.h>

namespace tavrino::cli {

const char kArquivosDeOpcoes[] =
    "dos arquivos /etc/my.cnf, /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf e ~/.my.cnf.\n";

// A terminal takes the program's UTF-8 as it is.
bool PreparaConsole() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace tavrino::cli
