/*
 * Provides scratch files and an in-memory screen for the fuzz targets. ScratchDir creates one
 * directory under the system temp path on its first call and deletes it at exit. WriteScratchFile
 * and UseMemoryScreen both build on it.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/state.h"
#include "platform/memory_terminal.h"
#include "platform/terminal.h"
#include "session/session.h"

namespace kuv::fuzz {

namespace fs = std::filesystem;

const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::string pattern = (fs::temp_directory_path() / "kuvfuzz-XXXXXX").string();
        // mkdtemp replaces the X's in pattern itself.
        if (!::mkdtemp(pattern.data())) std::abort();
        // The atexit handler cannot capture, so the path it deletes is kept in a static it can
        // read.
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return pattern + "/";
    }();
    return dir;
}

void WriteScratchFile(const std::string& relative, const std::string& bytes) {
    const fs::path path = fs::path(ScratchDir()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void UseMemoryScreen(int rows, int columns) {
    console::ResetConsoleState();
    platform::SetScreen(std::make_unique<platform::MemoryTerminal>(rows, columns));
    session::Session.TempDir = session::Session.TermDir = ScratchDir();
}

}  // namespace kuv::fuzz
