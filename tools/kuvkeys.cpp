// kuvkeys: shows, for each key pressed, the code the system sees and its
// name, and a frame in each colour kind, so that a user whose terminal sends
// an unusual sequence can see at once what arrives. Esc twice leaves.
#include <cstdio>
#include <iostream>

#include "console/key_reader.h"
#include "console/session_language.h"
#include "console/state.h"
#include "console/style.h"
#include "console/windows.h"
#include "platform/character_set.h"
#include "platform/command_line.h"
#include "platform/cp850.h"
#include "platform/terminal.h"
#include "session/session.h"

using namespace kuv;

namespace {

// Draws five framed boxes side by side, one for each style kind in `kinds`. Each box is 14 columns
// wide on rows 3 to 6, and `left` steps by 16. For example, kind 0 spans columns 2 to 16 and kind
// 4 spans 66 to 80.
void DrawColourKinds() {
    static const char* const kinds[] = {"h", "n", "r", "rn", "u"};
    for (int kind = 0; kind < 5; ++kind) {
        const int left = 2 + kind * 16;
        // Sets the kind with a leading "+" and undoes it with "-" at the end of each pass, so the
        // next box and the later text do not inherit this style.
        console::SetStyle(std::string("+") + kinds[kind]);
        // The frames stay on screen: drawn in place, not pushed on the stack.
        console::ConsoleState.CurrentWindow = {3, static_cast<std::int16_t>(left), 6,
                                               static_cast<std::int16_t>(left + 14)};
        // The box's rectangle and a depth of 1 are set only while the frame and its two text lines
        // are drawn. Both are reset below, so later drawing goes back to the whole screen.
        console::ConsoleState.WindowDepth = 1;
        // The last kind, "u", gets frame 1 and the other four get frame 2.
        console::DrawFrame(kind == 4 ? 1 : 2);
        console::Locate(1, 2);
        platform::Screen().Write("kind " + std::to_string(kind) + " \"" + kinds[kind] + "\"");
        console::Locate(2, 2);
        // Accented letters given as code page 850, so the user can see whether the terminal shows
        // them correctly in each style.
        platform::Screen().Write("àéíòúçñ€"_cp850);
        console::ConsoleState.WindowDepth = 0;
        console::ConsoleState.CurrentWindow = {};
        console::SetStyle("-");
    }
}

}  // namespace

constexpr const char* kUsage =
    "usage: kuvkeys\n"
    "  Shows, for each key pressed, the code the suite's programs see and its name, and a frame in\n"
    "  each colour kind of the session (KUVTMP/OrvoTerm.ini). Esc twice leaves.\n"
    "  --help, --version: this text, the suite's version.\n";

int main(int argc, char** argv) {
    // Help and version are answered before the session or terminal are touched.
    if (platform::AnswerHelpOrVersion(argc, argv, "kuvkeys", kUsage)) return 0;
    session::SetupSession();
    // Without UTF-8 output it stops before opening the terminal. The refusal text is converted
    // from code page 850 for stderr.
    if (!platform::UseUtf8Characters()) {
        std::cerr << "kuvkeys: " << platform::Cp850ToUtf8(console::NoUtf8CharacterSetText()) << "\n";
        return 1;
    }
    auto terminal = platform::OpenRealTerminal();
    if (!terminal) {
        std::cerr << "kuvkeys: needs a terminal\n";
        return 1;
    }
    platform::SetScreen(std::move(terminal));
    platform::Terminal& screen = platform::Screen();

    console::SetStyle("n");
    screen.Clear();
    console::SetStyle("rh");
    screen.MoveCursor(1, 1);
    screen.Write(" kuvkeys: premeu tecles; Esc dues vegades per sortir");
    screen.WriteBlanks(screen.Columns() - 53);
    DrawColourKinds();
    console::SetStyle("n");
    screen.MoveCursor(8, 2);
    screen.Write("codi  tecla");

    // Row 8 holds the heading, and each key goes on the next row from 9 down to the second-to-last
    // row.
    const int firstRow = 9, lastRow = screen.Rows() - 1;
    int row = firstRow;
    std::int16_t previous = 0;
    for (;;) {
        screen.SetCursorShape(0);
        const std::int16_t key = console::WaitKey();
        char code[16];
        // Four hex digits of the key as 16 bits, so a negative key such as -1 shows as FFFF.
        std::snprintf(code, sizeof code, "%04X  ", static_cast<unsigned>(static_cast<std::uint16_t>(key)));
        const unsigned value = static_cast<std::uint16_t>(key);
        std::string name = console::KeyName(key);
        // For example, 0x1445 reads as button 1 at row 5, column 20.
        if ((value >> 8) != 0 && (value & 0xFF) != 0) {  // a mouse release: col * 256 + button * 64 + row
            name = "mouse " + std::to_string((value & 0xC0) >> 6) + " at row " + std::to_string(value & 0x3F) +
                   ", column " + std::to_string(value >> 8);
        }
        // Past the last row, the log area scrolls up one line and the new key reuses the last row.
        // The heading and boxes above stay in place.
        if (row > lastRow) {
            console::ScrollWindow(firstRow - 1, 0, lastRow - 1, screen.Columns() - 1, 1);
            row = lastRow;
        }
        console::SetStyle("h");
        screen.MoveCursor(row, 2);
        std::string line = code + name;
        // Padding with blanks to the width overwrites whatever a longer earlier entry left on this
        // row. It also cuts a name that is too long.
        line.resize(static_cast<std::size_t>(screen.Columns() - 2), ' ');
        screen.Write(line);
        ++row;
        // The second Esc is still logged before leaving. `previous` is updated only after this
        // check, so a single Esc followed by another key does not end the program.
        if (key == 27 && previous == 27) break;
        previous = key;
    }
    platform::ShutdownScreen();
    return 0;
}
