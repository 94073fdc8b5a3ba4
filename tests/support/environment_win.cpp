/*
 * Changes this process's environment through the C runtime, and derives the Windows paths and
 * variable list from one home folder, which stands for APPDATA and holds Local for LOCALAPPDATA.
 */
#include <cstdlib>

#include "environment.h"

namespace tavrino::testing {

void SetEnvironment(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value makes _putenv_s remove the variable.
void UnsetEnvironment(const std::string& name) {
  ::_putenv_s(name.c_str(), "");
}

void SetUserHome(const std::filesystem::path& home) {
  SetEnvironment("APPDATA", home.string());
}

std::filesystem::path UserOptionFileIn(const std::filesystem::path& home) {
  return home / "Tavrino" / "my.ini";
}

std::filesystem::path HistoryFileIn(const std::filesystem::path& home) {
  return home / "Local" / "Tavrino" / "historico.sqlite";
}

std::vector<std::string> EnvironmentWithHome(const std::filesystem::path& home) {
  std::vector<std::string> environment = {"APPDATA=" + home.string(),
                                          "LOCALAPPDATA=" + (home / "Local").string()};
  for (const char* name : {"SystemRoot", "windir", "PATH", "TEMP", "TMP"}) {
    // A variable that is not set here is left out of the list, not passed on as empty.
    if (const char* value = std::getenv(name)) {
      std::string entry = name;
      entry += '=';
      entry += value;
      environment.push_back(std::move(entry));
    }
  }
  return environment;
}

const bool kFilePermissionBits = false;

}  // namespace tavrino::testing
