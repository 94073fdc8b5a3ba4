#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tavrino::testing {

// A folder of the test's own under $TMPDIR, removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& label);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes a file of the folder with this text and mode; returns its path.
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const;

 private:
  std::filesystem::path path_;
};

// A file's permission bits (0644, ...).
mode_t FileMode(const std::string& path);

}  // namespace tavrino::testing
