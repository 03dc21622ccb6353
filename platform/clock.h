// Local and UTC time taken from one instant.
#pragma once

struct LocalTimeParts {
  int year;
  int month;      // 1 to 12
  int day;        // 1 to 31
  int weekday;    // 0 Sunday to 6 Saturday
  int hour;
  int minute;
  int second;
  int millisecond;
};

// Local time now.
LocalTimeParts CurrentLocalTime();

// Local and UTC time of the same instant.
void CurrentLocalAndUtcTime(LocalTimeParts* local, LocalTimeParts* utc);

// The time as seconds on one continuous scale, so that differences of two
// values are distances in seconds.
void ClockSeconds(long long* seconds, const LocalTimeParts& time);

// Tests may pin the clock: ZBR_TEST_FIXED_TIME="YYYY-MM-DD HH:MM:SS" makes
// every reading return that local time (UTC equal to it).
