/*
 * Runs Query against a live test server and checks both ends: the statements the server received
 * and the values the caller reads back. The fixture gives a test its own database and one
 * Connection, on which the test builds its Query objects. Text is gathered in SQL(), then goes out
 * by Open() when rows are expected or by ExecSQL() when none are, and rows are read with
 * FieldByName() and Next() until Eof(). Errors arrive as StoreError, so the failing calls sit in
 * try blocks.
 */
#include "store/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_error.h"
#include "test_server.h"

namespace tavrino::store {
namespace {

using testing::TestDatabase;

class QueryTest : public ::testing::Test {
 protected:
  QueryTest() : db_("query"), connection_(db_.Options()) {}

  // Opens a one-statement query and returns the values of `column` over every row.
  std::vector<std::string> Column(const std::string& sql, const std::string& column) {
    Query query(connection_, "qry");
    query.SQL().Add(sql);
    query.Open();
    std::vector<std::string> values;
    for (; !query.Eof(); query.Next()) values.push_back(query.FieldByName(column).AsString());
    return values;
  }

  // The order of these two members matters: connection_ is built from db_.Options(), so db_ must
  // be declared first. Destruction runs the other way, and the connection goes before its
  // database.
  TestDatabase db_;
  Connection connection_;
};

TEST_F(QueryTest, ServerReceivesLinesJoinedByCrLfAndTrimmedAtBothEnds) {
  Query query(connection_, "qryEu");
  query.SQL().Add("  select 1 as a, ");            // leading blanks of the text go
  query.SQL().Add("'12:30:00' as hora,  ");          // inner trailing blanks stay
  query.SQL().Add("2 as b ");                        // trailing blank of the last line goes
  query.Open();
  // The trim works on the joined text and not line by line, so the two blanks after "hora," stay
  // in front of their CR LF.
  const std::string expected = "select 1 as a, \r\n'12:30:00' as hora,  \r\n2 as b";
  EXPECT_EQ(query.Text(), expected);
  EXPECT_EQ(query.FieldByName("hora").AsString(), "12:30:00");

  query.SQL().Clear();
  query.SQL().Add("\tselect 3 as c\t");
  // An empty last line adds only a CR LF at the end of the text, and the trim takes that too,
  // along with the tabs: "\tselect 3 as c\t\r\n" reaches the server as "select 3 as c".
  query.SQL().Add("");
  query.Open();

  EXPECT_EQ(db_.Statements(connection_.ThreadId()),
            testing::DepoisDoInicio({expected, "select 3 as c"}));
}

struct ValueCase {
  const char* expression;  // a select-list expression over table v
  char separator;
  const char* text;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ValueCase. A failing case then shows its expression and separator instead of raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.expression << " with '" << c.separator << "'";
}

// QueryTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ValueTextTest : public QueryTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTextTest, ReadsValuesAsTextByColumnType) {
  // The second row is there for the sums: 12.5 + 0 gives 12.5, and 0.1 + 0.2 as doubles gives
  // 0.30000000000000004, which must read as 0,3. The select below ends in "limit 1" because two
  // rows would give two values.
  db_.Load(
      "CREATE TABLE v (dec_half DECIMAL(12,3), dec_whole DECIMAL(12,3), i INT, neg INT, "
      "  nothing DECIMAL(12,3), dbl DOUBLE, big BIGINT UNSIGNED, flag TINYINT(1), "
      "  tiny TINYINT, name VARCHAR(10));"
      "INSERT INTO v VALUES (12.5, 5, 5, -3, NULL, 0.1, 18446744073709551615, 1, -7, 'ab');"
      "INSERT INTO v VALUES (0, 0, 0, 0, NULL, 0.2, 0, 0, 0, 'cd');");
  const ValueCase& c = GetParam();
  RegionalSettings regional;
  regional.decimalSeparator = c.separator;
  connection_.SetRegionalSettings(regional);
  EXPECT_EQ(Column(std::string("select ") + c.expression + " as x from v limit 1", "x"),
            std::vector<std::string>{c.text});
}

// The cases pin the text form: a DECIMAL(12,3) of 5 loses its zeros and its separator, NULL gives
// empty text, and exponents carry neither a plus sign nor padding (1E15, 2E-5). The largest BIGINT
// UNSIGNED, 2^64 - 1, would not fit a signed 64-bit integer, and TINYINT(1) stays a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueTextTest,
    ::testing::Values(
        ValueCase{"dec_half", ',', "12,5"}, ValueCase{"dec_half", '.', "12.5"},
        ValueCase{"dec_whole", ',', "5"}, ValueCase{"i", ',', "5"}, ValueCase{"neg", ',', "-3"},
        ValueCase{"nothing", ',', ""}, ValueCase{"(select sum(nothing) from v)", ',', ""},
        ValueCase{"(select sum(dec_half) from v)", ',', "12,5"},
        ValueCase{"(select sum(dbl) from v)", ',', "0,3"},
        ValueCase{"(select sum(dbl) from v)", '.', "0.3"},
        ValueCase{"cast(1e15 as double)", ',', "1E15"},
        ValueCase{"cast(0.00002 as double)", ',', "2E-5"},
        ValueCase{"cast(-1.5 as decimal(5,2))", ',', "-1,5"}, ValueCase{"big", ',',
                                                                        "18446744073709551615"},
        ValueCase{"tiny", ',', "-7"}, ValueCase{"flag", ',', "1"},
        ValueCase{"name", ',', "ab"}));

TEST_F(QueryTest, WalksRowsWithRecordCountRecNoAndEof) {
  db_.Load("CREATE TABLE t (id INT); INSERT INTO t VALUES (10), (20), (30);");
  Query query(connection_);
  query.SQL().Add("select id from t order by id");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
  std::vector<std::pair<int, std::string>> seen;
  while (!query.Eof()) {
    // RecNo() counts from 1, and "ID" finds the column selected as "id", so the lookup ignores
    // case.
    seen.emplace_back(query.RecNo(), query.FieldByName("ID").AsString());
    query.Next();
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "10"}, {2, "20"}, {3, "30"}}));
  EXPECT_TRUE(query.Eof());

  // The same object is used again after reaching its end: the new Open() must replace the count of
  // 3 with 0, and an empty result is at Eof() before any Next().
  query.SQL().Clear();
  query.SQL().Add("select id from t where id > 100");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_TRUE(query.Eof());
}

TEST_F(QueryTest, ChangingTheTextClosesTheQueryButCloseKeepsTheText) {
  Query query(connection_);
  query.SQL().Add("select 1 as a");
  query.Open();
  ASSERT_TRUE(query.Active());
  query.Close();
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.SQL().Items(), std::vector<std::string>{"select 1 as a"});
  query.Open();
  // Even an empty line counts as a change of text. Eof() is true on a closed query, so a loop that
  // runs until Eof() ends at once.
  query.SQL().Add("");
  EXPECT_FALSE(query.Active());
  EXPECT_TRUE(query.Eof());
}

TEST_F(QueryTest, MissingColumnNamesTheObject) {
  struct Case {
    const char* objectName;
    const char* message;
  };
  // "qt" is the beginning of the existing column "qtde", so the lookup must compare whole names.
  // An object without a name drops the "name: " prefix from the message.
  for (const Case& c : {Case{"qryInvetario", "qryInvetario: Field 'qt' not found"},
                        Case{"", "Field 'qt' not found"}}) {
    Query query(connection_, c.objectName);
    query.SQL().Add("select 1 as qtde");
    query.Open();
    try {
      query.FieldByName("qt");
      ADD_FAILURE() << "no error for a missing column";
    } catch (const StoreError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST_F(QueryTest, ReadsDatesAndTimesFromDayZero) {
  db_.admin().Exec("USE " + db_.Name());
  // With an empty sql_mode the server stores zero dates, and turns 2024-02-30 into one, instead of
  // refusing the insert. The mode belongs to a single session, so the script that follows must run
  // on this same admin connection.
  db_.admin().Exec("SET SESSION sql_mode=''");
  db_.admin().ExecScript(
      "CREATE TABLE d (d DATE, dt DATETIME, ts TIMESTAMP NULL, t TIME, s VARCHAR(20));"
      "INSERT INTO d VALUES ('2024-01-05', '2024-03-09 07:08:09.5', '2023-12-31 23:59:59', "
      "'12:30:00', '2024-02-03');"
      "INSERT INTO d VALUES ('0000-00-00', '0000-00-00 00:00:00', NULL, '25:01:02', 'abc');"
      "INSERT INTO d VALUES (NULL, '2024-02-30 10:00:00', NULL, NULL, NULL);");
  Query query(connection_, "qryInvetario");
  query.SQL().Add("select d, dt, ts, t, s from d");
  query.Open();

  struct Expected {
    const char* column;
    const char* date;
    const char* time;
  };
  // Day zero is 1899-12-30. The TIME 25:01:02 is one day and 01:01:02, hence 18991231 with
  // 01:01:02. The second row leaves out "s" because reading 'abc' as a date throws; that is
  // checked after the loop.
  const std::vector<std::vector<Expected>> rows = {
      {{"d", "20240105", "00:00:00"},
       {"dt", "20240309", "07:08:09"},
       {"ts", "20231231", "23:59:59"},
       {"t", "18991230", "12:30:00"},
       {"s", "20240203", "00:00:00"}},
      // the zero date reads as NULL, so as day zero; a TIME past 24 hours runs into day one
      {{"d", "18991230", "00:00:00"},
       {"dt", "18991230", "00:00:00"},
       {"ts", "18991230", "00:00:00"},
       {"t", "18991231", "01:01:02"}},
      // NULL and a date that does not exist read as zero
      {{"d", "18991230", "00:00:00"},
       {"dt", "18991230", "00:00:00"},
       {"t", "18991230", "00:00:00"},
       {"s", "18991230", "00:00:00"}},
  };
  for (const auto& row : rows) {
    ASSERT_FALSE(query.Eof());
    for (const Expected& e : row) {
      const DateTime value = query.FieldByName(e.column).AsDateTime();
      EXPECT_EQ(FormatYyyymmdd(value), e.date) << "row " << query.RecNo() << " " << e.column;
      EXPECT_EQ(FormatHhmmss(value, ':'), e.time) << "row " << query.RecNo() << " " << e.column;
    }
    query.Next();
  }
  EXPECT_TRUE(query.Eof());

  // A second Open() runs the statement again and starts at the first row, so one Next() reaches
  // the row that holds 'abc'.
  query.Open();
  query.Next();
  try {
    query.FieldByName("s").AsDateTime();
    ADD_FAILURE() << "text that is no date read as a date";
  } catch (const StoreError& error) {
    EXPECT_STREQ(error.what(), "qryInvetario: 'abc' is not a valid date and time (field 's')");
  }
}

TEST_F(QueryTest, StatementErrorCarriesTheServerText) {
  Query query(connection_, "qryRotina");
  query.SQL().Add("update nope set qtestoque=0");
  try {
    query.ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    // 1146 is the server's number for a table that does not exist. The message is the server's own
    // text, without the object name that FieldByName() puts before its errors.
    EXPECT_EQ(error.errorNumber(), 1146u);
    EXPECT_EQ(std::string(error.what()), "Table '" + db_.Name() + ".nope' doesn't exist");
  }
  // the connection survives a refused statement
  const unsigned long thread = connection_.ThreadId();
  query.SQL().Clear();
  query.SQL().Add("select 1 as a");
  query.Open();
  EXPECT_EQ(connection_.ThreadId(), thread);
}

TEST_F(QueryTest, ExecSqlTakesEffectAtOnceInAutoCommit) {
  // InnoDB matters here: it is transactional, so an update still waiting for a commit would not
  // show in the other session's select.
  db_.Load("CREATE TABLE p (id INT PRIMARY KEY, q DECIMAL(12,3)) ENGINE=InnoDB;"
           "INSERT INTO p VALUES (1, 7);");
  Query query(connection_, "qryRotina");
  query.SQL().Add("update p set q=0");
  query.SQL().Add("where id=1");
  query.ExecSQL();
  EXPECT_FALSE(query.Active());
  // another session sees it at once: nothing waits for a commit
  EXPECT_EQ(db_.admin().Scalar("select q from " + db_.Name() + ".p"), "0.000");
}

TEST_F(QueryTest, OneConnectionServesEveryObjectAndEveryRun) {
  // The connection is made on first use: building it sends nothing, and the first Open() below
  // connects.
  EXPECT_FALSE(connection_.Connected());
  Query first(connection_, "qryEu");
  Query second(connection_, "qryRotina");
  unsigned long thread = 0;
  for (int run = 0; run < 2; ++run) {
    first.SQL().Clear();
    first.SQL().Add("select 1 as a");
    first.Open();
    second.SQL().Clear();
    second.SQL().Add("do 1");
    second.ExecSQL();
    // The thread id is taken after the first run, so the comparison has force in the second, where
    // a reconnection would show as another id.
    if (run == 0) thread = connection_.ThreadId();
    EXPECT_EQ(connection_.ThreadId(), thread);
  }
  EXPECT_NE(thread, 0u);
  // Two runs of two statements make the 4; the statements that start a session are counted once,
  // which also shows that neither query opened a session of its own.
  EXPECT_EQ(db_.Statements(thread).size(), testing::kInicioDaSessao.size() + 4);
}

}  // namespace
}  // namespace tavrino::store
