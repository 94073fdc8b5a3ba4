/*
 * Turns a locale's time and number formats into the store layer's settings, and writes times with
 * them. ReadRegionalSettings has the long time format parsed for the hour's shape and the marker's
 * place, and falls back on the short format for the separator. TimeToStr then relies on those
 * settings alone and asks no locale.
 */
#include "app/regional.h"

#include <QDateTime>

namespace tavrino::app {

namespace {

// A separator the store layer can carry: one printable ASCII character that is no letter.
bool UsableSeparator(QChar c) {
  // A null QChar, which afterHour holds when nothing follows the hour, fails the first test.
  return c.unicode() > u' ' && c.unicode() < 0x7F && !c.isLetterOrNumber() && c != u'\'';
}

// A text of several characters, or one outside ASCII such as the Arabic decimal separator, gives
// the fallback.
char AsSeparator(const QString& text, char fallback) {
  return text.size() == 1 && UsableSeparator(text[0]) ? static_cast<char>(text[0].unicode())
                                                      : fallback;
}

// What a Qt time format pattern says about the hour, the marker and the separator.
struct TimePattern {
  qsizetype hourAt = -1;
  qsizetype hourLength = 0;
  bool hour24 = false;  // "H": 0 to 23 whatever the marker
  qsizetype markerAt = -1;
  QChar afterHour;  // the character that follows the hour field, if any
};

// Quoted text is skipped, so letters in it are not taken for fields. "h:mm:ss AP" gives hourAt 0,
// hourLength 1, afterHour ":" and markerAt 8.
TimePattern ParseTimePattern(const QString& format) {
  TimePattern pattern;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if ((c == u'h' || c == u'H') && pattern.hourAt < 0) {
      qsizetype end = i;
      while (end < format.size() && format[end] == c) ++end;
      pattern.hourAt = i;
      pattern.hourLength = end - i;
      pattern.hour24 = c == u'H';
      if (end < format.size()) pattern.afterHour = format[end];
      // The loop's own ++i then lands on the character after the hour field.
      i = end - 1;
    } else if ((c == u'a' || c == u'A') && pattern.markerAt < 0) {
      pattern.markerAt = i;
    }
  }
  return pattern;
}

}  // namespace

store::RegionalSettings ReadRegionalSettings(const QLocale& locale) {
  store::RegionalSettings settings;
  settings.decimalSeparator = AsSeparator(locale.decimalPoint(), '.');

  const TimePattern longFormat = ParseTimePattern(locale.timeFormat(QLocale::LongFormat));
  settings.hourLeadingZero = longFormat.hourLength >= 2;
  // A pattern with "H" stays on the 24-hour clock even when it has a marker.
  settings.twelveHour = longFormat.markerAt >= 0 && longFormat.hourAt >= 0 && !longFormat.hour24;
  settings.markerInFront = settings.twelveHour && longFormat.markerAt < longFormat.hourAt;
  settings.amMarker = locale.amText().toStdString();
  settings.pmMarker = locale.pmText().toStdString();

  // Some long formats spell the fields out ("h시 m분 s초"); the short one then shows the separator.
  const TimePattern shortFormat = ParseTimePattern(locale.timeFormat(QLocale::ShortFormat));
  // When neither format has a usable character after the hour, the separator keeps its default.
  if (UsableSeparator(longFormat.afterHour)) {
    settings.timeSeparator = static_cast<char>(longFormat.afterHour.unicode());
  } else if (UsableSeparator(shortFormat.afterHour)) {
    settings.timeSeparator = static_cast<char>(shortFormat.afterHour.unicode());
  }
  return settings;
}

QString TimeToStr(const store::DateTime& value, const store::RegionalSettings& settings) {
  int hour = value.Hour();
  QString marker;
  if (settings.twelveHour) {
    marker = QString::fromStdString(hour < 12 ? settings.amMarker : settings.pmMarker);
    // Hour 0 gives 11 % 12 + 1 = 12, 12 gives 12 and 13 gives 1.
    hour = (hour + 11) % 12 + 1;
  }
  const QChar separator = QLatin1Char(settings.timeSeparator);
  QString text = QStringLiteral("%1%2%3%4%5")
                     .arg(hour, settings.hourLeadingZero ? 2 : 1, 10, QLatin1Char('0'))
                     .arg(separator)
                     .arg(value.Minute(), 2, 10, QLatin1Char('0'))
                     .arg(separator)
                     .arg(value.Second(), 2, 10, QLatin1Char('0'));
  if (!settings.twelveHour) return text;
  return settings.markerInFront ? marker + u' ' + text : text + u' ' + marker;
}

store::DateTime Now() {
  // Date and time come from one reading; two readings around midnight could pair the old day with
  // the new time.
  const QDateTime now = QDateTime::currentDateTime();
  const QDate date = now.date();
  const QTime time = now.time();
  return store::DateTime::FromCivil(date.year(), date.month(), date.day(), time.hour(),
                                    time.minute(), time.second(), time.msec());
}

}  // namespace tavrino::app
