/*
 * Edits one group of an option file as text, keeping the bytes of the lines it has no need to
 * change. WriteOptionGroup reads the whole file, lets SetGroupKeys build the new text in memory,
 * checks that text and only then hands it to ReplaceFile. SetGroupKeys drops the removed keys,
 * then uses the line positions from Find to decide where each key goes. Existing lines are
 * understood through ParseOptionLine, and new values are written by OptionValueText with escapes
 * that this parser undoes.
 */
#include "store/option_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "store/option_files.h"
#include "store/private_file.h"
#include "store/store_error.h"
#include "store/system_error.h"

namespace tavrino::store {

namespace {

// A line of the file: its text and the line break that ends it ("" on a last line without one).
struct Line {
  std::string text;
  std::string end;
};

// Joining text and end of every line gives the input back. "a\r\nb" becomes "a" with "\r\n" and
// "b" with no break; a final line break does not produce an extra empty line.
std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) {
      lines.push_back({std::string(text), ""});
      break;
    }
    const bool crlf = newline > 0 && text[newline - 1] == '\r';
    lines.push_back(
        {std::string(text.substr(0, crlf ? newline - 1 : newline)), crlf ? "\r\n" : "\n"});
    text.remove_prefix(newline + 1);
  }
  return lines;
}

bool IsClientGroup(const std::string& name) {
  return std::find(kClientGroups.begin(), kClientGroups.end(), name) != kClientGroups.end();
}

// Bytes of accented UTF-8 letters fail these tests, so a value holding them is written in quotes.
bool Bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr(".-_@:/+,%", c) != nullptr;
}

// Where each key stands in the file: its last line in the group and in a client group, and the
// group's last key (or its heading), after which a key the group lacks is added.
struct Places {
  std::map<std::string, std::size_t> inGroup;
  std::map<std::string, std::size_t> inClientGroup;
  std::optional<std::size_t> groupEnd;
};

// A later line overwrites the position of an earlier one, since the last line wins when the file
// is read. The group is tested before the client groups, so when it is a client group itself, its
// own keys do not count as overriding it.
Places Find(const std::vector<Line>& lines, const std::string& group) {
  Places places;
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const OptionLine line = ParseOptionLine(lines[i].text);
    if (line.kind == OptionLine::Group) {
      section = line.name;
      if (section == group) places.groupEnd = i;
    } else if (line.kind == OptionLine::Key && section == group) {
      places.inGroup[line.name] = i;
      places.groupEnd = i;
    } else if (line.kind == OptionLine::Key && IsClientGroup(section)) {
      places.inClientGroup[line.name] = i;
    }
  }
  return places;
}

// Whether a client group sets key after the line at place, so that its value would win.
bool OverriddenAfter(const Places& places, const std::string& key, std::size_t place) {
  const auto client = places.inClientGroup.find(key);
  return client != places.inClientGroup.end() && client->second > place;
}

// Binary mode keeps each "\r\n" as it is, which the comparison with the new text and the unchanged
// lines depend on.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    throw StoreError(FileProblem("O arquivo " + path + " não pode ser lido"));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string OptionValueText(const std::string& key, const std::string& value) {
  // The limit applies before escaping. An escape at most doubles a character, so 1,024 of them
  // take at most 2,050 with the two quotes.
  if (value.size() > kMaxOptionValue) {
    throw StoreError("O valor de " + key + " é longo demais: no máximo " +
                     std::to_string(kMaxOptionValue) + " caracteres");
  }
  // An empty value goes on to the quoted form and is written as "".
  if (!value.empty() && std::all_of(value.begin(), value.end(), Bare)) return value;
  // The characters written as escapes, which the client library reads back.
  static constexpr std::pair<char, const char*> kEscapes[] = {
      {'\\', "\\\\"}, {'"', "\\\""}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {'\b', "\\b"},
  };
  // The value a"b\c, for example, is written as "a\"b\\c".
  std::string text = "\"";
  for (const char c : value) {
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                      [c](const auto& e) { return e.first == c; });
    if (escape != std::end(kEscapes)) {
      text += escape->second;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw StoreError("O valor de " + key +
                       " tem um caractere de controle, que não pode ser gravado");
    } else {
      text.push_back(c);
    }
  }
  text.push_back('"');
  return text;
}

std::string SetGroupKeys(std::string_view text, const std::string& group,
                         const std::vector<OptionKey>& keys,
                         const std::vector<std::string>& removed) {
  std::vector<Line> lines;
  std::string section;
  for (Line& line : Lines(text)) {
    const OptionLine parsed = ParseOptionLine(line.text);
    if (parsed.kind == OptionLine::Group) section = parsed.name;
    // Every line of a removed key goes, also in repeated sections of the group. This must happen
    // before Find, whose positions index the shortened list.
    const bool remove = parsed.kind == OptionLine::Key && section == group &&
                        std::find(removed.begin(), removed.end(), parsed.name) != removed.end();
    if (!remove) lines.push_back(std::move(line));
  }
  const std::string eol = !lines.empty() && lines.front().end == "\r\n" ? "\r\n" : "\n";
  const Places places = Find(lines, group);

  std::vector<std::string> afterGroupEnd;  // lines added after the group's last key
  std::vector<std::string> atEnd;          // lines of a section of the group added at the end
  for (const OptionKey& key : keys) {
    const std::string line = key.key + "=" + OptionValueText(key.key, key.value);
    const auto found = places.inGroup.find(key.key);
    // With port=1 in the group and port=2 in a later [client], a new value written over the first
    // line would still lose to the second. The old line then stays and the new one goes to atEnd.
    if (found != places.inGroup.end() && !OverriddenAfter(places, key.key, found->second)) {
      Line& existing = lines[found->second];
      // The parsed values are compared, so a line such as "port = 3306" keeps its blanks when the
      // value is already right. Only the text is replaced; the line keeps its own break.
      if (ParseOptionLine(existing.text).value != key.value) existing.text = line;
    } else if (found == places.inGroup.end() && places.groupEnd &&
               !OverriddenAfter(places, key.key, *places.groupEnd)) {
      afterGroupEnd.push_back(line);
    } else {
      atEnd.push_back(line);
    }
  }

  std::string result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    result += lines[i].text;
    result += lines[i].end;
    // An empty groupEnd equals no index, so nothing is inserted when the group is absent.
    if (places.groupEnd == i && !afterGroupEnd.empty()) {
      // A last line without a break needs one first, or the added key would run on from its text.
      if (lines[i].end.empty()) result += eol;
      for (const std::string& line : afterGroupEnd) result += line + eol;
    }
  }
  if (!atEnd.empty()) {
    if (!result.empty() && result.back() != '\n') result += eol;
    // A blank line sets the new section apart, unless the text already ends with one. A result
    // that is not empty means that lines has a last element.
    if (!result.empty() && !lines.back().text.empty()) result += eol;
    result += "[" + group + "]" + eol;
    for (const std::string& line : atEnd) result += line + eol;
  }
  return result;
}

// The key must be spelled with '-', as ParseOptionLine turns '_' into it. The last matching line
// wins, across all sections of the group.
std::string GroupValue(std::string_view text, const std::string& group, const std::string& key) {
  std::string section;
  std::string value;
  for (const Line& each : Lines(text)) {
    const OptionLine line = ParseOptionLine(each.text);
    if (line.kind == OptionLine::Group) section = line.name;
    if (line.kind == OptionLine::Key && section == group && line.name == key) value = line.value;
  }
  return value;
}

void WriteOptionGroup(const std::string& path, const std::string& group,
                      const std::vector<OptionKey>& keys, const std::vector<std::string>& removed) {
  namespace fs = std::filesystem;
  // File operations use target, while the messages about reading by others name the path the
  // caller gave.
  const std::string target = FileTarget(path);
  std::error_code error;
  const bool exists = fs::exists(target, error);
  const std::string before = exists ? ReadWhole(target) : std::string();
  const std::string after = SetGroupKeys(before, group, keys, removed);
  // The new text is checked, not the old, so a call that removes the password goes through. The
  // check stands before the test for changes, so a password already in such a file is refused even
  // when nothing would change.
  if (exists && ReadableByOthers(target) && !GroupValue(after, group, "password").empty()) {
    throw StoreError("O arquivo " + path +
                     " pode ser lido por outros usuários, e a senha ficaria nele. Torne-o "
                     "privado (chmod 600 " +
                     path + ") e salve de novo.");
  }
  // An absent file passes this test even with empty text, so it is still created.
  if (exists && after == before) return;
  const fs::path folder = fs::path(target).parent_path();
  // A bare file name has an empty parent path, for which there is no folder to create.
  if (!folder.empty() && !fs::exists(folder, error)) {
    fs::create_directories(folder, error);
    if (error) {
      throw StoreError(FileProblem("A pasta " + folder.string() + " não pode ser criada", error));
    }
  }
  ReplaceFile(target, after);
}

}  // namespace tavrino::store
