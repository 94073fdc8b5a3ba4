#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/connection.h"
#include "store/date_time.h"

namespace tavrino::store {

class Query;

// A column of the current row of an open query, read on demand.
class Field {
 public:
  // Integers as their digits, floating and decimal values as number text in the desktop's
  // format, NULL as the empty text.
  std::string AsString() const;
  // DATE, TIME, DATETIME and TIMESTAMP as date-time values; NULL and dates that are no real date
  // (the zero date above all) read as zero.
  DateTime AsDateTime() const;
  // The value exactly as the server wrote it (a DECIMAL keeps its scale); NULL reads as empty.
  std::string AsServerText() const;
  // The same without a copy: valid until the query moves on.
  std::string_view AsServerView() const;
  bool IsNull() const;
  // The decimal places of a DECIMAL column; -1 for a column of any other type.
  int DecimalScale() const;

 private:
  friend class Query;
  Field(const Query& query, unsigned index) : query_(&query), index_(index) {}
  const Query* query_;
  unsigned index_;
};

// A statement object: one SQL text at a time, built line by line, sent as plain text.
class Query {
 public:
  class Lines {
   public:
    // Empties the text; closes the query.
    void Clear();
    // Appends one line exactly as given; closes the query.
    void Add(std::string line);
    const std::vector<std::string>& Items() const { return query_.lines_; }

   private:
    friend class Query;
    explicit Lines(Query& query) : query_(query) {}
    Query& query_;
  };

  explicit Query(Connection& connection, std::string name = {});
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  const std::string& Name() const noexcept { return name_; }
  Lines SQL() { return Lines(*this); }
  // The text the server receives: each line followed by CR LF, then blanks and control
  // characters stripped from both ends of the whole text.
  std::string Text() const;

  void Close() noexcept;
  // Runs the text as a query, fetches every row and stands on the first one.
  void Open();
  // Runs the text as a query whose rows arrive one at a time as Next moves on, and stands on the
  // first one: for results too large to hold. RecordCount stays 0, and no other statement may use
  // the connection until the query is closed or has passed its last row.
  void OpenForward();
  // Runs the text as a statement that returns no rows; the query stays closed.
  void ExecSQL();

  bool Active() const noexcept { return result_ != nullptr; }
  bool Eof() const noexcept;
  void Next();
  int RecordCount() const noexcept;
  // 1-based number of the current row; 0 when closed or empty.
  int RecNo() const noexcept;
  // Finds a column of the result by name, ignoring case. Raises "Field 'NAME' not found",
  // prefixed with the object's name and ": " when it has one.
  Field FieldByName(std::string_view name) const;
  // The column at this position of the result, counted from 0.
  Field FieldByNumber(unsigned index) const;

 private:
  friend class Field;
  std::string_view Value(unsigned index, bool& isNull) const;

  Connection& connection_;
  std::string name_;
  std::vector<std::string> lines_;
  ResultHandle result_;
  char** row_ = nullptr;
  unsigned long* lengths_ = nullptr;
  int recNo_ = 0;
  int recordCount_ = 0;
  bool forward_ = false;
};

}  // namespace tavrino::store
