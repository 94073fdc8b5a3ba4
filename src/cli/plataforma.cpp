#include "cli/plataforma.h"

#include <unistd.h>

namespace tavrino::cli {

const char kArquivosDeOpcoes[] =
    "dos arquivos /etc/my.cnf, /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf e ~/.my.cnf.\n"
    "O histórico fica em ~/.local/share/tavrino/historico.sqlite (ou $XDG_DATA_HOME/tavrino;\n"
    "no serviço do systemd, em /var/lib/tavrino); history=ARQUIVO o muda, history=off o\n"
    "desliga, history-days=N guarda N dias (padrão 400).\n";

// A terminal takes the program's UTF-8 as it is.
bool PreparaConsole() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace tavrino::cli
