#pragma once

// A program run by a test in a process of its own, its output collected; one file per platform.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrino::testing {

struct Resultado {
  int status = -1;
  std::string out;
  std::string err;
};

// A run of a program in the background with exactly the environment given (NAME=value each).
class Programa {
 public:
  Programa(const std::string& programa, const std::vector<std::string>& args,
           const std::vector<std::string>& env);
  ~Programa();  // kills the program if it still runs
  Programa(const Programa&) = delete;
  Programa& operator=(const Programa&) = delete;

  void Mata();
  // Sends the program a signal (Linux).
  void Sinal(int numero);
  // Waits for the program's end, reading its output meanwhile. The status is the exit status,
  // or 128 + the signal's number for a program a signal ended.
  Resultado Espera();

 private:
  std::intptr_t processo_ = 0;  // the process id, or its handle
  std::intptr_t out_ = -1;      // the read ends of its standard output and error
  std::intptr_t err_ = -1;
};

}  // namespace tavrino::testing
