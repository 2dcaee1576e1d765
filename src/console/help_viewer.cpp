#include "console/help_viewer.h"

#include <algorithm>
#include <cmath>

#include "console/key_reader.h"
#include "console/session_language.h"
#include "console/style.h"
#include "console/windows.h"
#include "format/text.h"
#include "platform/cp850.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "session/session.h"

namespace kuv::console {
namespace {

namespace k = platform::keys;

constexpr unsigned char kHighlightSwitch = 30, kUnderlineSwitch = 31, kReverseSwitch = 16;
constexpr int kShownCharacters = 76;

// Help files hold records of 80 bytes, the width of the suite's screens,
// whatever the width of the terminal they are shown on.
constexpr int kRecordLength = 80;

// The topic's help file: in the session's language when it has its own
// ("AJUDA\SPA\topic.HLP"), otherwise the Catalan one ("AJUDA\topic.HLP").
std::string ReadHelpFile(const std::string& topic) {
    const std::string language = format::TrimRight(session::Session.Idioma);
    if (language == "SPA" || language == "GLG" || language == "OCI")
        if (auto own = platform::ReadWholeFile("AJUDA\\" + language + "\\" + topic + ".HLP")) return *own;
    return platform::ReadWholeFile("AJUDA\\" + topic + ".HLP").value_or("");
}

class HelpText {
public:
    explicit HelpText(const std::string& topic) : data_(ReadHelpFile(topic)), recordLength_(kRecordLength) {
        lines_ = static_cast<int>(std::lround(static_cast<double>(data_.size()) / recordLength_));
    }
    int Lines() const { return lines_; }
    bool Empty() const { return data_.empty(); }
    // Line n (from 1); empty past the end of the file.
    std::string Line(int n) const {
        std::size_t start = static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(recordLength_);
        if (n < 1 || start >= data_.size()) return {};
        return data_.substr(start, static_cast<std::size_t>(recordLength_));
    }

private:
    std::string data_;
    int recordLength_;
    int lines_ = 0;
};

void ShowLine(const std::string& record, int insideRow, int insideWidth) {
    platform::Terminal& screen = platform::Screen();
    SetStyle("n");
    Locate(insideRow, 1);
    screen.WriteBlanks(insideWidth);
    Locate(insideRow, 2);
    bool highlight = false, underline = false, reverse = false;
    int written = 0;
    for (unsigned char c : record) {
        if (written >= kShownCharacters) break;
        if (c == kHighlightSwitch) {
            highlight = !highlight;
            if (!underline) SetStyle(highlight ? "h" : "n");
        } else if (c == kUnderlineSwitch) {
            underline = !underline;
            SetStyle(underline ? "u" : "n");
        } else if (c == kReverseSwitch) {
            reverse = !reverse;
            SetStyle(reverse ? "r" : "n");
        } else {
            screen.Write(std::string(1, static_cast<char>(c)));
            ++written;
        }
    }
    SetStyle("n");
}

// The viewer's window: as tall as the screen allows, as wide as a help record.
struct HelpWindow {
    int top = 4, left = 1, bottom = 0, right = 0;
    int PageRows() const { return bottom - top - 1; }
    int InsideWidth() const { return right - left - 1; }
    static HelpWindow ForScreen() {
        HelpWindow w;
        w.bottom = ScreenRows() - 3;
        w.right = std::min(ScreenColumns(), kRecordLength);
        return w;
    }
    bool operator==(const HelpWindow&) const = default;
};

void RunViewer(const std::string& topic) {
    platform::Terminal& screen = platform::Screen();
    HelpWindow w = HelpWindow::ForScreen();
    if (w.PageRows() < 1 || w.InsideWidth() < 1) return;
    HelpText help(topic);
    const int N = help.Lines();

    SetStyle("+h");
    PushWindow(w.top, w.left, w.bottom, w.right);
    DrawFrame(2);
    SetStyle("n");
    int first = 1;
    // A topic without a help file says so rather than showing an empty window.
    const std::string noHelp = InSessionLanguage("NO HI HA AJUDA PER A AQUESTA PANTALLA", "NO HAY AYUDA PARA ESTA PANTALLA",
                                                 "NON HAI AXUDA PARA ESTA PANTALLA", "NON I A AJUDA ENTÀ AGUESTA PANTALHA"_cp850);
    auto redraw = [&] {
        for (int row = 1; row <= w.PageRows(); ++row)
            ShowLine(help.Empty() && row == 1 ? noHelp : help.Line(first + row - 1), row, w.InsideWidth());
    };
    // The inside of the window as ScrollWindow names rectangles.
    auto scroll = [&](int lines) { ScrollWindow(w.top, w.left, w.bottom - 2, w.right - 2, lines); };
    redraw();
    screen.SetCursorShape(0);
    for (;;) {
        const KeyRead read = ReadKey();
        const std::int16_t key = read.button != 0 ? static_cast<std::int16_t>(1) : read.key;
        const int pageRows = w.PageRows();
        if (key == 0) {
            // A terminal of another size: the window is laid out for it again.
            const HelpWindow now = HelpWindow::ForScreen();
            if (!(now == w) && now.PageRows() >= 1) {
                PopWindow();
                w = now;
                SetStyle("h");
                PushWindow(w.top, w.left, w.bottom, w.right);
                DrawFrame(2);
                SetStyle("n");
                first = std::max(1, std::min(first, N - w.PageRows() + 1));
                redraw();
            }
        } else if (key == k::kF1) {
            if (topic != "PELKORAN") ShowHelp("PELKORAN");
        } else if (key == k::kDown) {
            if (N >= first + pageRows) {
                scroll(1);
                ShowLine(help.Line(first + pageRows), pageRows, w.InsideWidth());
                ++first;
            }
        } else if (key == k::kUp) {
            if (first > 1) {
                scroll(-1);
                ShowLine(help.Line(first - 1), 1, w.InsideWidth());
                --first;
            }
        } else if (key == k::kPgDn) {
            if (N >= first + pageRows) {
                first = std::min(first + pageRows, N - pageRows + 1);
                redraw();
            }
        } else if (key == k::kPgUp) {
            if (first > 1) {
                first = std::max(1, first - pageRows + 1);
                redraw();
            }
        } else if (key == k::kHome) {
            if (first > 1) {
                first = 1;
                redraw();
            }
        } else if (key == k::kEnd) {
            if (N >= first + pageRows) {
                first = N - pageRows + 1;
                redraw();
            }
        } else if (key == k::kEsc) {
            break;
        }
    }
    PopWindow();
    SetStyle("-");
}

}  // namespace

void ShowHelp(const std::string& topic) {
    if (session::Session.Platform == "WIN") {
        // The page opens through the command interpreter; where none answers
        // (the variable unset, or naming nothing that runs here) the help is
        // shown in the viewer instead of nowhere.
        const std::string interpreter = format::TrimRight(platform::GetEnv("COMSPEC"));
        if (!interpreter.empty()) {
            const platform::ProgramRun run = platform::RunCommandLine(interpreter + " /C ZUNKAR AJUDA\\" + topic + ".HTM");
            if (run.started && run.exitCode == 0) return;
        }
    }
    RunViewer(topic);
}

}  // namespace kuv::console
