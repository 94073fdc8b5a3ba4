/*
 * Runs one SQL text at a time over a connection and reads the rows back as server text, locally
 * formatted numbers or date-time values. Opening joins the stored lines, sends them and steps onto
 * the first row; each later step replaces the row pointer and the lengths array, through which
 * field values are read. A Field holds just a pointer to its query and a column index, so it must
 * not outlive the query and gives the value of whichever row is current. Changing the lines closes
 * the result, so an open result belongs to the present text.
 */
#include "store/query.h"

#include <mysql.h>

#include <charconv>
#include <optional>

#include "store/number_text.h"
#include "store/store_error.h"

namespace tavrino::store {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only ('A' 65 + 32 = 'a' 97); other bytes, such as those of accented
    // UTF-8 letters, must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsBlankOrControl(char c) {
  // Without the cast, bytes above 127 would be negative where char is signed, and accented UTF-8
  // text would count as blank.
  return static_cast<unsigned char>(c) <= ' ';
}

// Reads a run of digits as a number; advances text past it. nullopt when there is none.
std::optional<long long> TakeNumber(std::string_view& text, std::size_t maxDigits = 18) {
  std::size_t n = 0;
  while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  long long value = 0;
  // The conversion needs no error check: n is at least 1, and the default limit of 18 digits fits
  // a long long. Digits past the limit stay in text, so a five-digit year fails at the separator
  // that should follow.
  std::from_chars(text.data(), text.data() + n, value);
  text.remove_prefix(n);
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  // A mismatch consumes nothing, so callers can test for optional parts or try one separator after
  // another.
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// "HH:MM:SS[.ffffff]" (hours may exceed 23 for TIME values) into milliseconds; nullopt if
// malformed.
std::optional<long long> ParseTimeOfDay(std::string_view& text) {
  auto hours = TakeNumber(text, 4);
  if (!hours || !TakeChar(text, ':')) return std::nullopt;
  auto minutes = TakeNumber(text, 2);
  if (!minutes || !TakeChar(text, ':')) return std::nullopt;
  auto seconds = TakeNumber(text, 2);
  if (!seconds || *minutes > 59 || *seconds > 59) return std::nullopt;
  long long ms = ((*hours * 60 + *minutes) * 60 + *seconds) * 1000;
  if (TakeChar(text, '.')) {
    long long fraction = 0;
    int digits = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      // Digits after the third are consumed but dropped, not rounded: .123987 gives 123.
      if (digits < 3) {
        fraction = fraction * 10 + (text.front() - '0');
        ++digits;
      }
      text.remove_prefix(1);
    }
    // Pads a short fraction to milliseconds: .5 becomes 500 and .05 becomes 50.
    while (digits < 3) {
      fraction *= 10;
      ++digits;
    }
    ms += fraction;
  }
  return ms;
}

bool IsLeapYear(long long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYY-MM-DD" with an optional " HH:MM:SS[.ffffff]". A date that is no real date (the zero
// date above all) gives nullopt; so does any other text.
std::optional<DateTime> ParseDateTime(std::string_view text) {
  auto year = TakeNumber(text, 4);
  if (!year || !TakeChar(text, '-')) return std::nullopt;
  auto month = TakeNumber(text, 2);
  if (!month || !TakeChar(text, '-')) return std::nullopt;
  auto day = TakeNumber(text, 2);
  if (!day) return std::nullopt;
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes the table below; 0000-00-00 stops here.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const int monthDays = kDaysInMonth[*month - 1] + (*month == 2 && IsLeapYear(*year) ? 1 : 0);
  if (*day > monthDays) return std::nullopt;
  DateTime value = DateTime::FromCivil(static_cast<int>(*year), static_cast<int>(*month),
                                       static_cast<int>(*day));
  if (TakeChar(text, ' ') || TakeChar(text, 'T')) {
    auto ms = ParseTimeOfDay(text);
    // A time of day must stay below 24 hours here; only ParseTime carries extra hours into days.
    if (!ms || *ms >= 86'400'000) return std::nullopt;
    value.msOfDay = static_cast<std::int32_t>(*ms);
  }
  if (!text.empty()) return std::nullopt;
  return value;
}

// A TIME value "[-]H:MM:SS[.ffffff]" on day zero; hours beyond 23 run into the following days.
std::optional<DateTime> ParseTime(std::string_view text) {
  const bool negative = TakeChar(text, '-');
  auto ms = ParseTimeOfDay(text);
  if (!ms || !text.empty()) return std::nullopt;
  const long long total = negative ? -*ms : *ms;
  constexpr long long kDay = 86'400'000;
  DateTime value;
  // Rounds down, so that msOfDay is never negative: -01:00:00 is -3,600,000 ms, which gives day -1
  // and 82,800,000 ms, or 23:00 of the day before.
  value.days = total >= 0 ? total / kDay : -((-total + kDay - 1) / kDay);
  value.msOfDay = static_cast<std::int32_t>(total - value.days * kDay);
  return value;
}

}  // namespace

// ---- Field ----

bool Field::IsNull() const {
  bool isNull = false;
  query_->Value(index_, isNull);
  return isNull;
}

int Field::DecimalScale() const {
  // Reads the column's description, not the row: it works on an empty result, but the query must
  // be open.
  const MYSQL_FIELD* field = mysql_fetch_field_direct(query_->result_.get(), index_);
  return field->type == MYSQL_TYPE_NEWDECIMAL ? static_cast<int>(field->decimals) : -1;
}

std::string Field::AsServerText() const {
  bool isNull = false;
  return std::string(query_->Value(index_, isNull));
}

std::string_view Field::AsServerView() const {
  bool isNull = false;
  return query_->Value(index_, isNull);
}

std::string Field::AsString() const {
  bool isNull = false;
  const std::string_view raw = query_->Value(index_, isNull);
  // Value also reports null when there is no current row, so a closed query returns here before
  // its missing result is used.
  if (isNull) return {};
  const MYSQL_FIELD* field = mysql_fetch_field_direct(query_->result_.get(), index_);
  switch (field->type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      double value = 0;
      const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
      // Text that does not convert as a whole is returned as the server wrote it.
      if (error != std::errc() || end != raw.data() + raw.size()) return std::string(raw);
      return FloatToText(value, query_->connection_.Regional().decimalSeparator);
    }
    default:
      return std::string(raw);
  }
}

DateTime Field::AsDateTime() const {
  bool isNull = false;
  const std::string_view raw = query_->Value(index_, isNull);
  if (isNull) return {};
  const MYSQL_FIELD* field = mysql_fetch_field_direct(query_->result_.get(), index_);
  switch (field->type) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
      return ParseDateTime(raw).value_or(DateTime{});
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
      return ParseTime(raw).value_or(DateTime{});
    default:
      // Both parsers take their own copy of the view, so the second starts again from the full
      // text. Unlike the date and time columns above, a value that neither accepts raises an
      // error.
      if (auto value = ParseDateTime(raw)) return *value;
      if (auto value = ParseTime(raw)) return *value;
      const std::string& name = query_->Name();
      throw StoreError((name.empty() ? "" : name + ": ") + "'" + std::string(raw) +
                       "' is not a valid date and time (field '" + field->name + "')");
  }
}

// ---- Query ----

Query::Query(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

void Query::Lines::Clear() {
  query_.Close();
  query_.lines_.clear();
}

void Query::Lines::Add(std::string line) {
  query_.Close();
  query_.lines_.push_back(std::move(line));
}

std::string Query::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  // Only the outer ends are trimmed: the lines "SELECT 1" and "" give "SELECT 1", while line
  // breaks inside the text remain. Text that is all blanks becomes empty.
  std::size_t end = text.size();
  while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
  text.resize(end);
  std::size_t begin = 0;
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  text.erase(0, begin);
  return text;
}

void Query::Close() noexcept {
  // The row and its lengths belong to the result, so they are cleared along with it. Closing twice
  // is harmless.
  result_.reset();
  row_ = nullptr;
  lengths_ = nullptr;
  recNo_ = 0;
  recordCount_ = 0;
  forward_ = false;
}

void Query::Open() {
  Close();
  result_ = connection_.Query(Text());
  if (!result_) return;  // a statement without a result set: nothing to walk
  recordCount_ = static_cast<int>(mysql_num_rows(result_.get()));
  Next();
}

void Query::OpenForward() {
  Close();
  result_ = connection_.QueryForward(Text());
  if (!result_) return;
  // Set before the first fetch, because Next checks the connection for a failure only when this
  // flag is on.
  forward_ = true;
  Next();
}

void Query::ExecSQL() {
  Close();
  connection_.Execute(Text());
}

bool Query::Eof() const noexcept {
  return row_ == nullptr;
}

void Query::Next() {
  if (!result_) return;
  MYSQL_ROW row = mysql_fetch_row(result_.get());
  if (row == nullptr) {
    // The result itself stays open past the last row: columns can still be found, their values
    // read as null, and RecNo keeps the last row's number.
    row_ = nullptr;
    lengths_ = nullptr;
    // A forward result ends at its last row or where the connection broke.
    if (forward_) connection_.CheckForward();
    return;
  }
  row_ = row;
  // The lengths describe the row just fetched and must be taken again after each fetch.
  lengths_ = mysql_fetch_lengths(result_.get());
  ++recNo_;
  // The server is answering: a read time-out counts from the latest rows (every few thousand, so
  // that reading the clock costs nothing worth measuring).
  if (forward_ && recNo_ % 4096 == 0) connection_.Answered();
}

int Query::RecordCount() const noexcept {
  return recordCount_;
}

int Query::RecNo() const noexcept {
  return recNo_;
}

Field Query::FieldByName(std::string_view name) const {
  // Columns are found even when the result has no rows. If two share a name, the first wins;
  // FieldByNumber reaches the other. The Field found stays usable as the query moves on, which
  // saves repeating this search for each row.
  if (result_) {
    const unsigned count = mysql_num_fields(result_.get());
    for (unsigned i = 0; i < count; ++i) {
      const MYSQL_FIELD* field = mysql_fetch_field_direct(result_.get(), i);
      if (EqualsIgnoringCase(std::string_view(field->name, field->name_length), name)) {
        return Field(*this, i);
      }
    }
  }
  throw StoreError((name_.empty() ? "" : name_ + ": ") + "Field '" + std::string(name) +
                   "' not found");
}

Field Query::FieldByNumber(unsigned index) const {
  if (result_ == nullptr || index >= mysql_num_fields(result_.get())) {
    throw StoreError((name_.empty() ? "" : name_ + ": ") + "Field " + std::to_string(index) +
                     " not found");
  }
  return Field(*this, index);
}

std::string_view Query::Value(unsigned index, bool& isNull) const {
  if (row_ == nullptr || row_[index] == nullptr) {
    isNull = true;
    return {};
  }
  isNull = false;
  // The length comes from the server's data, not from a terminating zero, so binary values with
  // zero bytes stay whole.
  return std::string_view(row_[index], lengths_[index]);
}

}  // namespace tavrino::store
