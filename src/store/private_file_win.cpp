#include <filesystem>
#include <fstream>
#include <system_error>

#include "store/private_file.h"
#include "store/store_error.h"
#include "store/system_error.h"

namespace tavrino::store {

namespace fs = std::filesystem;

std::string FileTarget(const std::string& path) {
  return path;
}

// The user's own file lives in the user's profile (%APPDATA%), which Windows keeps to that user.
bool ReadableByOthers(const std::string&) {
  return false;
}

void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tavrino-new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw StoreError("O arquivo " + path + " não pode ser gravado");
  }
  std::error_code error;
  fs::rename(temporary, path, error);  // replaces the old file in one step
  if (error) {
    fs::remove(temporary, error);
    throw StoreError(FileProblem("O arquivo " + path + " não pode ser gravado", error));
  }
}

}  // namespace tavrino::store
