/*
 * Builds the data layer's notice callbacks out of the console's message boxes. A wait notice opens
 * a box, and the matching end notice closes it with PopWindow, so the two must come in pairs. A
 * stop shows the failure and blocks until a key is pressed. A retry shows its lines for a given
 * time and reports whether to keep trying. Stop and retry pop the boxes they open before they
 * return.
 */
#include "console/data_notices_on_screen.h"

#include <chrono>

#include "console/key_reader.h"
#include "console/message_box.h"
#include "console/state.h"
#include "console/windows.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace kuv::console {

namespace {

void Stop(const std::vector<std::string>& lines) {
    platform::Terminal& screen = platform::Screen();
    // What went wrong with a server, and its reason, above the file's message.
    const std::vector<std::string> above(lines.begin(), lines.end() - 1);
    // The last line is the file's message. Every line before it goes in a second box above it, and
    // after the key that box is popped last.
    if (!above.empty()) ShowMessageLines(8, above);
    std::string file = lines.back();
    ShowMessage(12, file);
    screen.Beep();
    // Keys typed ahead must not answer the message.
    ConsoleState.TypeAhead.clear();
    ConsoleState.PushedBack.reset();
    // Drains any input already waiting by polling with a zero timeout until nothing is left, so
    // only a key pressed after the beep reaches WaitKey.
    while (screen.WaitInput(0).kind != platform::InputEvent::Kind::None) {
    }
    WaitKey();
    PopWindow();
    if (!above.empty()) PopWindow();
}

// Shows the try for about `milliseconds`; Esc gives up. Other keys wait.
bool Retry(const std::vector<std::string>& lines, int milliseconds) {
    platform::Terminal& screen = platform::Screen();
    ShowMessageLines(23, lines);
    screen.Flush();
    // The deadline is fixed up front, and each wait asks only for the time still left. A key other
    // than Esc wakes the loop without stretching the total, and a closed terminal ends the program
    // at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool goOn = true;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        const platform::InputEvent e = screen.WaitInput(static_cast<int>(left));
        if (e.kind == platform::InputEvent::Kind::Key && e.key == platform::keys::kEsc) {
            goOn = false;
            break;
        }
        if (e.kind == platform::InputEvent::Kind::Closed) platform::EndWithoutTerminal();
    }
    PopWindow();
    return goOn;
}

}  // namespace

data::DataNotices DataNoticesOnScreen() {
    data::DataNotices notices;
    notices.beginWait = [](const std::string& text) {
        std::string shown = text;
        ShowMessage(24, shown);
    };
    notices.endWait = [] { PopWindow(); };
    notices.stop = Stop;
    notices.retry = Retry;
    return notices;
}

}  // namespace kuv::console
