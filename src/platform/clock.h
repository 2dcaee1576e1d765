#pragma once

namespace kuv::platform {

// The system clock as the program needs it. Tests fix the year so that
// two-digit years do not depend on the day the tests run.
struct ClockState {
    int fixedYear = 0;  // 0: read the system clock
};
extern ClockState Clock;
void ResetClock();

int CurrentYear();

}  // namespace kuv::platform
