#pragma once

#include <QLocale>
#include <QString>

#include "store/date_time.h"
#include "store/regional_settings.h"

namespace tavrino::app {

// The desktop's regional settings as a locale gives them: its decimal point, and the time
// separator, hour shape and AM/PM marker of its time format.
store::RegionalSettings ReadRegionalSettings(const QLocale& locale);

// The time of day of value in the long time format of settings (TimeToStr): the hour with or
// without a leading zero, two-digit minutes and seconds, and on a 12-hour clock the marker in
// front followed by a blank or behind after a blank.
QString TimeToStr(const store::DateTime& value, const store::RegionalSettings& settings);

// The current local date and time, to the millisecond.
store::DateTime Now();

}  // namespace tavrino::app
