/*
 * Switches standard error to the terminal's alternate screen and back. The two sequences are
 * looked up once through terminfo and copied into fixed buffers. The `shown` flag makes each entry
 * be left at most once, whether from the exit handler or from a signal handler.
 */
#include "platform/message_screen.h"

#include <curses.h>
#include <signal.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kuv::platform {

namespace {

// The terminal's own sequences, looked up once; kept in plain buffers so that
// a signal handler can write them.
struct Sequences {
    char enter[64] = {};
    char leave[64] = {};
    bool known = false;
};
Sequences sequences;
volatile sig_atomic_t shown = 0;

void Copy(char (&to)[64], const char* capability) {
    // Skips a null capability and the (char*)-1 that terminfo gives for a capability that is not a
    // string. Also skips one too long to fit with its terminating zero.
    if (capability && capability != reinterpret_cast<const char*>(-1) && std::strlen(capability) < sizeof to)
        std::strcpy(to, capability);
}

void LookUp() {
    if (sequences.known) return;
    sequences.known = true;
    // setupterm replaces cur_term, so the previous terminal is put back afterwards, leaving a
    // running curses session as it was.
    TERMINAL* before = cur_term;
    int error = 0;
    if (setupterm(nullptr, STDERR_FILENO, &error) != OK) return;
    Copy(sequences.enter, tigetstr(const_cast<char*>("smcup")));
    Copy(sequences.leave, tigetstr(const_cast<char*>("rmcup")));
    del_curterm(cur_term);
    set_curterm(before);
}

void Say(const char* bytes) {
    for (std::size_t left = std::strlen(bytes); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, left);
        if (n <= 0) return;
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void EnterMessageScreen() {
    if (!::isatty(STDERR_FILENO)) return;
    LookUp();
    if (!sequences.enter[0] || !sequences.leave[0]) return;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(LeaveMessageScreen);
    }
    Say(sequences.enter);
    Say("\x1b[H\x1b[2J");
    shown = 1;
}

void LeaveMessageScreen() {
    if (!shown) return;
    shown = 0;
    Say(sequences.leave);
}

}  // namespace kuv::platform
