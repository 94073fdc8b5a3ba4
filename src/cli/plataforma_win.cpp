#include <windows.h>

#include <cstdlib>

#include "cli/plataforma.h"

namespace tavrino::cli {

const char kArquivosDeOpcoes[] =
    "dos arquivos my.ini e my.cnf da pasta do Windows, de C:\\, da pasta do programa e de\n"
    "%MARIADB_HOME% (ou, sem ela, de %MYSQL_HOME%), e por fim de %APPDATA%\\Tavrino\\my.ini.\n"
    "O histórico fica em %LOCALAPPDATA%\\Tavrino\\historico.sqlite; history=ARQUIVO o muda,\n"
    "history=off o desliga, history-days=N guarda N dias (padrão 400).\n";

namespace {

UINT consoleCodePage = 0;

void RestoreCodePage() {
  ::SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

// The console shows the program's UTF-8 while it runs and gets its own code page back at the
// end, for the programs that run in it later. Output redirected to a file or a pipe is UTF-8 as
// it is.
bool PreparaConsole() {
  DWORD mode = 0;
  const bool terminal = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  if (consoleCodePage == 0 && (consoleCodePage = ::GetConsoleOutputCP()) != 0 &&
      consoleCodePage != CP_UTF8) {
    ::SetConsoleOutputCP(CP_UTF8);
    std::atexit(RestoreCodePage);
  }
  return terminal;
}

}  // namespace tavrino::cli
