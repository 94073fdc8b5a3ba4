/*
 * Reads groups of keys from option files and turns them into connection settings. ReadFiles sends
 * the files in order through a Reader, which sorts each line with ParseOptionLine, follows
 * includes and stores keys in the group's maps, so that a later line replaces an earlier one. The
 * lookups then answer from those maps without opening a file again. Where the client library skips
 * the user's own file, ReadBeyondLibrary reads it separately and its keys are laid over the rest.
 * Values and origins are filled together and must hold the same keys.
 */
#include "store/option_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "store/secure_connection.h"
#include "store/store_error.h"
#include "store/system_error.h"

namespace tavrino::store {

namespace {

// Ends a chain of includes that leads back to itself. The first file has depth 0, so files at
// depths 0 to 63 are read.
constexpr int kMaxIncludeDepth = 64;

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Lets "read_timeout" and "read-timeout" fill the same map entry; lookups must therefore use the
// '-' form.
std::string NormalKey(std::string key) {
  for (char& c : key) {
    if (c == '_') c = '-';
  }
  return key;
}

bool Readable(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::string ReadOptionValue(const std::string& text) {
  // The escapes the client library reads: the character after '\' and what it stands for.
  static constexpr std::pair<char, char> kEscapes[] = {
      {'n', '\n'}, {'t', '\t'}, {'r', '\r'},  {'b', '\b'},
      {'s', ' '},  {'"', '"'},  {'\'', '\''}, {'\\', '\\'},
  };
  // Trimming comes before the quotes are dropped, so blanks inside quotes survive: " a " in quotes
  // keeps both of its blanks.
  std::string value = Trim(text);
  if (!value.empty() && (value.front() == '\'' || value.front() == '"')) {
    value.erase(0, 1);
    // The closing quote need not match the opening one, and it is dropped only when the value
    // began with a quote. The value can be empty here, after a lone quote was erased.
    if (!value.empty() && (value.back() == '\'' || value.back() == '"')) value.pop_back();
  }
  std::string result;
  result.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has no character to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      result.push_back(value[i]);
      continue;
    }
    // Moving i past the escaped character keeps it from being read again: in \\n the first two
    // characters give one backslash, and the n stays a letter.
    const char escaped = value[++i];
    const auto* known = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                     [escaped](const auto& e) { return e.first == escaped; });
    if (known != std::end(kEscapes)) {
      result.push_back(known->second);
    } else {  // an unknown escape stays as it is
      result.push_back('\\');
      result.push_back(escaped);
    }
  }
  return result;
}

// Never raises: a line that cannot be understood comes back as Other. Names and values are
// returned already trimmed and normalised, so callers compare them directly.
OptionLine ParseOptionLine(const std::string& text) {
  const std::string line = Trim(text);
  // The client library passes over a line that begins with a quote, too.
  if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '"' || line[0] == '\'') {
    return {};
  }
  if (line[0] == '!') return {OptionLine::Directive, {}, {}};
  if (line[0] == '[') {
    const auto close = line.find(']');
    // A heading without ']' counts as Other, so the section before it stays in force for the lines
    // that follow.
    if (close == std::string::npos) return {};
    return {OptionLine::Group, Trim(line.substr(1, close - 1)), {}};
  }
  // The first '=' splits the line, so a value may contain further ones: "a=b=c" is key "a" with
  // value "b=c".
  const auto equals = line.find('=');
  if (equals == std::string::npos) return {OptionLine::Key, NormalKey(line), {}};
  return {OptionLine::Key, NormalKey(Trim(line.substr(0, equals))),
          ReadOptionValue(line.substr(equals + 1))};
}

namespace {

// Fills the maps of one OptionGroup. It holds references to the group's name, the list of other
// groups and the results, so all of them must outlive it.
class Reader {
 public:
  Reader(const std::string& group, const std::vector<std::string>& alsoGroups,
         std::map<std::string, std::string>& values,
         std::map<std::string, OptionGroup::Origin>& origins, bool& named)
      : group_(group), alsoGroups_(alsoGroups), values_(values), origins_(origins), named_(named) {}

  // Section and inGroup are local to each call. An included file therefore starts outside any
  // group, and after it the including file carries on in the section it was in. A file that cannot
  // be opened yields no lines and raises nothing.
  void File(const std::string& path, int depth) {
    if (depth >= kMaxIncludeDepth) return;
    std::ifstream in(path);
    bool inGroup = false;
    std::string section;
    std::string text;
    while (std::getline(in, text)) {
      const OptionLine line = ParseOptionLine(text);
      switch (line.kind) {
        case OptionLine::Directive:
          Directive(Trim(text), depth);
          break;
        case OptionLine::Group:
          section = line.name;
          inGroup = line.name == group_ || std::find(alsoGroups_.begin(), alsoGroups_.end(),
                                                     line.name) != alsoGroups_.end();
          // Only the option group itself counts as named; a heading from alsoGroups does not.
          if (line.name == group_) named_ = true;
          break;
        case OptionLine::Key:
          if (inGroup) {
            values_[line.name] = line.value;
            // The path is that of the file holding the line, also when it was included. The
            // counter is raised first, so real lines start at 1 and 0 stays the default of an
            // Origin.
            origins_[line.name] = {path, section, ++order_};
          }
          break;
        case OptionLine::Other:
          break;
      }
    }
  }

  // The client library's reading: "!include FILE", and "!includedir DIR" for DIR/my.cnf.
  void Directive(const std::string& line, int depth) {
    // In "!include /etc/a.cnf" the blank is at 8, so the name is the seven characters after '!'. A
    // directive without a blank has no target and is passed over.
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return;
    const std::string name = line.substr(1, blank - 1);
    const std::string target = Trim(line.substr(blank + 1));
    if (name == "include") {
      // The included keys enter the same maps at this point, so lines after the directive win over
      // them.
      File(target, depth + 1);
    } else if (name == "includedir" && Readable(target + "/my.cnf")) {
      File(target + "/my.cnf", depth + 1);
    }
  }

 private:
  const std::string& group_;
  const std::vector<std::string>& alsoGroups_;
  std::map<std::string, std::string>& values_;
  std::map<std::string, OptionGroup::Origin>& origins_;
  bool& named_;
  // Lines read by every reader, so that a later file's lines come after an earlier one's.
  static inline std::size_t order_ = 0;
};

// The standard option file that the client library does not read itself, read after its own: the
// user's own file on Windows. Empty where the library reads it too (~/.my.cnf on Linux).
std::string FileBeyondLibrary(const std::vector<std::string>& library) {
  const std::string own = UserOptionFile();
  return std::find(library.begin(), library.end(), own) == library.end() ? own : std::string();
}

}  // namespace

const std::vector<std::string> kClientGroups = {"client", "client-server", "client-mariadb"};

OptionGroup OptionGroup::ReadFiles(const ConnectionOptions& options,
                                   const std::vector<std::string>& alsoGroups, bool beyond) {
  OptionGroup group;
  group.name_ = options.optionGroup;
  Reader reader(group.name_, alsoGroups, group.values_, group.origins_, group.named_);
  // A named file replaces the standard ones altogether, whatever beyond says. It alone must be
  // readable; standard files that are not are skipped.
  if (!options.optionFile.empty()) {
    if (!Readable(options.optionFile)) {
      throw StoreError(
          FileProblem("Arquivo de opções \"" + options.optionFile + "\" não pode ser lido"));
    }
    reader.File(options.optionFile, 0);
    return group;
  }
  for (const std::string& file : LibraryOptionFiles()) {
    if (Readable(file)) reader.File(file, 0);
  }
  if (!beyond) return group;
  // Then the file the client library does not read itself, which wins.
  const OptionGroup own = ReadBeyondLibrary(options);
  // These keys win even over a client group's line, as this file is read last and its origins have
  // the greater order. The lookup with at relies on both maps having the same keys.
  for (const auto& [key, value] : own.values_) {
    group.values_[key] = value;
    group.origins_[key] = own.origins_.at(key);
  }
  group.named_ = group.named_ || own.named_;
  return group;
}

OptionGroup OptionGroup::Read(const ConnectionOptions& options,
                              const std::vector<std::string>& alsoGroups) {
  return ReadFiles(options, alsoGroups, true);
}

OptionGroup OptionGroup::ReadByLibrary(const ConnectionOptions& options,
                                       const std::vector<std::string>& alsoGroups) {
  return ReadFiles(options, alsoGroups, false);
}

// Only the option group: the connection takes only that group's keys from this file.
OptionGroup OptionGroup::ReadBeyondLibrary(const ConnectionOptions& options) {
  OptionGroup group;
  group.name_ = options.optionGroup;
  const std::string own = FileBeyondLibrary(LibraryOptionFiles());
  if (!options.optionFile.empty() || own.empty() || !Readable(own)) return group;
  const std::vector<std::string> noOtherGroup;
  Reader(group.name_, noOtherGroup, group.values_, group.origins_, group.named_).File(own, 0);
  return group;
}

// The pointer leads into this group's map, so it must not be used after the group is gone. It is
// null for a key that was not read.
const OptionGroup::Origin* OptionGroup::Where(const std::string& key) const {
  const auto found = origins_.find(key);
  return found == origins_.end() ? nullptr : &found->second;
}

// A key written without '=' is present with an empty value, which differs from an absent key.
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
  // The whole text must be digits: "10s" stops before its end, "-1" and an empty value give no
  // number, and a figure too large for unsigned sets error. The fallback is returned without this
  // range check.
  if (error != std::errc() || end != text->data() + text->size() || value < 1 || value > 86400) {
    throw StoreError("Opção " + key + "=" + *text + " do grupo [" + name_ +
                     "]: não é um número de segundos entre 1 e 86400");
  }
  return value;
}

// Stricter than ReadConnectionSettings, which takes 3306 from "3306x" where this raises.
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

ConnectionSettings ReadConnectionSettings(const ConnectionOptions& options) {
  // The client groups are read along with the option group, so a later [client] line can replace a
  // value of the option group.
  const OptionGroup group = OptionGroup::Read(options, kClientGroups);
  ConnectionSettings settings;
  // An absent key leaves the default in place, while a key with an empty value replaces it with an
  // empty string.
  const auto set = [&group](const char* key, std::string& value) {
    if (const auto found = group.Get(key)) value = *found;
  };
  set("host", settings.host);
  set("user", settings.user);
  set("database", settings.database);
  settings.password = group.Get("password");
  // The library takes the digits the port begins with; none (or 0) leaves its default.
  if (const auto port = group.Get("port")) {
    // Text without leading digits, or a figure that overflows, leaves value at 0, so the range
    // test then keeps the default port.
    unsigned value = 0;
    std::from_chars(port->data(), port->data() + port->size(), value);
    if (value >= 1 && value <= 65535) settings.port = value;
  }
  // The settings are cleared on a copy, so SecureConnection::Read gets options without them and
  // the caller's options stay as they were.
  ConnectionOptions files = options;
  files.settings.reset();
  const SecureConnection secure = SecureConnection::Read(files);
  settings.tls = secure.On();
  settings.tlsCa = secure.Ca();
  return settings;
}

}  // namespace tavrino::store
