#pragma once
#include <deque>
#include <functional>
#include <string>

#include "platform/screen_buffer.h"
#include "platform/terminal.h"

namespace kuv::platform {

// A terminal in memory for tests: a grid of cells, a queue of scripted input
// events, and ways to read the screen back as text.
class MemoryTerminal : public BufferedTerminal {
public:
    MemoryTerminal(int rows = 25, int columns = 80);

    // Scripting input. When the queue runs dry, `onEmpty` (when set) is asked
    // for more; without it (or when it adds nothing) an Esc is delivered so
    // that a widget under test can never wait for ever.
    void PushKey(std::int16_t key, bool shift = false, bool ctrl = false, bool alt = false);
    void PushText(const std::string& cp850);
    void PushEvent(const InputEvent& event);
    void PushMouseRelease(int row, int col, int button = 1);
    std::function<void(MemoryTerminal&)> onEmpty;

    // Reading the screen back: one row as code page 850 text.
    std::string RowText(int row) const;
    int beeps = 0;
    int cursorShape = 100;
    bool mouseReporting = false;
    bool mousePresent = true;
    int suspensions = 0;
    int eventsRead = 0;
    int pendingEvents() const { return static_cast<int>(input_.size()); }
    ScreenBuffer& buffer() { return buffer_; }
    // The terminal's window made smaller or larger; `tell` queues the event
    // a real terminal gives.
    void Resize(int rows, int columns, bool tell = false) {
        buffer_.Resize(rows, columns);
        if (tell) PushEvent(InputEvent{InputEvent::Kind::Resize});
    }
    int redraws = 0;

    int Rows() override { return buffer_.Rows(); }
    int Columns() override { return buffer_.Columns(); }
    void SetCursorShape(int percent) override { cursorShape = percent; }
    InputEvent WaitInput(int timeoutMs = -1) override;
    bool MousePresent() override { return mousePresent; }
    void SetMouseReporting(bool on) override { mouseReporting = on; }
    void Beep() override { ++beeps; }
    void Flush() override {}
    void Suspend() override { ++suspensions; }
    void Resume() override {}
    void Shutdown() override {}
    void Redraw() override { ++redraws; }

private:
    std::deque<InputEvent> input_;
};

}  // namespace kuv::platform
