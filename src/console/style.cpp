/*
 * Upper-cases a style string in place, picks a colour kind from its letters, paints with the
 * session's colour pair for that kind and records the kind in the console state. Kinds pushed by
 * '+' and popped by '-' live in a string stack in that same state.
 */
#include "console/style.h"

#include "console/state.h"
#include "platform/terminal.h"
#include "session/session.h"

namespace kuv::console {

void SetStyle(std::string& style) {
    for (char& c : style)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // An empty or all-blank style changes nothing but the case.
    if (style.find_first_not_of(' ') == std::string::npos) return;
    auto has = [&](char c) { return style.find(c) != std::string::npos; };
    auto& state = ConsoleState;
    if (has('+')) state.StyleStack += static_cast<char>(state.StyleKind);
    int kind;
    if (has('-')) {
        if (state.StyleStack.empty()) {
            kind = 0;
        } else {
            kind = state.StyleStack.back();
            state.StyleStack.pop_back();
        }
    } else if (has('U')) {
        kind = 4;
    } else {
        // '-' outranks 'U', which outranks the letter sum; for example "RN" gives 2 + 1 = 3, and
        // neither letter gives 0.
        kind = (has('R') ? 2 : 0) + (has('N') ? 1 : 0);
    }
    const auto& colours = session::Session.Colors[kind];
    platform::Screen().SetColours(colours[0], colours[1]);
    state.StyleKind = kind;
}

void SetStyle(const char* style) {
    std::string text = style;
    SetStyle(text);
}

}  // namespace kuv::console
