#pragma once
// The time line at the head of a capture log: the time of day in the user's
// regional long-time form, as the desktop's clock settings give it.
#include <string>

class QLocale;
class QTime;

// The time of day in the locale's long-time form, without date, fractions of a
// second or time zone: hour, minutes and seconds with the locale's separator, and
// the day-half designator where the locale's clock has 12 hours.
std::string LongTimeText(const QTime& time, const QLocale& locale);
