/*
 * Keeps a copy of every copied text inside the program and, unless switched off, also hands it to
 * the desktop through wl-copy or xclip, or else through the terminal's clipboard sequence. Pasting
 * asks the desktop command first and falls back to the program's own copy.
 */
#include "platform/clipboard.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cp850.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace kuv::platform {

ClipboardStateRecord ClipboardState;

namespace {

// Asks the shell whether the command exists; this is checked afresh on each copy and paste.
bool HaveCommand(const char* name) {
    const std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(check.c_str()) == 0;
}

// The desktop's clipboard commands, when a desktop session is there.
const char* CopyCommand() {
    if (!GetEnv("WAYLAND_DISPLAY").empty() && HaveCommand("wl-copy")) return "wl-copy";
    if (!GetEnv("DISPLAY").empty() && HaveCommand("xclip")) return "xclip -selection clipboard";
    return nullptr;
}

const char* PasteCommand() {
    if (!GetEnv("WAYLAND_DISPLAY").empty() && HaveCommand("wl-paste")) return "wl-paste --no-newline";
    if (!GetEnv("DISPLAY").empty() && HaveCommand("xclip")) return "xclip -selection clipboard -o";
    return nullptr;
}

}  // namespace

void CopyToClipboard(const std::string& cp850) {
    // Stored before anything else, so a later paste has the text even when no desktop clipboard is
    // reached.
    ClipboardState.text = cp850;
    if (!ClipboardState.useDesktop) return;
    const std::string utf8 = Cp850ToUtf8(cp850);
    if (const char* command = CopyCommand()) {
        if (FILE* pipe = ::popen(command, "w")) {
            std::fwrite(utf8.data(), 1, utf8.size(), pipe);
            ::pclose(pipe);
            // A pipe that opened ends the copy; the terminal sequence is used only when there is
            // no command or the pipe fails.
            return;
        }
    }
    if (HasScreen()) Screen().CopyToClipboard(utf8);
}

std::string PasteFromClipboard() {
    if (ClipboardState.useDesktop)
        if (const char* command = PasteCommand())
            if (FILE* pipe = ::popen(command, "r")) {
                std::string utf8;
                char buffer[4096];
                std::size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) utf8.append(buffer, n);
                // Only a command that ends with status 0 counts; characters with no code page 850
                // byte are dropped.
                if (::pclose(pipe) == 0) return Utf8ToCp850(utf8, 0);
            }
    return ClipboardState.text;
}

}  // namespace kuv::platform
