#include "console/windows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/session_language.h"
#include "console/state.h"
#include "platform/cp850.h"
#include "platform/exit_cleanup.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/terminal.h"
#include "session/session.h"

namespace kuv::console {
namespace {

using platform::Screen;

// Numbers in a frame are decimal digits padded with zeros; a minus sign is
// dropped and a number too long keeps its last digits.
std::string Digits(int value, int width) {
    std::string text = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text.substr(text.size() - static_cast<std::size_t>(width));
}

int ParseDigits(const std::string& text, std::size_t at, int width, bool& ok) {
    int value = 0;
    for (int i = 0; i < width; ++i) {
        char c = at + static_cast<std::size_t>(i) < text.size() ? text[at + static_cast<std::size_t>(i)] : 'x';
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The screen push file; kept in memory instead when the work directory
// cannot hold it, so that windows still close cleanly.
class StackFile {
public:
    // Frames below ours may belong to the program that started this one, so a
    // file found here is stacked upon, never emptied. A link under the name is
    // not followed: the stack is then kept in memory.
    StackFile() {
        platform::WorkFileStatus status;
        fd_ = ConsoleState.WindowStackMovedToMemory ? -1 : platform::OpenWorkFile(WindowStackFile(), false, status);
    }
    ~StackFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    long Size() const {
        if (fd_ < 0) return static_cast<long>(Memory().size());
        off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? 0 : static_cast<long>(end);
    }
    std::string Read(long offset, long length) const {
        if (fd_ < 0) {
            const std::string& m = Memory();
            if (offset < 0 || static_cast<std::size_t>(offset) >= m.size()) return {};
            return m.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        }
        std::string data(static_cast<std::size_t>(length), '\0');
        ssize_t n = ::pread(fd_, data.data(), data.size(), offset);
        data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return data;
    }
    // False when the file could not take it all.
    bool Write(long offset, const std::string& data) const {
        if (fd_ < 0) {
            std::string& m = Memory();
            if (m.size() < static_cast<std::size_t>(offset) + data.size()) m.resize(static_cast<std::size_t>(offset) + data.size(), '\0');
            m.replace(static_cast<std::size_t>(offset), data.size(), data);
            return true;
        }
        return ::pwrite(fd_, data.data(), data.size(), offset) == static_cast<ssize_t>(data.size());
    }
    // The file's first `used` bytes (the stack as it stands) go on in memory.
    void MoveToMemory(long used) {
        if (fd_ < 0) return;
        Memory() = Read(0, used);
        ::close(fd_);
        fd_ = -1;
        ConsoleState.WindowStackMovedToMemory = true;
    }
    bool OnDisk() const { return fd_ >= 0; }
    void Remove() const {
        Memory().clear();
        ConsoleState.WindowStackMovedToMemory = false;
        platform::ForgetOnExit(platform::ExactNativePath(WindowStackFile()));
        if (platform::CheckWorkFile(WindowStackFile()) == platform::WorkFileStatus::Ok) ::unlink(platform::ExactNativePath(WindowStackFile()).c_str());
    }
    // The 1-based position where the next frame starts: never beyond the
    // file's end, whatever its first bytes say.
    long NextFrame() const {
        const long size = Size();
        if (size <= 3) return 5;
        std::string b = Read(0, 4);
        if (b.size() < 4) return 5;
        const long next = static_cast<long>(static_cast<std::uint32_t>(
            static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[1]) << 8 |
            static_cast<unsigned char>(b[2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[3])) << 24));
        return next < 5 || next > size + 1 ? 5 : next;
    }
    bool SetNextFrame(long position) const {
        std::uint32_t v = static_cast<std::uint32_t>(position);
        std::string b = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
        return Write(0, b);
    }

private:
    static std::string& Memory() { return ConsoleState.WindowStackInMemory; }
    int fd_;
};

}  // namespace

std::string WindowStackFile() { return session::Session.TempDir + "WinPush.tmp"; }

void PushWindow(int top, int left, int bottom, int right) {
    platform::Terminal& screen = Screen();
    const int rows = ScreenRows(), cols = ScreenColumns();
    for (int r : {top, bottom})
        if (r < 1 || r > rows) return;
    for (int c : {left, right})
        if (c < 1 || c > cols) return;

    StackFile file;
    const long next = file.NextFrame();
    auto& state = ConsoleState;
    // A stack this program starts is its own to remove on every way out; one
    // with frames below (another program's) is left for that program, its
    // next-frame position put back on every way out to where it stood before
    // this program's first window, so that program's next pop is its own.
    if (next == 5 && file.OnDisk()) platform::RemoveOnExit(platform::ExactNativePath(WindowStackFile()));
    else if (state.WindowDepth == 0 && file.OnDisk())
        platform::RestoreOnExit(platform::ExactNativePath(WindowStackFile()), file.Read(0, 4));

    // A cursor past the suite's screen (after its last column) is kept at its edge.
    std::string frame = Digits(std::min(screen.CursorRow(), rows), 2) + Digits(std::min(screen.CursorColumn(), cols), 2) +
                        Digits(state.CurrentWindow.top, 2) + Digits(state.CurrentWindow.left, 2) +
                        Digits(state.CurrentWindow.bottom, 2) + Digits(state.CurrentWindow.right, 2) +
                        Digits(top, 2) + Digits(left, 2) + Digits(bottom, 2) + Digits(right, 2);
    long cells = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            platform::Cell cell = screen.ReadCell(r, c);
            frame += static_cast<char>(cell.ch);
            frame += static_cast<char>(cell.colour);
            ++cells;
        }
    frame += Digits(static_cast<int>(20 + 2 * cells + 5), 5);
    if (!file.Write(next - 1, frame) || !file.SetNextFrame(next + static_cast<long>(frame.size()))) {
        // The work directory is full: the stack goes on in memory, so that
        // this window still closes.
        file.MoveToMemory(next - 1);
        file.Write(next - 1, frame);
    }

    state.CurrentWindow = {static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
                           static_cast<std::int16_t>(bottom), static_cast<std::int16_t>(right)};
    ++state.WindowDepth;
    file.SetNextFrame(next + static_cast<long>(frame.size()));
}

void PopWindow() {
    auto& state = ConsoleState;
    long next = 0;
    {
        StackFile file;
        if (file.Size() > 3) {
            --state.WindowDepth;
            if (state.WindowDepth < 0) state.WindowDepth = 0;
            next = file.NextFrame();
            // A frame is only restored when it reads back whole; a truncated or
            // foreign file restores nothing.
            bool ok = next > 9 && next - 1 <= file.Size();
            std::string lengthText = ok ? file.Read(next - 6, 5) : "";
            long length = ok ? ParseDigits(lengthText, 0, 5, ok) : 0;
            long start = next - length;
            ok = ok && length >= 25 && start >= 5;
            std::string frame = ok ? file.Read(start - 1, length) : "";
            ok = ok && static_cast<long>(frame.size()) == length;
            int v[10] = {};
            for (int i = 0; ok && i < 10; ++i) v[i] = ParseDigits(frame, static_cast<std::size_t>(2 * i), 2, ok);
            const int top = v[6], left = v[7], bottom = v[8], right = v[9];
            ok = ok && bottom >= top && right >= left && (bottom - top + 1L) * (right - left + 1L) * 2 + 25 == length;
            if (ok) {
                platform::Terminal& screen = Screen();
                std::size_t at = 20;
                for (int r = top; r <= bottom; ++r)
                    for (int c = left; c <= right; ++c) {
                        unsigned char ch = static_cast<unsigned char>(frame[at]);
                        unsigned char colour = static_cast<unsigned char>(frame[at + 1]);
                        at += 2;
                        screen.SetColours(colour % 16, colour / 16);
                        screen.MoveCursor(r, c);
                        screen.Write(std::string(1, static_cast<char>(ch)));
                    }
                screen.MoveCursor(v[0], v[1]);
                state.CurrentWindow = {static_cast<std::int16_t>(v[2]), static_cast<std::int16_t>(v[3]),
                                       static_cast<std::int16_t>(v[4]), static_cast<std::int16_t>(v[5])};
                next = start;
            } else {
                next = 0;
            }
            if (next > 0) file.SetNextFrame(next);
        }
    }
    if (next < 6) {
        StackFile().Remove();
        if (next == 0 && state.WindowDepth == 0) state.CurrentWindow = {};
    }
    // The last of this program's windows is closed: the file stands as the
    // program below left it (unless the stack had to go on in memory, when
    // the file's first bytes may still be this program's).
    if (state.WindowDepth == 0 && !state.WindowStackMovedToMemory)
        platform::ForgetRestoreOnExit(platform::ExactNativePath(WindowStackFile()));
}

int WindowFirstRow() { return ConsoleState.WindowDepth > 0 ? ConsoleState.CurrentWindow.top + 1 : 1; }
int WindowFirstCol() { return ConsoleState.WindowDepth > 0 ? ConsoleState.CurrentWindow.left + 1 : 1; }
int WindowLastCol() {
    return ConsoleState.WindowDepth > 0 ? ConsoleState.CurrentWindow.right - 1 : ScreenColumns();
}

void Locate(int row, int col) {
    if (ConsoleState.WindowDepth > 0)
        Screen().MoveCursor(ConsoleState.CurrentWindow.top + row, ConsoleState.CurrentWindow.left + col);
    else
        Screen().MoveCursor(row, col);
}

void DrawFrame(int style) {
    if (ConsoleState.WindowDepth <= 0) return;
    static const char* const kPieces[3][6] = {
        {" ", " ", " ", " ", " ", " "},
        {"┌", "┐", "└", "┘", "─", "│"},
        {"╔", "╗", "╚", "╝", "═", "║"},
    };
    if (style < 0 || style > 2) style = 0;
    std::string piece[6];
    for (int i = 0; i < 6; ++i) piece[i] = platform::Utf8ToCp850(kPieces[style][i]);
    const auto& w = ConsoleState.CurrentWindow;
    platform::Terminal& screen = Screen();
    const int inner = w.right - w.left - 1;
    std::string horizontal;
    for (int i = 0; i < inner; ++i) horizontal += piece[4];
    screen.MoveCursor(w.top, w.left);
    screen.Write(piece[0] + horizontal + piece[1]);
    for (int r = w.top + 1; r <= w.bottom - 1; ++r) {
        screen.MoveCursor(r, w.left);
        screen.Write(piece[5]);
        screen.WriteBlanks(inner);
        screen.Write(piece[5]);
    }
    screen.MoveCursor(w.bottom, w.left);
    screen.Write(piece[2] + horizontal + piece[3]);
}

// The suite's screen is the terminal's top-left, at most 99 by 99: the
// screen push file, which other programs of the suite read, keeps every
// coordinate in two digits.
constexpr int kLargestScreen = 99;

int ScreenRows() { return std::min(Screen().Rows(), kLargestScreen); }
int ScreenColumns() { return std::min(Screen().Columns(), kLargestScreen); }

void RequireScreenSize() {
    Screen().SetMinimumSize(
        kFormRows, kFormColumns,
        InSessionLanguage("LA FINESTRA DEL TERMINAL ÉS MASSA PETITA: CAL QUE TINGUI 80 COLUMNES I 25 FILES."_cp850,
                          "LA VENTANA DEL TERMINAL ES DEMASIADO PEQUEÑA: NECESITA 80 COLUMNAS Y 25 FILAS."_cp850,
                          "A XANELA DO TERMINAL É DEMASIADO PEQUENA: PRECISA 80 COLUMNAS E 25 FILAS."_cp850,
                          "ERA FINÈSTRA DETH TERMINAU EI MASSA PETITA: LI CAU 80 COLOMNES E 25 LINHES."_cp850));
}

void ScrollWindow(int top, int left, int bottom, int right, int lines) {
    platform::Terminal& screen = Screen();
    const int r1 = top + 1, r2 = bottom + 1, c1 = left + 1, c2 = right + 1;
    if (r1 > r2 || c1 > c2 || lines == 0) return;
    const int fg = screen.Foreground(), bg = screen.Background();
    const int height = r2 - r1 + 1;
    auto copyRow = [&](int from, int to) {
        for (int c = c1; c <= c2; ++c) {
            platform::Cell cell = screen.ReadCell(from, c);
            screen.SetColours(cell.colour % 16, cell.colour / 16);
            screen.MoveCursor(to, c);
            screen.Write(std::string(1, static_cast<char>(cell.ch)));
        }
    };
    auto blankRow = [&](int row) {
        screen.SetColours(fg, bg);
        for (int c = c1; c <= c2; ++c) {
            screen.MoveCursor(row, c);
            screen.Write(" ");
        }
    };
    const int n = lines > 0 ? std::min(lines, height) : std::min(-lines, height);
    if (lines > 0) {
        for (int r = r1; r + n <= r2; ++r) copyRow(r + n, r);
        for (int r = r2 - n + 1; r <= r2; ++r) blankRow(r);
    } else {
        for (int r = r2; r - n >= r1; --r) copyRow(r - n, r);
        for (int r = r1; r < r1 + n; ++r) blankRow(r);
    }
    screen.SetColours(fg, bg);
}

}  // namespace kuv::console
