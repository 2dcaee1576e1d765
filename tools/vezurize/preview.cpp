// The screen device: the pages in the terminal, a screenful at a time.
#include <algorithm>

#include "console/key_reader.h"
#include "console/session_language.h"
#include "console/style.h"
#include "devices.h"
#include "messages.h"
#include "platform/character_set.h"
#include "platform/cp850.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace kuv::tools {

namespace k = platform::keys;

namespace {

constexpr int kPageWidth = 136;  // the report's 135 columns and a margin
constexpr int kSideStep = 8;

// Where the view stands: the printed page and its first line on the screen.
struct View {
    int page = 0, firstLine = 0, firstColumn = 0;
};

}  // namespace

bool Preview(print::PrintedDocument& document, const ReadStep& readStep, std::string& error) {
    if (!platform::UseUtf8Characters()) {
        error = platform::Cp850ToUtf8(console::NoUtf8CharacterSetText());
        return false;
    }
    auto terminal = platform::OpenRealTerminal();
    if (!terminal) {
        error = Text(Say::NeedsTerminal);
        return false;
    }
    platform::SetScreen(std::move(terminal));
    const bool shown = ShowPages(document, readStep, error);
    platform::ShutdownScreen();
    return shown;
}

ReadStep ReadInSteps(print::SpoolFile& spool, print::SpoolError& error, std::size_t pagesAStep) {
    return [&spool, &error, pagesAStep](std::string&) {
        if (!spool.ReadPages(spool.Layout().PagesDone() + pagesAStep, error)) return SpoolRead::Failed;
        return spool.Layout().Finished() ? SpoolRead::Done : SpoolRead::More;
    };
}

bool ShowPages(print::PrintedDocument& document, const ReadStep& readStep, std::string& error) {
    platform::Terminal& screen = platform::Screen();
    bool allRead = !readStep;
    int pages = static_cast<int>(document.pages.size());
    auto lineCount = [&](int page) { return static_cast<int>(document.pages[static_cast<std::size_t>(page)].LineCount()); };
    // Reads one more step of the spool; false when it cannot be read.
    auto readOn = [&] {
        const SpoolRead read = readStep(error);
        if (read == SpoolRead::Failed) return false;
        allRead = read == SpoolRead::Done;
        pages = static_cast<int>(document.pages.size());
        return true;
    };
    // Reads on until the page after `page` is there or the spool has ended.
    auto readPast = [&](int page) {
        while (!allRead && page + 1 >= pages)
            if (!readOn()) return false;
        return true;
    };
    auto readToEnd = [&] {
        while (!allRead)
            if (!readOn()) return false;
        return true;
    };
    View v;
    screen.SetCursorShape(0);
    for (;;) {
        const int rows = std::max(screen.Rows() - 1, 1), cols = screen.Columns();
        const print::PrintedPage& shown = document.pages[static_cast<std::size_t>(v.page)];
        // The first line of the page's last screenful.
        auto lastScreenful = [&](int page) { return std::max(0, lineCount(page) - rows); };
        v.firstLine = std::min(v.firstLine, lastScreenful(v.page));
        console::SetStyle("n");
        for (int r = 0; r < rows; ++r) {
            screen.MoveCursor(r + 1, 1);
            std::string text;
            if (v.firstLine + r < lineCount(v.page)) {
                const std::string_view line = shown.Line(static_cast<std::size_t>(v.firstLine + r)).text;
                if (static_cast<int>(line.size()) > v.firstColumn) text = line.substr(static_cast<std::size_t>(v.firstColumn));
            }
            text.resize(static_cast<std::size_t>(cols), ' ');
            screen.Write(text);
        }
        console::SetStyle("rh");
        screen.MoveCursor(rows + 1, 1);
        std::string status = platform::Utf8ToCp850(
            " " + Text(Say::PreviewPage, {std::to_string(v.page + 1), allRead ? std::to_string(pages) : "..."}) + "  " +
            Text(Say::PreviewKeys));
        status.resize(static_cast<std::size_t>(cols), ' ');
        screen.Write(status);
        screen.Flush();
        // The rest of the spool is read a step at a time for as long as no
        // key waits: a key is acted on within a step, not after the whole
        // spool. Once all is read the status line gives the page count.
        if (!allRead) {
            while (!allRead && !console::InputWaiting())
                if (!readOn()) return false;
            if (allRead) continue;
        }

        // A resize or Ctrl+L reads as no key: the screen is drawn again for its size.
        const console::KeyRead read = console::ReadKey();
        const std::int16_t key = read.key;
        if (key == k::kEsc) break;
        switch (key) {
            case k::kPgDn:  // the next screenful, into the next page at the end of this one
                if (v.firstLine >= lastScreenful(v.page) && !readPast(v.page)) return false;
                if (v.firstLine < lastScreenful(v.page)) {
                    v.firstLine = std::min(v.firstLine + rows, lastScreenful(v.page));
                } else if (v.page + 1 < pages) {
                    ++v.page;
                    v.firstLine = 0;
                }
                break;
            case k::kPgUp:
                if (v.firstLine > 0) {
                    v.firstLine = std::max(0, v.firstLine - rows);
                } else if (v.page > 0) {
                    --v.page;
                    v.firstLine = lastScreenful(v.page);
                }
                break;
            case '+':  // printed pages
                if (!readPast(v.page)) return false;
                if (v.page + 1 < pages) v = {v.page + 1, 0, v.firstColumn};
                break;
            case '-':
                if (v.page > 0) v = {v.page - 1, 0, v.firstColumn};
                break;
            case k::kDown: v.firstLine = std::min(v.firstLine + 1, lastScreenful(v.page)); break;
            case k::kUp: v.firstLine = std::max(v.firstLine - 1, 0); break;
            case k::kRight: v.firstColumn = std::min(v.firstColumn + kSideStep, std::max(0, kPageWidth - cols)); break;
            case k::kLeft: v.firstColumn = std::max(v.firstColumn - kSideStep, 0); break;
            case k::kHome: v = {0, 0, v.firstColumn}; break;
            case k::kEnd:
                if (!readToEnd()) return false;
                v = {pages - 1, 0, v.firstColumn};
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace kuv::tools
