// The calendar pop-up on the in-memory terminal.
#include "console/calendar.h"

#include "console/state.h"
#include "format/dates.h"
#include "format/text.h"
#include "platform/key_decoder.h"
#include "support/console_fixture.h"

using namespace kuv;
namespace k = kuv::platform::keys;

namespace {

class CalendarTest : public test::ConsoleTest {
protected:
    CalendarTest() { session::Session.Idioma = "CAT"; }
    // Opens the calendar on `date` (YYYYMMDD), presses the keys, then takes the
    // date with "F"; `check` sees the screen before the "F".
    std::string Take(const char* date, std::vector<std::int16_t> keys, std::function<void()> check = {},
                     std::int16_t last = 'F') {
        session::Session.WorkDate = format::PackDigits(date);
        for (auto key : keys) term->PushKey(key);
        term->onEmpty = [&](platform::MemoryTerminal& t) {
            if (check) check();
            t.onEmpty = nullptr;
            t.PushKey(last);
        };
        return format::TrimRight(console::Calendar());
    }
    // The calendar's window: row r, inside columns 60 to 79.
    std::string Inside(int row) { return Cells(row, 60, 79); }
    bool Shows(const std::string& text) {
        for (int row = 1; row <= 24; ++row)
            if (Row(row).find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(CalendarTest, MovesCarryAcrossMonthsQuartersAndYears) {
    struct {
        const char* from;
        std::vector<std::int16_t> keys;
        const char* taken;
        const char* shown;  // a month the screen shows before the date is taken
    } cases[] = {
        {"20260131", {k::kRight}, "1/2/2026", "GENER"},
        {"20260331", {k::kRight}, "1/4/2026", "JUNY"},
        {"20260131", {k::kPgDn}, "30/4/2026", "ABRIL"},
        {"20250215", {k::kPgUp}, "15/11/2024", "OCTUBRE"},
        {"20250101", {k::kLeft}, "31/12/2024", "DESEMBRE"},
        {"20260310", {k::kDown, k::kDown, k::kDown, k::kUp}, "24/3/2026", "MAR"},
        {"20260515", {k::kHome}, "15/1/2026", "FEBRER"},
        {"20240229", {k::kEnd}, "29/12/2024", "NOVEMBRE"},
        {"20240229", {k::kPgDn, k::kPgDn, k::kPgDn, k::kPgDn}, "28/2/2025", "GENER"},
    };
    for (const auto& c : cases) {
        bool shown = false;
        EXPECT_EQ(Take(c.from, c.keys, [&] { shown = Shows(c.shown); }), c.taken) << c.from;
        EXPECT_TRUE(shown) << c.from << " " << c.shown;
    }
    // The quarter's year in the top border.
    Take("20250215", {k::kPgUp}, [&] { EXPECT_EQ(Inside(1).substr(7, 6), " 2024 "); });
}

TEST_F(CalendarTest, DaysSitUnderTheirWeekdaysInEveryLanguage) {
    // 1 October 2026 is a Thursday: the fourth column of the first week.
    Take("20261001", {}, [&] {
        EXPECT_EQ(Inside(2), "DL DT DC DJ DV DS DG");
        EXPECT_EQ(Inside(4), "          1  2  3  4");
    });
    session::Session.Idioma = "OCI";
    Take("20261001", {}, [&] { EXPECT_EQ(Inside(2), "DL DT DC DJ DD DS DG"); });
    session::Session.Idioma = "SPA";
    Take("20261001", {}, [&] {
        EXPECT_EQ(Inside(2), " L  M  X  J  V  S  D");
        EXPECT_TRUE(Shows("OCTUBRE"));
    });
}

TEST_F(CalendarTest, EnterDoesNothingAndEscTakesNoDate) {
    EXPECT_EQ(Take("20260612", {k::kEnter, k::kRight}), "13/6/2026");
    EXPECT_EQ(Take("20260612", {k::kRight}, {}, k::kEsc), "");
    EXPECT_EQ(Take("20260612", {}, {}, k::kAltF), "12/6/2026");
    // The screen comes back as it was.
    EXPECT_EQ(Row(5).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(console::ConsoleState.WindowDepth, 0);
}

// The frame keeps the normal kind whenever the quarter is drawn again.
TEST_F(CalendarTest, TheFrameStaysInTheNormalKindAfterEveryRedraw) {
    struct {
        const char* from;
        std::vector<std::int16_t> keys;
    } cases[] = {
        {"20260612", {}},
        {"20260612", {k::kPgDn}},
        {"20260612", {k::kPgUp}},
        {"20250101", {k::kLeft}},             // into the year before
        {"20261215", {k::kDown, k::kDown, k::kDown}},  // into the year after
    };
    for (const auto& c : cases) {
        Take(c.from, c.keys, [&] {
            std::vector<std::pair<int, int>> frame;
            for (int col = 59; col <= 80; ++col) frame.insert(frame.end(), {{1, col}, {24, col}});
            for (int row = 2; row <= 23; ++row) frame.insert(frame.end(), {{row, 59}, {row, 80}});
            for (const auto& [row, col] : frame)
                EXPECT_EQ(term->ReadCell(row, col).colour, 0x07) << c.from << " row " << row << " col " << col;
        });
    }
}
