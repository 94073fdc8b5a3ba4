#pragma once

#include <string>
#include <system_error>

namespace tavrino::store {

// A file or folder the system refused, worded as every message of the program that carries the
// system's text: what failed (oQue, as "O histórico /x/h.sqlite não pode ser criado"), why and
// what to do in Portuguese, and the system's own words after it in parentheses:
// "...: parte do caminho é um arquivo, não uma pasta. Confira o caminho (Not a directory)".
std::string FileProblem(const std::string& oQue, std::error_code error);

// The same for the error that errno holds now.
std::string FileProblem(const std::string& oQue);

}  // namespace tavrino::store
