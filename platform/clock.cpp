/*
 * Breaks one reading of the realtime clock into local and UTC parts, unless an environment
 * variable pins both, and turns such parts into a count of seconds.
 */
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

LocalTimeParts FromTm(const tm& t, long nanoseconds) {
  return LocalTimeParts{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday,
                        t.tm_hour,        t.tm_min,     t.tm_sec,  static_cast<int>(nanoseconds / 1000000)};
}

bool FixedTime(LocalTimeParts* parts) {
  const char* fixed = getenv("ZBR_TEST_FIXED_TIME");
  if (fixed == nullptr || *fixed == '\0') return false;
  tm t{};
  if (sscanf(fixed, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
    return false;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // timegm normalises fields that are out of range and gmtime_r then fills in the weekday, so
  // 2021-02-30 becomes 2021-03-02, a Tuesday.
  time_t asUtc = timegm(&t);
  tm normal{};
  gmtime_r(&asUtc, &normal);
  *parts = FromTm(normal, 0);
  return true;
}

}  // namespace

void CurrentLocalAndUtcTime(LocalTimeParts* local, LocalTimeParts* utc) {
  if (FixedTime(local)) {
    *utc = *local;
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm localTm{}, utcTm{};
  localtime_r(&now.tv_sec, &localTm);
  gmtime_r(&now.tv_sec, &utcTm);
  *local = FromTm(localTm, now.tv_nsec);
  *utc = FromTm(utcTm, now.tv_nsec);
}

LocalTimeParts CurrentLocalTime() {
  LocalTimeParts local, utc;
  CurrentLocalAndUtcTime(&local, &utc);
  return local;
}

void ClockSeconds(long long* seconds, const LocalTimeParts& time) {
  // Days from the civil date (proleptic Gregorian), then seconds.
  long long y = time.year - (time.month <= 2 ? 1 : 0);
  // Rounds towards minus infinity, since plain division would put year -1 into era 0.
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long m = time.month;
  // Years start in March here, so the leap day falls last: 5 March has m - 3 = 0 and doy 2 / 5 + 5
  // - 1 = 4.
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long days = era * 146097 + doe;
  *seconds = ((days * 24 + time.hour) * 60 + time.minute) * 60 + time.second;
}
