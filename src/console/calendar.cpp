/*
 * Shows a three-month calendar in a window at the right of the screen and lets the user move a
 * selected day with the cursor keys. It returns that date as text on F or Alt+F, and empty text on
 * Esc. Day holds the selection and its date arithmetic. CalendarView draws the selected day's
 * quarter and remembers which quarter is on screen, so the window is fully redrawn only when the
 * selection leaves that quarter or a page key moves it. Each pass of the loop draws the selected
 * day highlighted, waits for a key, and redraws the day without the highlight before moving.
 */
#include "console/calendar.h"

#include <algorithm>

#include "console/field_editor.h"
#include "console/key_reader.h"
#include "console/session_language.h"
#include "console/style.h"
#include "console/windows.h"
#include "format/dates.h"
#include "format/number_text.h"
#include "format/text.h"
#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"
#include "session/session.h"

namespace kuv::console {

namespace {

namespace k = platform::keys;

constexpr int kTop = 1, kLeft = 59, kBottom = 24, kRight = 80;
// The inside is 20 columns: seven two-character days set three columns apart, the last ending at
// column 20.
constexpr int kInnerWidth = kRight - kLeft - 1;

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

std::string Packed(int year, int month, int day) {
    // The date as eight digits, year, month and day, so 5 March 2024 gives 20240305 before
    // PackDigits.
    return format::PackDigits(format::ZeroPad(year * 10000.0 + month * 100.0 + day, 8));
}

std::string WeekdayHeader() {
    return InSessionLanguage("DL DT DC DJ DV DS DG", " L  M  X  J  V  S  D", " L  M  X  J  V  S  D", "DL DT DC DJ DD DS DG");
}

// Right-aligns the day in two columns.
std::string TwoDigits(int n) { return (n < 10 ? " " : "") + std::to_string(n); }

// The selected day and the quarter on the screen.
struct Day {
    int year, month, day;

    // Moves by days, carrying across months and years.
    void AddDays(int n) {
        // Example: 31 January plus 1 gives day 32, which carries to 1 February; 1 March 2024 minus
        // 1 gives day 0, which borrows February's 29 days.
        day += n;
        while (day < 1) {
            if (--month < 1) {
                month = 12;
                --year;
            }
            day += DaysIn(year, month);
        }
        while (day > DaysIn(year, month)) {
            day -= DaysIn(year, month);
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    // Moves by months, the day lowered to the month's length.
    void AddMonths(int n) {
        // Counting in months from year 0 carries years both ways: 30 November plus 3 gives
        // February of the next year, with the day lowered to 28 or 29.
        int index = year * 12 + (month - 1) + n;
        year = index / 12;
        month = index % 12 + 1;
        day = std::min(day, DaysIn(year, month));
    }
    // May gives 4, the first month of its quarter.
    int QuarterStart() const { return 3 * ((month - 1) / 3) + 1; }
};

class CalendarView {
public:
    explicit CalendarView(const Day& day) : shown_(day) {}

    // The three months of the selected day's quarter.
    void DrawQuarter(const Day& selected) {
        shown_ = selected;
        platform::Terminal& screen = platform::Screen();
        // The frame in the normal kind: a redraw comes after the days, in "h".
        SetStyle("n");
        // The year heads row 0 and the weekday names row 1. Each month takes a block of seven rows
        // starting at 2, 9 and 16: its name, then up to six week rows.
        DrawFrame(1);
        const std::string year = " " + format::ZeroPad(selected.year, 4) + " ";
        Locate(0, 1 + (kInnerWidth - static_cast<int>(year.size())) / 2);
        screen.Write(year);
        Locate(1, 1);
        screen.Write(WeekdayHeader());
        for (int block = 0; block < 3; ++block) {
            const int month = selected.QuarterStart() + block;
            const int row = 7 * block + 2;
            SetStyle("n");
            const std::string name = format::FoldText(format::DateToText(Packed(selected.year, month, 1), 2, "m"));
            Locate(row, 1 + std::max(0, (kInnerWidth - static_cast<int>(name.size())) / 2));
            screen.Write(name.substr(0, static_cast<std::size_t>(kInnerWidth)));
            SetStyle("h");
            for (int d = 1; d <= DaysIn(selected.year, month); ++d) DrawDay(selected.year, month, d);
        }
    }
    // True while the day falls in the quarter drawn last, so moving inside it needs no full
    // redraw.
    bool Shows(const Day& day) const { return day.year == shown_.year && day.QuarterStart() == shown_.QuarterStart(); }

    void DrawDay(int year, int month, int day) {
        const int first = format::DayOfWeek(Packed(year, month, 1));
        // cell counts from the first weekday column, so a month whose first day has DayOfWeek 1
        // starts in column 0. With first 3, day 10 is cell 11: week row 1, column 3 * 4 + 1 = 13.
        const int cell = first + day - 2;
        const int block = month - (3 * ((month - 1) / 3) + 1);
        Locate(7 * block + 2 + cell / 7 + 1, 3 * (cell % 7) + 1);
        platform::Screen().Write(TwoDigits(day));
    }

private:
    Day shown_;
};

// Where the calendar starts: the work date, or the first of January of this
// year when the session has none.
Day StartDay() {
    // A work date that does not unpack to eight digits, or that names no real day, falls back to 1
    // January of the current year.
    const std::string digits = format::UnpackDigits(session::Session.WorkDate);
    Day d{platform::CurrentYear(), 1, 1};
    if (digits.size() == 8) {
        const int year = std::stoi(digits.substr(0, 4)), month = std::stoi(digits.substr(4, 2)),
                  day = std::stoi(digits.substr(6, 2));
        if (month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(year, month)) d = {year, month, day};
    }
    return d;
}

}  // namespace

std::string Calendar() {
    KeySet("+ea", "4d00,4b00,5000,4800,5100,4900,4700,4f00,2100,1b");
    SetStyle("+n");
    platform::Terminal& screen = platform::Screen();
    screen.SetCursorShape(0);
    PushWindow(kTop, kLeft, kBottom, kRight);
    Day selected = StartDay();
    CalendarView view(selected);
    view.DrawQuarter(selected);
    std::string result;
    for (bool open = true; open;) {
        // The selected day is drawn in the pushed style, and popping it before the redraw below
        // removes the highlight.
        SetStyle("+u");
        view.DrawDay(selected.year, selected.month, selected.day);
        const std::int16_t key = WaitKey();
        SetStyle("-");
        view.DrawDay(selected.year, selected.month, selected.day);
        bool redraw = false;
        switch (key) {
            case k::kRight: selected.AddDays(1); break;
            case k::kLeft: selected.AddDays(-1); break;
            case k::kDown: selected.AddDays(7); break;
            case k::kUp: selected.AddDays(-7); break;
            // Page keys move a whole quarter and always redraw.
            case k::kPgDn: selected.AddMonths(3); redraw = true; break;
            case k::kPgUp: selected.AddMonths(-3); redraw = true; break;
            // Home and End jump to January or December of the same year, keeping the day but
            // lowering it to that month's length.
            case k::kHome: selected.AddMonths(1 - selected.month); break;
            case k::kEnd: selected.AddMonths(12 - selected.month); break;
            case 'F': case 'f': case k::kAltF:
                result = format::DateToText(Packed(selected.year, selected.month, selected.day), 0, "dma");
                open = false;
                break;
            case k::kEsc: open = false; break;
            default: break;
        }
        // No redraw after the window is closing; otherwise a move out of the quarter shown redraws
        // it around the new day.
        if (open && (redraw || !view.Shows(selected))) view.DrawQuarter(selected);
    }
    PopWindow();
    screen.SetCursorShape(99);
    SetStyle("-");
    KeySet("-");
    return result;
}

}  // namespace kuv::console
