#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "console/state.h"
#include "platform/memory_terminal.h"
#include "session/session.h"
#include "support/temp_dir.h"

namespace kuv::test {

// An in-memory 25 x 80 terminal as the screen, default colours, and a fresh
// work directory as the session's TempDir.
class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() {
        ResetAllState();
        console::ResetConsoleState();
        auto terminal = std::make_unique<platform::MemoryTerminal>(25, 80);
        term = terminal.get();
        platform::SetScreen(std::move(terminal));
        session::Session.TempDir = dir.SystemDir();
        const int defaults[5][2] = {{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}};
        for (int k = 0; k < 5; ++k)
            for (int p = 0; p < 2; ++p) session::Session.Colors[k][p] = static_cast<std::int16_t>(defaults[k][p]);
    }
    std::string Row(int row) const { return term->RowText(row); }
    // Columns from..to (1-based, inclusive) of a row.
    std::string Cells(int row, int from, int to) const {
        return term->RowText(row).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
    }

    TempDir dir;
    platform::MemoryTerminal* term = nullptr;
};

}  // namespace kuv::test
