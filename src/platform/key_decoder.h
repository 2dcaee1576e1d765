#pragma once
#include <cstddef>
#include <string_view>

#include "platform/terminal.h"

namespace kuv::platform {

// PC keyboard codes of the extended keys (scan code * 256).
namespace keys {
constexpr std::int16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr std::int16_t kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900, kPgDn = 0x5100;
constexpr std::int16_t kIns = 0x5200, kDel = 0x5300, kKeypadCentre = 0x4C00;
constexpr std::int16_t kF1 = 0x3B00, kF10 = 0x4400;
constexpr std::int16_t kF11 = static_cast<std::int16_t>(0x8500), kF12 = static_cast<std::int16_t>(0x8600);
constexpr std::int16_t kShiftTab = 0x0F00;
constexpr std::int16_t kCtrlHome = 0x7700, kCtrlRight = 0x7400, kCtrlLeft = 0x7300;
constexpr std::int16_t kAltX = 0x2D00, kAltC = 0x2E00, kAltF = 0x2100, kAltE = 0x1200;
constexpr std::int16_t kEuro = 0xD5;
constexpr std::int16_t kEnter = 13, kEsc = 27, kTab = 9, kBackspace = 8;
constexpr std::int16_t FKey(int n) { return n <= 10 ? static_cast<std::int16_t>(kF1 + (n - 1) * 0x100) : (n == 11 ? kF11 : kF12); }
}  // namespace keys

struct DecodedInput {
    InputEvent event;        // kind None with length > 0: bytes to ignore
    std::size_t length = 0;  // bytes taken from the input
    bool incomplete = false; // the bytes may be the start of a longer sequence
};

// Turns the bytes a terminal sends (xterm, tmux and screen, the Linux console,
// rxvt) into one key or mouse event. `final` says that no more bytes are
// coming soon, so an Esc on its own is the Esc key. Pure: no terminal needed.
DecodedInput DecodeInput(std::string_view bytes, bool final);

}  // namespace kuv::platform
