/*
 * Checks that ReadRegionalSettings gives the separators, the hour's form and the morning marker
 * that each locale in the table calls for. The locale is passed in by name, so the result does not
 * hang on the machine's own.
 */
#include "app/regional.h"

#include <gtest/gtest.h>

namespace tavrino::app {
namespace {

TEST(RegionalSettings, AreReadFromTheDesktopsLocale) {
  const struct {
    const char* locale;
    char decimal, separator;
    bool leadingZero, twelveHour, markerInFront;
    const char* am;
  } cases[] = {
      {"pt_BR", ',', ':', true, false, false, "AM"},
      {"de_DE", ',', ':', true, false, false, "AM"},
      {"en_US", '.', ':', false, true, false, "AM"},
      {"fi_FI", ',', '.', false, false, false, "ap."},
      {"ko_KR", '.', ':', false, true, true, "오전"},
  };
  for (const auto& c : cases) {
    // Puts the locale's name into a failure's message, as every row meets the same expectations.
    SCOPED_TRACE(c.locale);
    const store::RegionalSettings settings = ReadRegionalSettings(QLocale(c.locale));
    EXPECT_EQ(settings.decimalSeparator, c.decimal);
    EXPECT_EQ(settings.timeSeparator, c.separator);
    EXPECT_EQ(settings.hourLeadingZero, c.leadingZero);
    EXPECT_EQ(settings.twelveHour, c.twelveHour);
    EXPECT_EQ(settings.markerInFront, c.markerInFront);
    EXPECT_EQ(settings.amMarker, c.am);
  }
}

}  // namespace
}  // namespace tavrino::app
