#pragma once

namespace kuv::platform {

// A program that only writes lines for the user to read while it works (the
// print program between the module's screens) writes them on the terminal's
// alternate screen, where the terminal has one: when the program ends, on
// every way out, the screen the shell had comes back as it was, with none of
// those lines left on it. Nothing happens when standard error is no terminal.
void EnterMessageScreen();
// Back to the shell's screen; nothing when the message screen is not shown.
// Safe in a signal handler.
void LeaveMessageScreen();

}  // namespace kuv::platform
