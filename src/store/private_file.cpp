#include "store/private_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "store/store_error.h"
#include "store/system_error.h"

namespace tavrino::store {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw StoreError(FileProblem("O arquivo " + path + " não pode ser " + what));
}

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// A ~/.my.cnf kept elsewhere behind a link stays a link: the file it leads to is written.
std::string FileTarget(const std::string& path) {
  char target[PATH_MAX];
  return ::realpath(path.c_str(), target) != nullptr ? std::string(target) : path;
}

bool ReadableByOthers(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

void ReplaceFile(const std::string& path, const std::string& text) {
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  // mkstemp makes the new file with mode 600, readable by its user only.
  std::string temporary = Folder(path) + "/.tavrino-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) Fail("gravado", path);
  const auto give_up = [&] {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = saved;
    Fail("gravado", path);
  };
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) give_up();
    written += static_cast<std::size_t>(n);
  }
  if (exists && ::fchmod(fd, status.st_mode & 07777) != 0) give_up();
  if (::fsync(fd) != 0) give_up();
  if (::close(fd) != 0) {
    ::unlink(temporary.c_str());
    Fail("gravado", path);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    Fail("gravado", path);
  }
  // The new name is on the disk too, not only the content.
  if (const int folder = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace tavrino::store
