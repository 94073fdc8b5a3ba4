/*
 * Changes this process's environment through setenv and unsetenv, and builds the Linux paths and
 * variable list that go with a given home folder.
 */
#include "environment.h"

#include <cstdlib>

namespace tavrino::testing {

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name) {
  ::unsetenv(name.c_str());
}

void SetUserHome(const std::filesystem::path& home) {
  SetEnvironment("HOME", home.string());
}

std::filesystem::path UserOptionFileIn(const std::filesystem::path& home) {
  return home / ".my.cnf";
}

std::filesystem::path HistoryFileIn(const std::filesystem::path& home) {
  return home / ".local" / "share" / "tavrino" / "historico.sqlite";
}

// A fixed list: nothing of this process's own environment reaches the program unless it is named
// here.
std::vector<std::string> EnvironmentWithHome(const std::filesystem::path& home) {
  return {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
}

const bool kFilePermissionBits = true;

}  // namespace tavrino::testing
