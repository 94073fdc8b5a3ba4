#include "store/option_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "store/store_error.h"

namespace tavrino::store {

namespace {

constexpr int kMaxIncludeDepth = 64;

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string NormalKey(std::string key) {
  for (char& c : key) {
    if (c == '_') c = '-';
  }
  return key;
}

bool Readable(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

class Reader {
 public:
  Reader(const std::string& group, std::map<std::string, std::string>& values)
      : group_(group), values_(values) {}

  void File(const std::string& path, int depth) {
    if (depth >= kMaxIncludeDepth) return;
    std::ifstream in(path);
    bool inGroup = false;
    std::string line;
    while (std::getline(in, line)) {
      line = Trim(line);
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      if (line[0] == '!') {
        Directive(line, depth);
        continue;
      }
      if (line[0] == '[') {
        const auto close = line.find(']');
        inGroup = close != std::string::npos && Trim(line.substr(1, close - 1)) == group_;
        continue;
      }
      if (!inGroup) continue;
      const auto equals = line.find('=');
      if (equals == std::string::npos) {
        values_[NormalKey(line)] = "";
        continue;
      }
      std::string value = Trim(line.substr(equals + 1));
      if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      values_[NormalKey(Trim(line.substr(0, equals)))] = value;
    }
  }

  // The client library's reading: "!include FILE", and "!includedir DIR" for DIR/my.cnf.
  void Directive(const std::string& line, int depth) {
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return;
    const std::string name = line.substr(1, blank - 1);
    const std::string target = Trim(line.substr(blank + 1));
    if (name == "include") {
      File(target, depth + 1);
    } else if (name == "includedir" && Readable(target + "/my.cnf")) {
      File(target + "/my.cnf", depth + 1);
    }
  }

 private:
  const std::string& group_;
  std::map<std::string, std::string>& values_;
};

}  // namespace

std::vector<std::string> StandardOptionFiles() {
  std::vector<std::string> files = LibraryOptionFiles();
  const std::string own = UserOptionFile();
  if (!own.empty() && std::find(files.begin(), files.end(), own) == files.end()) {
    files.push_back(own);
  }
  return files;
}

OptionGroup OptionGroup::Read(const ConnectionOptions& options) {
  OptionGroup group;
  group.name_ = options.optionGroup;
  Reader reader(group.name_, group.values_);
  if (!options.optionFile.empty()) {
    if (!Readable(options.optionFile)) {
      throw StoreError("Arquivo de opções \"" + options.optionFile +
                       "\" não pode ser lido: " + std::strerror(errno));
    }
    reader.File(options.optionFile, 0);
    return group;
  }
  for (const std::string& file : StandardOptionFiles()) {
    if (Readable(file)) reader.File(file, 0);
  }
  return group;
}

OptionGroup OptionGroup::ReadBeyondLibrary(const ConnectionOptions& options) {
  OptionGroup group;
  group.name_ = options.optionGroup;
  if (!options.optionFile.empty()) return group;
  Reader reader(group.name_, group.values_);
  const std::vector<std::string> library = LibraryOptionFiles();
  for (const std::string& file : StandardOptionFiles()) {
    if (std::find(library.begin(), library.end(), file) == library.end() && Readable(file)) {
      reader.File(file, 0);
    }
  }
  return group;
}

std::optional<std::string> OptionGroup::Get(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

unsigned OptionGroup::Seconds(const std::string& key, unsigned fallback) const {
  const auto text = Get(key);
  if (!text) return fallback;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 1 || value > 86400) {
    throw StoreError("Opção " + key + "=" + *text + " do grupo [" + name_ +
                     "]: não é um número de segundos entre 1 e 86400");
  }
  return value;
}

unsigned OptionGroup::Port() const {
  const auto text = Get("port");
  if (!text) return 0;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 1 || value > 65535) {
    throw StoreError("Opção port=" + *text + " do grupo [" + name_ +
                     "]: não é um número de porta entre 1 e 65535");
  }
  return value;
}

}  // namespace tavrino::store
