#pragma once

#include <string>

namespace tavrino::store {

// What the option file writer needs of the platform's files.

// The file that path leads to, through symbolic links; path itself when it leads nowhere yet.
std::string FileTarget(const std::string& path);

// Whether users other than the file's owner may read the file.
bool ReadableByOthers(const std::string& path);

// Replaces the file's content by text at once, through a new file beside it: a crash leaves the
// old content or the new one. A new file is private to the user; an existing one keeps its
// permissions. Raises StoreError.
void ReplaceFile(const std::string& path, const std::string& text);

}  // namespace tavrino::store
