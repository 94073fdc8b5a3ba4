#pragma once

// The process environment as the tests set it; one file per platform.

#include <filesystem>
#include <string>
#include <vector>

namespace tavrino::testing {

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// Makes home this process's user folder for the user's own option file: HOME on Linux, APPDATA
// on Windows.
void SetUserHome(const std::filesystem::path& home);
// The user's own option file with home as the user folder: home/.my.cnf on Linux,
// home\Tavrino\my.ini on Windows.
std::filesystem::path UserOptionFileIn(const std::filesystem::path& home);
// The history's file a program started with home as the user folder keeps by default:
// home/.local/share/tavrino/historico.sqlite on Linux, home\Local\Tavrino\historico.sqlite on
// Windows.
std::filesystem::path HistoryFileIn(const std::filesystem::path& home);
// The environment of a program started with home as the user folder on a machine without a
// desktop: HOME, PATH and LANG on Linux; on Windows APPDATA, LOCALAPPDATA (home\Local) and what
// a program needs to start
// (the system folder, PATH for the DLLs).
std::vector<std::string> EnvironmentWithHome(const std::filesystem::path& home);

// Whether a file's permission bits say who may read it: on Linux; on Windows the folder's access
// rules do (the user's own file lives in the user's profile).
extern const bool kFilePermissionBits;

}  // namespace tavrino::testing
