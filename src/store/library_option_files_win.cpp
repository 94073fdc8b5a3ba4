// Windows: the folders Connector/C looks in for my.ini and my.cnf, in its order. The program
// runs with the UTF-8 code page (its manifest), so these are UTF-8 as the library sees them.
#include <windows.h>

#include <cstdlib>

#include "store/option_files.h"

namespace tavrino::store {

namespace {

// A path the system writes into a buffer; empty when it fails.
template <typename Call>
std::string SystemPath(Call call) {
  char path[MAX_PATH + 1];
  const UINT length = call(path, static_cast<UINT>(sizeof path));
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

}  // namespace

std::vector<std::string> LibraryOptionFiles() {
  std::vector<std::string> folders;
  folders.push_back(
      SystemPath([](char* path, UINT size) { return ::GetSystemWindowsDirectoryA(path, size); }));
  folders.push_back(
      SystemPath([](char* path, UINT size) { return ::GetWindowsDirectoryA(path, size); }));
  folders.push_back("C:");
  const std::string program = SystemPath([](char* path, UINT size) {
    return static_cast<UINT>(::GetModuleFileNameA(nullptr, path, size));
  });
  const auto separator = program.find_last_of("\\/");
  if (separator != std::string::npos) folders.push_back(program.substr(0, separator));
  const char* home = std::getenv("MARIADB_HOME");
  if (home == nullptr) home = std::getenv("MYSQL_HOME");
  if (home != nullptr) folders.push_back(home);

  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const char* name : {"\\my.ini", "\\my.cnf"}) files.push_back(folder + name);
  }
  return files;
}

}  // namespace tavrino::store
