// Writing the option group: the text of the file around it, values the client library reads back
// exactly, and the file's privacy.

#include "store/option_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/option_files.h"
#include "store/store_error.h"
#include "environment.h"
#include "temp_folder.h"
#include "test_server.h"

namespace tavrino::store {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScalarVia;
using testing::TestDatabase;

// One edit of an option file's text. The whole text is compared, so a lost comment, blank line or
// indentation fails the case as much as a wrong value does.
struct TextCase {
  const char* name;
  const char* before;
  // Keys missing from the group are added in this order.
  std::vector<OptionKey> keys;
  const char* after;
};

// The cases follow from how option files are read: top to bottom, with a later line winning and
// [client] applying to the program as well. With port=2 in a [client] after [tavrino], a new port
// in the first section would have no effect, so port=3 goes into a new section at the end. No
// later line sets host there, so it is replaced in place. For the same reason, a group in two
// sections has host=c changed and host=a left alone.
const TextCase kTextCases[] = {
    {"an empty file gets the group",
     "",
     {{"host", "loja"}, {"port", "3307"}},
     "[tavrino]\nhost=loja\nport=3307\n"},
    {"a file without the group gets it at its end, after a blank line",
     "# da loja\n[client]\nuser=ana\n\n[outra]\nhost=x   # sem mudar\n",
     {{"host", "loja"}},
     "# da loja\n[client]\nuser=ana\n\n[outra]\nhost=x   # sem mudar\n\n[tavrino]\nhost=loja\n"},
    {"a last line without a line break gets one",
     "[outra]\nhost=x",
     {{"host", "loja"}},
     "[outra]\nhost=x\n\n[tavrino]\nhost=loja\n"},
    {"keys of the group are replaced and missing ones added after its last key",
     "[tavrino]\n# servidor\nhost=velho\nread-timeout=30\n\n# outra loja\n[loja2]\nhost=y\n",
     {{"host", "novo"}, {"user", "ana"}},
     "[tavrino]\n# servidor\nhost=novo\nread-timeout=30\nuser=ana\n\n# outra "
     "loja\n[loja2]\nhost=y\n"},
    {"a key that already reads so is left as it is",
     "[tavrino]\n  host = loja  \nport=1\n",
     {{"host", "loja"}, {"port", "2"}},
     "[tavrino]\n  host = loja  \nport=2\n"},
    {"a key written with '_' is the same key",
     "[tavrino]\nread_timeout=9\n",
     {{"read-timeout", "10"}},
     "[tavrino]\nread-timeout=10\n"},
    {"a group in two sections: the key's last line, and the last section for a new key",
     "[tavrino]\nhost=a\nuser=u\n[outra]\nhost=b\n[tavrino]\nhost=c\n",
     {{"host", "d"}, {"database", "loja"}},
     "[tavrino]\nhost=a\nuser=u\n[outra]\nhost=b\n[tavrino]\nhost=d\ndatabase=loja\n"},
    {"another group of the same name's beginning is another group",
     "[tavrino2]\nhost=a\n",
     {{"host", "b"}},
     "[tavrino2]\nhost=a\n\n[tavrino]\nhost=b\n"},
    {"lines ending in CR LF get added lines ending so",
     "[client]\r\nuser=ana\r\n",
     {{"host", "loja"}},
     "[client]\r\nuser=ana\r\n\r\n[tavrino]\r\nhost=loja\r\n"},
    {"a client group after the group that sets a key: the key goes into a new section at the end",
     "[tavrino]\nhost=a\nport=1\n[client]\nport=2\n",
     {{"host", "b"}, {"port", "3"}},
     "[tavrino]\nhost=b\nport=1\n[client]\nport=2\n\n[tavrino]\nport=3\n"},
    {"a client group before the group is overridden by it",
     "[client]\nport=2\n[tavrino]\n",
     {{"port", "3"}},
     "[client]\nport=2\n[tavrino]\nport=3\n"},
    {"values that need it are quoted",
     "[tavrino]\npassword=velha\n",
     {{"password", "a#b c"}},
     "[tavrino]\npassword=\"a#b c\"\n"},
};

TEST(OptionFileText, SetsTheGroupsKeysAndKeepsEverythingElse) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    // SetGroupKeys turns text into text, so these cases need no file on disk.
    EXPECT_EQ(SetGroupKeys(c.before, "tavrino", c.keys), c.after);
  }
}

// A value as the program holds it, and the text that stands for it after the equals sign.
struct ValueCase {
  const char* name;
  std::string value;
  const char* text;
};

// Plain ASCII values stay bare; the others get double quotes, with backslash escapes inside. The
// final backslash of the third backslash-free-looking case is doubled, since alone it would escape
// the closing quote. The line break becomes a backslash and an n, which keeps the value on one
// line. Single quotes at both ends need the outer quotes, or a reader would take them for quoting
// and strip them.
const ValueCase kValueCases[] = {
    {"a plain value as it is", "loja.example-1_a@b:c/d+e,f%g", "loja.example-1_a@b:c/d+e,f%g"},
    {"empty", "", "\"\""},
    {"a comment sign", "a#b", "\"a#b\""},
    {"a semicolon", ";x", "\";x\""},
    {"leading and trailing blanks", "  a b ", "\"  a b \""},
    {"double quotes", "\"a\"", "\"\\\"a\\\"\""},
    {"single quotes at both ends", "'a'", "\"'a'\""},
    {"a backslash, also at the end", "a\\nb\\", "\"a\\\\nb\\\\\""},
    {"an equals sign", "a=b", "\"a=b\""},
    {"a line break and what looks like a key", "x\nhost=evil", "\"x\\nhost=evil\""},
    {"a carriage return, a tab and a backspace", "a\rb\tc\bd", "\"a\\rb\\tc\\bd\""},
    {"letters beyond ASCII", "ação", "\"ação\""},
};

TEST(OptionFileText, ValuesAreWrittenSoThatTheyReadBackExactly) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.name);
    // Writer and reader are checked separately against the same text, so two errors that cancel
    // each other out cannot pass.
    EXPECT_EQ(OptionValueText("password", c.value), c.text);
    EXPECT_EQ(ReadOptionValue(c.text), c.value);
    // No key is added and none changes: the file has the group's one key, with its value.
    const std::string file =
        SetGroupKeys("[tavrino]\nuser=ana\n", "tavrino", {{"password", c.value}});
    EXPECT_EQ(GroupValue(file, "tavrino", "password"), c.value);
    // With "x\nhost=evil", an unescaped line break would start a second line and give the group a
    // host of "evil".
    EXPECT_EQ(GroupValue(file, "tavrino", "host"), "");
    EXPECT_EQ(GroupValue(file, "tavrino", "user"), "ana");
  }
}

TEST(OptionFileText, ValuesThatCannotBeWrittenSafelyAreRefused) {
  struct Refused {
    std::string value;
    const char* message;
  };
  // The first value is joined from two literals because a hex escape takes as many hex digits as
  // follow: in one literal, the b would become part of the escape. The second value is one
  // character over the limit.
  const Refused refused[] = {
      {std::string("a\x01") + "b",
       "O valor de password tem um caractere de controle, que não pode ser gravado"},
      {std::string(1025, 'a'), "O valor de password é longo demais: no máximo 1024 caracteres"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    try {
      SetGroupKeys("", "tavrino", {{"password", r.value}});
      ADD_FAILURE() << "written";
    } catch (const StoreError& error) {
      EXPECT_STREQ(error.what(), r.message);
    }
  }
  // Exactly 1024 characters are still accepted, and plain letters come back without quotes.
  EXPECT_EQ(OptionValueText("password", std::string(1024, 'a')), std::string(1024, 'a'));
}

// Gives each test a fresh folder of its own, so files from one test cannot affect another.
class OptionFileWrite : public ::testing::Test {
 protected:
  testing::TempFolder folder{"option-file-write"};
  // Bound to the path inside folder, so it must stay declared after it: members are initialized in
  // the order of their declaration.
  const fs::path& dir = folder.Path();
};

// One write to a file with a given mode, and the outcome: written or refused, and the mode the
// file has afterwards.
struct ModeCase {
  const char* name;
  // When false, no file is made beforehand and mode is not used.
  bool exists;
  mode_t mode;
  const char* before;
  std::vector<OptionKey> keys;
  const char* refusal;  // nullptr: written
  mode_t after;
};

// The middle of the message. The test puts the path before it and again after it, where it
// completes the chmod command.
const char* const kRefusal =
    " pode ser lido por outros usuários, e a senha ficaria nele. Torne-o privado (chmod 600 ";

// A refusal takes two things: the file is readable by its group or by others, and the tavrino
// group would hold a non-empty password after the write. So 0640 is refused like 0644, while 0600
// and 0400 pass. It does not matter whether the password is new: with password=velha already in a
// 0644 file, even a change of host alone is refused.
const ModeCase kModeCases[] = {
    {"a new file is private", false, 0, "", {{"host", "loja"}, {"password", "s"}}, nullptr, 0600},
    {"a private file stays so",
     true,
     0600,
     "[client]\nuser=a\n",
     {{"password", "s"}},
     nullptr,
     0600},
    {"an owner-only file keeps its mode", true, 0400, "", {{"password", "s"}}, nullptr, 0400},
    {"a readable file without a password keeps its mode",
     true,
     0644,
     "[client]\nuser=a\n",
     {{"host", "loja"}},
     nullptr,
     0644},
    {"a readable file that would hold a password is refused",
     true,
     0644,
     "[client]\nuser=a\n",
     {{"host", "loja"}, {"password", "s"}},
     kRefusal,
     0644},
    {"a file its group may read is refused too",
     true,
     0640,
     "",
     {{"password", "s"}},
     kRefusal,
     0640},
    {"a readable file whose group holds a password already is refused",
     true,
     0644,
     "[tavrino]\npassword=velha\n",
     {{"host", "loja"}},
     kRefusal,
     0644},
    {"an empty password is no password", true, 0644, "", {{"password", ""}}, nullptr, 0644},
};

TEST_F(OptionFileWrite, NewFilesArePrivateAndReadableOnesRefuseAPassword) {
  // Numbers the files and also counts them. Each case leaves one file in the shared folder,
  // written or refused, so after case n the folder must hold n entries; a leftover temporary file
  // would make it n + 1.
  int n = 0;
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(++n) + ".cnf";
    const std::string path =
        c.exists ? folder.Write(name, c.before, c.mode) : (dir / name).string();
    try {
      WriteOptionGroup(path, "tavrino", c.keys);
      // Getting here means the write went through, which is right only for a case without a
      // refusal; the catch block checks the opposite.
      EXPECT_EQ(c.refusal, nullptr) << "written";
      EXPECT_EQ(ReadFile(path), SetGroupKeys(c.before, "tavrino", c.keys));
    } catch (const StoreError& error) {
      // An ASSERT, because the next line appends c.refusal to a string, which is undefined for a
      // null pointer.
      ASSERT_NE(c.refusal, nullptr) << error.what();
      EXPECT_EQ(error.what(), "O arquivo " + path + c.refusal + path + ") e salve de novo.");
      // A refusal must come before any change: the old text is still there in full.
      EXPECT_EQ(ReadFile(path), c.before);
    }
    // Checked after both outcomes: a refused file must not have its mode changed either.
    EXPECT_EQ(testing::FileMode(path), c.after);
    // Nothing is left behind but the file itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), n);
  }
}

TEST_F(OptionFileWrite, ALinkedFileIsWrittenWhereTheLinkLeads) {
  const std::string target = folder.Write("store.cnf", "[outra]\nhost=x\n", 0600);
  const std::string link = (dir / ".my.cnf").string();
  fs::create_symlink(target, link);
  WriteOptionGroup(link, "tavrino", {{"host", "loja"}});
  // Had the write replaced the link itself with a regular file, this would fail and the target
  // would keep its old text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "[outra]\nhost=x\n\n[tavrino]\nhost=loja\n");
}

TEST_F(OptionFileWrite, AFolderThatDoesNotExistIsMade) {
  // The temporary folder is new, so both the subfolder and the file are missing.
  const std::string path = (dir / "Tavrino" / "my.ini").string();
  WriteOptionGroup(path, "tavrino", {{"host", "loja"}});
  EXPECT_EQ(ReadFile(path), "[tavrino]\nhost=loja\n");
  if (testing::kFilePermissionBits) {
    EXPECT_EQ(testing::FileMode(path), 0600u);
  }
}

// The client library itself reads back what was written: a password with every sign that could
// change the file's meaning logs in, and no key comes in with it.
TEST_F(OptionFileWrite, TheClientLibraryReadsBackTheSettingsWritten) {
  TestDatabase db("writer");
  // Blanks at both ends, a comment sign, both kinds of quotes, a backslash, a semicolon, an equals
  // sign and a tab: each could be cut, stripped or misread in a badly written file.
  const std::string password = " #p\"w'd\\;=x\ty ";
  // The same password as an SQL literal, which has its own escapes: the single quote and the
  // backslash take a backslash here, while the double quote does not. Both spellings must stand
  // for the same characters or the login fails.
  db.admin().Exec("CREATE USER IF NOT EXISTS 'tavrino_writer'@'%' IDENTIFIED BY '" +
                  std::string(" #p\"w\\'d\\\\;=x\ty ") + "'");
  db.admin().Exec("GRANT SELECT ON `" + db.Name() + "`.* TO 'tavrino_writer'@'%'");
  // Mode 0600 is needed, as a file others can read would refuse the password. The [client] user
  // must lose to the one written after it.
  const std::string path = folder.Write("library.cnf", "[client]\nuser=nobody\n", 0600);
  WriteOptionGroup(path, "tavrino",
                   {{"host", "127.0.0.1"},
                    {"port", std::to_string(testing::TestPort())},
                    {"user", "tavrino_writer"},
                    {"password", password},
                    {"database", db.Name()}});
  Connection connection(ConnectionOptions{"tavrino", path});
  EXPECT_EQ(ScalarVia(connection, "select concat(current_user(), ' ', database()) as x"),
            "tavrino_writer@% " + db.Name());
  // The program's own reader must agree with the client library on the same file, down to the
  // blanks at the ends.
  const OptionGroup group = OptionGroup::Read(ConnectionOptions{"tavrino", path});
  EXPECT_EQ(group.Get("password"), password);
  db.admin().Exec("DROP USER 'tavrino_writer'@'%'");
}

}  // namespace
}  // namespace tavrino::store
