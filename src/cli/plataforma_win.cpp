#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "cli/plataforma.h"

namespace tavrino::cli {

const char kArquivosDeOpcoes[] =
    "dos arquivos my.ini e my.cnf da pasta do Windows, de C:\\, da pasta do programa e de "
    "%MARIADB_HOME% (ou, sem ela, de %MYSQL_HOME%), e por fim de %APPDATA%\\Tavrino\\my.ini.";
const char kLugarDoHistorico[] =
    "O histórico fica em %LOCALAPPDATA%\\Tavrino\\historico.sqlite; history=ARQUIVO o muda, "
    "history=off o desliga, history-days=N guarda N dias (padrão 400).";
const char kSaidasInterrompidas[] = "130 Ctrl-C, 149 Ctrl-Break, 129 console fechado";

namespace {

UINT consoleCodePage = 0;

void RestoreCodePage() {
  ::SetConsoleOutputCP(consoleCodePage);
}

// The statuses as a POSIX shell would report the signals that stand for these events (as the
// desktop program's): Ctrl-C SIGINT, Ctrl-Break SIGBREAK, a closed console SIGHUP.
constexpr int kStatusCtrlC = 128 + 2;
constexpr int kStatusCtrlBreak = 128 + 21;
constexpr int kStatusFechado = 128 + 1;

std::atomic<int> status{0};

// Runs on a thread the system starts for each console event.
BOOL WINAPI AoEvento(DWORD evento) {
  const int pedido = evento == CTRL_C_EVENT       ? kStatusCtrlC
                     : evento == CTRL_BREAK_EVENT ? kStatusCtrlBreak
                                                  : kStatusFechado;
  int nenhum = 0;
  // A second request: the system's own handling, which ends the program at once.
  if (!status.compare_exchange_strong(nenhum, pedido)) return FALSE;
  if (evento == CTRL_C_EVENT || evento == CTRL_BREAK_EVENT) return TRUE;
  // The console closes (or the session ends): returning would let the system end the program
  // now, in the middle of an item. The program ends by itself once the run has stopped (the
  // system waits a few seconds for it).
  ::Sleep(INFINITE);
  return TRUE;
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

PedidosDeFim::PedidosDeFim() {
  status = 0;
  ::SetConsoleCtrlHandler(AoEvento, TRUE);
}

PedidosDeFim::~PedidosDeFim() {
  ::SetConsoleCtrlHandler(AoEvento, FALSE);
}

int PedidosDeFim::Status() {
  return status;
}

const char* PedidosDeFim::Nome() {
  switch (status) {
    case kStatusCtrlC:
      return "Ctrl-C";
    case kStatusCtrlBreak:
      return "Ctrl-Break";
    case kStatusFechado:
      return "o fechamento do console";
  }
  return "";
}

}  // namespace tavrino::cli
