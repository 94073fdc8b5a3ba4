#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// What the history needs of the platform: where its file is kept, a folder and file private to
// the user, and the local time. One file per platform (local.cpp, local_win.cpp).

namespace tavrino::historico {

// The history's file when the option group names none: under a systemd service with a state
// folder ($STATE_DIRECTORY) there; otherwise $XDG_DATA_HOME/tavrino (by default
// ~/.local/share/tavrino) on Linux, %LOCALAPPDATA%\Tavrino on Windows. Empty when the platform
// does not say where (no HOME, no LOCALAPPDATA).
std::string ArquivoPadrao();

// Makes the file's folder where it is missing, and the file itself where it is missing, both
// readable by the user alone (mode 700 and 600; on Windows the user's profile keeps them so).
// Raises ErroDoHistorico.
void PreparaArquivo(const std::string& arquivo);

// Seconds since 1970-01-01 UTC as the local date and time.
std::tm HoraLocal(std::int64_t segundos);

}  // namespace tavrino::historico
