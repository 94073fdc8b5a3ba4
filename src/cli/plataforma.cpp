#include "cli/plataforma.h"

#include <signal.h>
#include <unistd.h>

namespace tavrino::cli {

const char kArquivosDeOpcoes[] =
    "dos arquivos /etc/my.cnf, /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf e ~/.my.cnf.";
const char kLugarDoHistorico[] =
    "O histórico fica em ~/.local/share/tavrino/historico.sqlite (ou em $XDG_DATA_HOME/tavrino; "
    "no serviço do systemd, em /var/lib/tavrino); history=ARQUIVO o muda, history=off o desliga, "
    "history-days=N guarda N dias (padrão 400).";
const char kSaidasInterrompidas[] = "130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP";

// A terminal takes the program's UTF-8 as it is.
bool PreparaConsole() {
  return ::isatty(STDERR_FILENO) == 1;
}

namespace {

constexpr int kSinais[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t sinal = 0;
struct sigaction anteriores[3];

extern "C" void AoSinal(int numero) {
  sinal = numero;
}

}  // namespace

// The handler is one-shot (SA_RESETHAND): the next signal takes its default action and ends the
// program. SA_RESTART: a statement's wait for the server goes on, and the run stops after it.
PedidosDeFim::PedidosDeFim() {
  sinal = 0;
  struct sigaction acao = {};
  acao.sa_handler = AoSinal;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 3; ++i) sigaction(kSinais[i], &acao, &anteriores[i]);
}

PedidosDeFim::~PedidosDeFim() {
  for (int i = 0; i < 3; ++i) sigaction(kSinais[i], &anteriores[i], nullptr);
}

int PedidosDeFim::Status() {
  return sinal != 0 ? 128 + sinal : 0;
}

const char* PedidosDeFim::Nome() {
  switch (sinal) {
    case SIGINT:
      return "Ctrl-C (SIGINT)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "";
}

}  // namespace tavrino::cli
