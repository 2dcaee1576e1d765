#include "platform/clock.h"

#include <ctime>

namespace kuv::platform {

ClockState Clock;

void ResetClock() { Clock = ClockState{}; }

int CurrentYear() {
    if (Clock.fixedYear != 0) return Clock.fixedYear;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace kuv::platform
