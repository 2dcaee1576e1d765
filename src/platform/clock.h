#pragma once
#include <functional>
#include <string>

namespace kuv::platform {

// The system clock as the program needs it: the current year, a millisecond
// sleep and uniform random numbers. Tests fix the year and replace the waits.
struct ClockState {
    int fixedYear = 0;                         // 0: read the system clock
    std::string fixedToday;                    // YYYYMMDD; empty: read the system clock
    std::function<void(int)> sleepOverride;    // replaces SleepMilliseconds
    std::function<double()> randomOverride;    // replaces RandomFraction
};
extern ClockState Clock;
void ResetClock();

int CurrentYear();
// Today's date as eight digits, YYYYMMDD, in local time.
std::string TodayDigits();
void SleepMilliseconds(int milliseconds);
// A uniformly random number from 0 up to (not including) 1.
double RandomFraction();

}  // namespace kuv::platform
