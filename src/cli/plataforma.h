#pragma once

// What the command line does differently on each platform; one file per platform.

namespace tavrino::cli {

// Where the option files and the history are, as --help says it: the end of the sentence "As
// configurações ... vêm do grupo de opções", with its line breaks, and where the history is.
extern const char kArquivosDeOpcoes[];

// Makes the console ready for the program's output and tells whether standard error is a
// terminal (a progress bar that redraws itself in place of lines).
bool PreparaConsole();

}  // namespace tavrino::cli
