#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrino::store {

// A key of the option group and the value to write for it.
struct OptionKey {
  std::string key;
  std::string value;
};

// The longest value written: with its quotes and escapes its line stays well inside the 4,096
// characters the client library reads of a line (a longer line would be read as two).
constexpr std::size_t kMaxOptionValue = 1024;

// A value as it is written after "key=", so that the client library reads back exactly that
// value and nothing more: as it is when it has only letters, digits and . - _ @ : / + , %;
// otherwise in double quotes, with \ " and the line breaks and tabs escaped. Raises StoreError
// for a value it cannot write so (other control characters, or longer than kMaxOptionValue),
// naming the key.
std::string OptionValueText(const std::string& key, const std::string& value);

// The text of an option file with keys set in group: each key's last line in the group takes the
// new value (left as it is when it already reads so), and a key the group lacks is added after
// the group's last key. A group the file lacks is added at its end. Where a later line of a
// client group ([client], ...) in the file would override a key, the key goes into a new section
// of the group at the end instead, as the client library lets the later line win. Every other
// line stays as it was, byte for byte; added lines end as the file's first line does. The lines
// of the removed keys in the group go.
std::string SetGroupKeys(std::string_view text, const std::string& group,
                         const std::vector<OptionKey>& keys,
                         const std::vector<std::string>& removed = {});

// The value group holds for key in the text, as the client library reads it; "" when none.
std::string GroupValue(std::string_view text, const std::string& group, const std::string& key);

// Writes keys into group of the option file at path (SetGroupKeys), replacing the file at once: a
// crash leaves the old file or the new one. A new file is private to the user (mode 600); an
// existing file keeps its mode. A file that others may read is refused when its group would hold
// a password. Raises StoreError with a message for the user.
void WriteOptionGroup(const std::string& path, const std::string& group,
                      const std::vector<OptionKey>& keys,
                      const std::vector<std::string>& removed = {});

}  // namespace tavrino::store
