/*
 * Reads the local date, waits and draws random numbers, each function first deferring to the test
 * values and overrides held in Clock.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <random>
#include <thread>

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

std::string TodayDigits() {
    if (!Clock.fixedToday.empty()) return Clock.fixedToday;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char digits[16];
    // The eight digits and the terminating null fit in the sixteen bytes.
    std::strftime(digits, sizeof digits, "%Y%m%d", &local);
    return digits;
}

}  // namespace kuv::platform

namespace kuv::platform {

void SleepMilliseconds(int milliseconds) {
    // An override receives every request, zero and negative ones included; the real sleep skips
    // those.
    if (Clock.sleepOverride) return Clock.sleepOverride(milliseconds);
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

double RandomFraction() {
    if (Clock.randomOverride) return Clock.randomOverride();
    // Seeded once, on the first call made without an override, and shared by every later call.
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace kuv::platform
