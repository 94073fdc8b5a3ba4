#pragma once

// What the command line does differently on each platform; one file per platform.

namespace tavrino::cli {

// Where the option files are, as --help says it: the end of the sentence "As configurações ...
// vêm do grupo de opções", and where the history is kept; plain sentences, which --help wraps.
extern const char kArquivosDeOpcoes[];
extern const char kLugarDoHistorico[];
// The exit statuses of a run the platform's end requests stopped, as --help says them.
extern const char kSaidasInterrompidas[];

// Makes the console ready for the program's output and tells whether standard error is a
// terminal (a progress bar that redraws itself in place of lines).
bool PreparaConsole();

// The requests to end the program during a run: the signals SIGINT, SIGTERM and SIGHUP (Ctrl-C, a
// service's stop, a terminal closed); on Windows Ctrl-C, Ctrl-Break and the console's closing.
// While such an object lives the first request is only noted, for the run to stop at the end of
// its item or batch and keep what it wrote; a second one ends the program at once, as it would
// have without this. One object at a time.
class PedidosDeFim {
 public:
  PedidosDeFim();
  ~PedidosDeFim();
  PedidosDeFim(const PedidosDeFim&) = delete;
  PedidosDeFim& operator=(const PedidosDeFim&) = delete;

  // The exit status the request stands for (128 + the signal's number, as a shell reports a
  // program the signal ended); 0 while none came.
  static int Status();
  // What the request was, for the message: "Ctrl-C (SIGINT)", "SIGTERM".
  static const char* Nome();
};

}  // namespace tavrino::cli
