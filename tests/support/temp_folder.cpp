/*
 * Gives a test a directory of its own, writes files with a chosen mode into it and reads modes
 * back. The constructor either creates the directory itself or throws, so the recursive removal in
 * the destructor applies to a directory this object made.
 */
#include "temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tavrino::testing {

TempFolder::TempFolder(const std::string& label) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // A new folder of a random name: creating it fails where one of that name is already there.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / (label + "-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
      path_ = folder;
      return;
    }
    // An existing directory gives false without an error, and only that case tries another name.
    if (error) throw std::runtime_error("cannot make " + folder.string() + ": " + error.message());
  }
  throw std::runtime_error("cannot make a folder in " + base.string());
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& text, mode_t mode) const {
  const std::string path = (path_ / name).string();
  // The temporary stream closes at the end of this statement, so the text is written before the
  // mode changes.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
  return path;
}

mode_t FileMode(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

}  // namespace tavrino::testing
