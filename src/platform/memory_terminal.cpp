/*
 * Implements the test terminal's input side and its screen readback. Every Push method appends to
 * one queue, WaitInput hands events out in order, and RowText reads one visible row of the shared
 * buffer as bytes.
 */
#include "platform/memory_terminal.h"


namespace kuv::platform {

MemoryTerminal::MemoryTerminal(int rows, int columns) : BufferedTerminal(rows, columns) {}

void MemoryTerminal::PushKey(std::int16_t key, bool shift, bool ctrl, bool alt) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = key;
    e.shift = shift;
    e.ctrl = ctrl;
    e.leftAlt = alt;
    input_.push_back(e);
}

void MemoryTerminal::PushText(const std::string& cp850) {
    for (unsigned char c : cp850) PushKey(static_cast<std::int16_t>(c));
}

void MemoryTerminal::PushEvent(const InputEvent& event) { input_.push_back(event); }

void MemoryTerminal::PushMouseRelease(int row, int col, int button) {
    InputEvent e;
    e.kind = InputEvent::Kind::Mouse;
    e.button = button;
    e.release = true;
    e.row = row;
    e.col = col;
    input_.push_back(e);
}

InputEvent MemoryTerminal::WaitInput(int timeoutMs) {
    // The callback is asked only when the queue is empty. If it adds nothing, a timed wait returns
    // an event of kind None, while an endless wait gets an Esc so that it cannot hang.
    if (input_.empty() && onEmpty) onEmpty(*this);
    if (input_.empty()) {
        if (timeoutMs >= 0) return InputEvent{};
        PushKey(27);
    }
    InputEvent e = input_.front();
    input_.pop_front();
    // A mouse event still counts as read when reporting is off; it arrives as kind None.
    if (e.kind == InputEvent::Kind::Mouse && !mouseReporting) e.kind = InputEvent::Kind::None;
    ++eventsRead;
    return e;
}

std::string MemoryTerminal::RowText(int row) const {
    std::string text;
    for (int c = 1; c <= buffer_.Columns(); ++c) text += static_cast<char>(buffer_.At(row, c).ch);
    return text;
}

}  // namespace kuv::platform
