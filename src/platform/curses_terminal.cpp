#include "platform/curses_terminal.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <term.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/character_set.h"
#include "platform/cp850.h"
#include "platform/key_decoder.h"
#include "platform/process.h"

namespace kuv::platform {
namespace {

// How long the rest of an escape sequence may take to arrive. Short enough
// that Esc on its own answers at once.
constexpr int kSequenceDelayMs = 30;

// Control codes show as the PC's glyphs (0x10 and 0x11 are ► and ◄).
const char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

char32_t Glyph(unsigned char ch) {
    if (ch < 32) return kControlGlyphs[ch];
    if (ch == 0x7F) return 0x2302;
    return kCp850ToUnicode[ch];
}

// PC colour order (blue = 1, red = 4) to the terminal's (red = 1, blue = 4).
int AnsiColour(int pc) {
    static const int base[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return base[pc & 7] + ((pc & 8) ? 8 : 0);
}

void Emit(const char* capability) {
    const char* s = tigetstr(const_cast<char*>(capability));
    if (s && s != reinterpret_cast<const char*>(-1)) putp(s);
}

// Stopping and going on (Ctrl+Z and fg, or the signals themselves): the
// terminal is given back as the shell had it while the program is stopped,
// and the program's modes are set again when it goes on. The handler may
// only write and set terminal modes, so what it writes is made ready here.
struct StopState {
    char leave[512];
    std::size_t leaveLength = 0;
    char enter[512];
    std::size_t enterLength = 0;
    struct termios shell {}, program {};
    bool haveModes = false;
    volatile sig_atomic_t mouseOn = 0;
    volatile sig_atomic_t redraw = 0;
    // The terminal is another program's (a child's) or given back for good:
    // stopping and going on leave it alone.
    volatile sig_atomic_t handedOver = 0;
};
StopState stopState;

const char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
const char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

void Append(char* buffer, std::size_t& length, const char* text) {
    if (!text || text == reinterpret_cast<const char*>(-1)) return;
    const std::size_t n = std::strlen(text);
    if (length + n >= sizeof(StopState::leave)) return;
    std::memcpy(buffer + length, text, n);
    length += n;
}

const char* Capability(const char* name) { return tigetstr(const_cast<char*>(name)); }

void WriteAll(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void LeaveModesForStop() {
    if (stopState.mouseOn) WriteAll(kMouseOff, sizeof kMouseOff - 1);
    WriteAll(stopState.leave, stopState.leaveLength);
    if (stopState.haveModes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &stopState.shell);
}

void EnterModesAfterStop() {
    if (stopState.haveModes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &stopState.program);
    WriteAll(stopState.enter, stopState.enterLength);
    if (stopState.mouseOn) WriteAll(kMouseOn, sizeof kMouseOn - 1);
    stopState.redraw = 1;
}

extern "C" void OnStop(int) {
    const int savedErrno = errno;
    if (!stopState.handedOver) LeaveModesForStop();
    // The terminal is the child's (the print program): it stops first and
    // gives the terminal back as it had found it, before the shell takes it.
    else StopChildProgram();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);  // stopped here until the program goes on
    struct sigaction again {};
    again.sa_handler = OnStop;
    ::sigaction(SIGTSTP, &again, nullptr);
    if (!stopState.handedOver) EnterModesAfterStop();
    errno = savedErrno;
}

// Stopped another way (a stop that cannot be caught): the modes and the
// screen are set again all the same.
constexpr int kCtrlZ = 26;

// A job of a shell with job control leads a process group of its own that has
// the terminal. Started by another program (the suite's menu) it does not,
// and stopping would leave that program waiting on a stopped child: Ctrl+Z is
// then a key like any other.
bool StartedAsAJob() { return ::getpgrp() == ::getpid() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

extern "C" void OnGoOn(int) {
    const int savedErrno = errno;
    if (!stopState.handedOver) EnterModesAfterStop();
    errno = savedErrno;
}

}  // namespace

std::unique_ptr<CursesTerminal> CursesTerminal::Start() {
    return std::unique_ptr<CursesTerminal>(new CursesTerminal());
}

CursesTerminal::CursesTerminal() : BufferedTerminal(25, 80) {
    UseUtf8Characters();  // callers that cannot do without it have asked already
    stopState.haveModes = ::tcgetattr(STDIN_FILENO, &stopState.shell) == 0;
    startedBy_ = ::getppid();
    initscr();
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // raw bytes: DecodeInput knows the sequences
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors()) start_color();
    const char* kmous = tigetstr(const_cast<char*>("kmous"));
    mousePresent_ = kmous && kmous != reinterpret_cast<const char*>(-1);
    buffer_.Resize(LINES, COLS);
    EnterProgramModes();
    stopState.haveModes = stopState.haveModes && ::tcgetattr(STDIN_FILENO, &stopState.program) == 0;
    stopState.leaveLength = stopState.enterLength = 0;
    Append(stopState.leave, stopState.leaveLength, Capability("rmkx"));
    Append(stopState.leave, stopState.leaveLength, Capability("cnorm"));
    Append(stopState.leave, stopState.leaveLength, Capability("rmcup"));
    Append(stopState.enter, stopState.enterLength, Capability("smcup"));
    Append(stopState.enter, stopState.enterLength, Capability("smkx"));
    // Without SA_RESTART, so that a read waiting for a key comes back to redraw.
    struct sigaction onStop {}, onGoOn {};
    onStop.sa_handler = OnStop;
    onGoOn.sa_handler = OnGoOn;
    ::sigaction(SIGTSTP, &onStop, nullptr);
    ::sigaction(SIGCONT, &onGoOn, nullptr);
}

CursesTerminal::~CursesTerminal() { Shutdown(); }

void CursesTerminal::EnterProgramModes() {
    Emit("smkx");  // application keypad: keypad digits can be told apart
    std::fflush(stdout);
}

void CursesTerminal::LeaveProgramModes() {
    if (mouseOn_) SetMouseReporting(false);
    Emit("rmkx");
    Emit("Se");  // the terminal's own cursor shape
    curs_set(1);
    std::fflush(stdout);
}

int CursesTerminal::Rows() {
    CheckResize();
    return buffer_.Rows();
}

int CursesTerminal::Columns() {
    CheckResize();
    return buffer_.Columns();
}

void CursesTerminal::CheckResize() {
    if (active_ && (LINES != buffer_.Rows() || COLS != buffer_.Columns())) {
        buffer_.Resize(LINES, COLS);
        fullRedraw_ = true;
    }
}

void CursesTerminal::SetCursorShape(int percent) { cursorShape_ = percent; }

void CursesTerminal::SetMouseReporting(bool on) {
    if (!mousePresent_ || on == mouseOn_) return;
    mouseOn_ = on;
    stopState.mouseOn = on;
    // Button presses and releases, reported in the extended (SGR) form.
    std::fputs(on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l", stdout);
    std::fflush(stdout);
}

void CursesTerminal::Beep() {
    if (active_) beep();
}

int CursesTerminal::Pair(int fg, int bg) {
    auto key = std::make_pair(fg, bg);
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    int number = static_cast<int>(pairs_.size()) + 1;
    if (number >= COLOR_PAIRS) return 0;
    init_pair(static_cast<short>(number), static_cast<short>(fg), static_cast<short>(bg));
    pairs_.emplace(key, number);
    return number;
}

bool CursesTerminal::TooSmall() const { return LINES < minimumRows_ || COLS < minimumColumns_; }

// What a terminal too small for the program shows: the notice, centred, on
// an otherwise blank screen. The program's screen is kept and comes back
// whole when the terminal is large enough again.
void CursesTerminal::ShowTooSmall() {
    attrset(A_NORMAL);
    erase();
    std::vector<std::string> noticeLines;
    std::string rest = tooSmallNotice_;
    const std::size_t width = static_cast<std::size_t>(std::max(COLS, 1));
    while (!rest.empty()) {
        std::size_t cut = rest.size() <= width ? rest.size() : rest.rfind(' ', width);
        if (cut == std::string::npos || cut == 0) cut = std::min(width, rest.size());
        noticeLines.push_back(rest.substr(0, cut));
        rest.erase(0, cut);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    int row = std::max(0, (LINES - static_cast<int>(noticeLines.size())) / 2);
    for (const std::string& line : noticeLines) {
        const int col = std::max(0, (COLS - static_cast<int>(line.size())) / 2);
        for (std::size_t i = 0; i < line.size() && row < LINES; ++i) {
            wchar_t wide[2] = {static_cast<wchar_t>(Glyph(static_cast<unsigned char>(line[i]))), 0};
            cchar_t cch;
            setcchar(&cch, wide, A_NORMAL, 0, nullptr);
            mvadd_wch(row, col + static_cast<int>(i), &cch);
        }
        ++row;
    }
    curs_set(0);
    refresh();
    fullRedraw_ = true;
}

void CursesTerminal::Redraw() {
    fullRedraw_ = true;
    Flush();
}

void CursesTerminal::SetMinimumSize(int minRows, int minColumns, const std::string& notice) {
    minimumRows_ = minRows;
    minimumColumns_ = minColumns;
    tooSmallNotice_ = notice;
}

void CursesTerminal::Flush() {
    if (!active_) return;
    CheckResize();
    if (TooSmall()) {
        ShowTooSmall();
        return;
    }
    if (fullRedraw_) {
        clearok(curscr, TRUE);
        fullRedraw_ = false;
    }
    const bool colours = has_colors();
    const bool sixteen = colours && COLORS >= 16;
    for (int r = 1; r <= buffer_.Rows(); ++r)
        for (int c = 1; c <= buffer_.Columns(); ++c) {
            Cell cell = buffer_.At(r, c);
            int fg = cell.colour & 15, bg = cell.colour >> 4;
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (sixteen) {
                pair = static_cast<short>(Pair(AnsiColour(fg), AnsiColour(bg)));
            } else if (colours) {
                // Fewer than sixteen colours: bright foregrounds become bold.
                pair = static_cast<short>(Pair(AnsiColour(fg & 7), AnsiColour(bg & 7)));
                if (fg & 8) attrs |= A_BOLD;
            } else {
                if (bg != 0) attrs |= A_REVERSE;
                if (fg & 8) attrs |= A_BOLD;
            }
            wchar_t wide[2] = {static_cast<wchar_t>(Glyph(cell.ch)), 0};
            cchar_t cch;
            setcchar(&cch, wide, attrs, pair, nullptr);
            mvadd_wch(r - 1, c - 1, &cch);
        }
    move(buffer_.CursorRow() - 1, buffer_.CursorColumn() - 1);
    if (cursorShape_ <= 0) {
        curs_set(0);
    } else {
        curs_set(1);
        // Insert mode shows a bar, overwrite a block, where the terminal can.
        const char* ss = tigetstr(const_cast<char*>("Ss"));
        if (ss && ss != reinterpret_cast<const char*>(-1)) putp(tiparm(ss, cursorShape_ >= 75 ? 2 : 6));
    }
    refresh();
}

// A read that fails while waiting for ever: the terminal hung up, the input
// ended, or the terminal is no longer this program's to read (its shell took
// it back when the program that started this one died). A signal that
// interrupted the wait is not that.
bool CursesTerminal::InputGone() {
    const int error = errno;
    if (error == EINTR) return false;
    if (error == EIO || error == EBADF) return true;
    struct pollfd input {STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 0);
    if (ready < 0) return errno != EINTR;
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    // A wait for ever that keeps coming back with nothing: nothing more comes.
    return ++emptyReads_ > 50;
}

int CursesTerminal::ReadByte(int timeoutMs) {
    if (timeoutMs >= 0) {
        timeout(timeoutMs);
        return getch();
    }
    // Waiting for ever, a second at a time: a read already waiting when the
    // terminal is taken away goes on waiting (and takes the next key typed
    // to the shell), so between waits the program looks whether it is still
    // there to read.
    for (;;) {
        timeout(1000);
        errno = 0;
        const int ch = getch();
        if (ch != ERR || errno != 0) return ch;
        if (::getppid() != startedBy_ && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
            errno = EIO;
            return ERR;
        }
    }
}

void CursesTerminal::RedrawAfterStop() {
    if (!stopState.redraw) return;
    // Back from a stop: everything is drawn again.
    stopState.redraw = 0;
    fullRedraw_ = true;
    CheckResize();
    Flush();
}

InputEvent CursesTerminal::WaitInput(int timeoutMs) {
    Flush();
    for (;;) {
        if (!pending_.empty()) {
            DecodedInput d = DecodeInput(pending_, false);
            if (d.incomplete) {
                int ch = ReadByte(kSequenceDelayMs);
                if (ch == ERR) {
                    d = DecodeInput(pending_, true);
                } else if (ch == KEY_RESIZE) {
                    CheckResize();
                    Flush();
                    continue;
                } else {
                    pending_ += static_cast<char>(ch);
                    continue;
                }
            }
            pending_.erase(0, d.length);
            if (d.event.kind != InputEvent::Kind::None && TooSmall()) {
                // Nothing is typed into a screen the user cannot see.
                Beep();
                continue;
            }
            if (d.event.kind != InputEvent::Kind::None || d.length == 0) return d.event;
            continue;
        }
        int ch = ReadByte(timeoutMs);
        RedrawAfterStop();
        if (ch == ERR) {
            if (timeoutMs >= 0) return InputEvent{};
            if (InputGone()) return InputEvent{InputEvent::Kind::Closed};
            continue;
        }
        if (ch == KEY_RESIZE) {
            CheckResize();
            Flush();
            // What lays itself out by the screen's size does so again.
            if (!TooSmall()) return InputEvent{InputEvent::Kind::Resize};
            continue;
        }
        emptyReads_ = 0;
        if (ch > 255) continue;
        if (ch == kCtrlZ && StartedAsAJob()) {
            // As in a shell: the job stops, and fg brings it back.
            ::raise(SIGTSTP);
            RedrawAfterStop();
            continue;
        }
        pending_ += static_cast<char>(ch);
    }
}

void CursesTerminal::Suspend() {
    if (!active_) return;
    LeaveProgramModes();
    def_prog_mode();
    endwin();
    active_ = false;
    stopState.handedOver = 1;
}

void CursesTerminal::Resume() {
    if (active_) return;
    stopState.handedOver = 0;
    reset_prog_mode();
    active_ = true;
    EnterProgramModes();
    fullRedraw_ = true;
    Flush();
}

void CursesTerminal::CopyToClipboard(const std::string& utf8) {
    // The terminal's own clipboard sequence (OSC 52), which most terminals and
    // tmux pass on to the desktop.
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < utf8.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(utf8[i]) << 16;
        if (i + 1 < utf8.size()) v |= static_cast<unsigned char>(utf8[i + 1]) << 8;
        if (i + 2 < utf8.size()) v |= static_cast<unsigned char>(utf8[i + 2]);
        encoded += alphabet[(v >> 18) & 63];
        encoded += alphabet[(v >> 12) & 63];
        encoded += i + 1 < utf8.size() ? alphabet[(v >> 6) & 63] : '=';
        encoded += i + 2 < utf8.size() ? alphabet[v & 63] : '=';
    }
    if (!active_) return;
    std::fputs(("\x1b]52;c;" + encoded + "\x07").c_str(), stdout);
    std::fflush(stdout);
}

void CursesTerminal::Shutdown() {
    stopState.handedOver = 1;
    if (!active_ && isendwin()) return;
    if (active_) LeaveProgramModes();
    active_ = false;
    endwin();
}

}  // namespace kuv::platform
