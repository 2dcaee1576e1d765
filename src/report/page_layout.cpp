/*
 * Lays out the receipt summary on the print spool: page headers, two lines per receipt and a
 * closing totals block. PrintReceipt takes its concept amounts from ModuleState.ConceptAmount,
 * which must be filled before the call, and adds them and the receipt total into the running
 * totals that PrintTotals prints. Odd concepts print on a receipt's first line and even ones on
 * its second, each slot placed after what the line already holds. A new page starts before the
 * first receipt, and again whenever the spool's line count passes a limit.
 */
#include "report/page_layout.h"

#include <array>
#include <string_view>

#include "format/dates.h"
#include "format/picture.h"
#include "format/text.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "platform/cp850.h"
#include "print/spool.h"
#include "report/module_state.h"
#include "report/texts.h"

namespace kuv::report {

namespace {

using locale::Translate;
using print::SpoolLine;

// This page length goes to the spool. A header is due once more than 60 lines are used before a
// receipt, or more than 58 before the totals.
constexpr std::int16_t kPageLength = 66;
constexpr std::int16_t kLinesBeforeReceipt = 60;
constexpr std::int16_t kLinesBeforeTotals = 58;
constexpr std::string_view kAmountMask = " ZZ,ZZZ,ZZ9";
constexpr std::string_view kTotalMask = " ***,***,***";

// Sends a justification code to the spool; "D" is sent before each run of amount columns.
void Justify(const char* code) {
    std::string j = code;
    print::SpoolJustify(j);
}

// An amount's slot of 11 characters: blanks for a conceptNumber not asked for,
// dashes for nothing to pay. Made in `room`, not as a text of its own: every
// receipt has ten.
std::string_view Slot(int conceptNumber, double cents, std::array<char, kAmountMask.size()>& room) {
    // The concept number indexes the array directly, so 1 to 10 are valid and index 0 is unused.
    if (!ModuleState.ConceptSelected[static_cast<std::size_t>(conceptNumber)]) return "           ";
    // Only an amount of exactly zero prints dashes instead of a formatted number.
    if (cents == 0) return "    - - - -";
    format::FormatAmountInto(kAmountMask, cents, room.data());
    // The view points into `room`, so it is valid only until the next Slot call reuses that
    // buffer. PrintSlots spools each slot before making the next one.
    return {room.data(), room.size()};
}

// Text that follows what the line holds: its record carries the column it
// starts at, as readers of the spool expect.
void SpoolFollowing(std::string_view text, std::int16_t advance) { SpoolLine(print::SpoolState.column, text, advance); }

void PrintSlots(int first, const std::array<double, 11>& amounts) {
    std::array<char, kAmountMask.size()> room;
    // With first = 1 this prints concepts 1, 3, 5, 7 and 9; with first = 2 it prints 2, 4, 6, 8
    // and 10. None of them advances the line.
    for (int c = first; c <= 10; c += 2) SpoolFollowing(Slot(c, amounts[static_cast<std::size_t>(c)], room), 0);
}

void PrintTotal(double cents, std::int16_t advance) {
    std::array<char, kTotalMask.size()> room;
    format::FormatAmountInto(kTotalMask, cents, room.data());
    SpoolFollowing({room.data(), room.size()}, advance);
}

}  // namespace

std::string ReportTitle() {
    return Translate(text::kTitle) +
           format::FoldText(format::DateToText(ModuleState.IssueDate, 2, "dma")) +
           Translate(text::kOrderNumber) + format::UnpackDigits(ModuleState.OrderNumber);
}

std::string ConceptHeading(int conceptNumber) {
    const std::string& label = locale::Field(1, 15 + conceptNumber).label;
    // A label of five characters or fewer gives an empty heading. Otherwise characters 6 to 15 are
    // trimmed and padded on the left to 10; for example, "Water" becomes five blanks followed by
    // "Water".
    std::string heading = format::TrimRight(label.size() > 5 ? label.substr(5, 10) : "");
    return std::string(10 - heading.size(), ' ') + heading;
}

void PrintPageHeader() {
    auto& m = ModuleState;
    // The page number is raised first, so the first page is 1 and 0 still means that no page has
    // started.
    ++m.PageNumber;
    print::SpoolPage(kPageLength);
    print::SpoolCommand("@e");
    SpoolLine(1, m.CompanyName, 0);
    Justify("D");
    SpoolLine(85, Translate(text::kPage) + format::FormatPicture("ZZZ9", m.PageNumber), 2);
    const std::string title = ReportTitle();
    // The title is centred within 96 columns.
    SpoolLine(static_cast<std::int16_t>(format::CenterOffset(title, 96)), title, 2);
    print::SpoolCommand("q");
    SpoolLine(1, Translate(text::kReceipt), 0);
    SpoolLine(8, Translate(text::kOwner), 0);
    SpoolLine(69, "", 0);
    Justify("D");
    // Odd concepts 1 to 7 head the first line and even concepts 2 to 8 the second. The ninth and
    // tenth slots take the definable headings at columns 115 and 121.
    for (int c = 1; c <= 7; c += 2) SpoolFollowing(" " + ConceptHeading(c), 0);
    SpoolLine(115, Translate(text::kDefinable1), 0);
    SpoolLine(126, Translate(text::kReceiptTotal), 1);
    SpoolLine(1, Translate(text::kCollectionAddress), 0);
    SpoolLine(42, Translate(text::kDepartment), 0);
    Justify("D");
    SpoolLine(75, "", 0);
    for (int c = 2; c <= 8; c += 2) SpoolFollowing(" " + ConceptHeading(c), 0);
    SpoolLine(121, Translate(text::kDefinable2), 1);
    SpoolLine(1, std::string(135, '-'), 1);
}

void PrintReceipt(const Receipt& r) {
    auto& m = ModuleState;
    if (m.PageNumber == 0) PrintPageHeader();
    // A header is printed both before the first receipt and when more than 60 lines are used.
    if (print::SpoolState.lineCount > kLinesBeforeReceipt) PrintPageHeader();
    // Reference, the standing order's mark and the name: one record, made
    // without a text of its own.
    char first[64];
    // The usual 6 + 1 + 30 = 37 characters fit the 64-byte stack buffer; anything longer is built
    // as a string instead.
    const std::size_t length = r.reference.size() + 1 + r.ownerName.size();
    if (length <= sizeof first) {
        r.reference.copy(first, r.reference.size());
        first[r.reference.size()] = r.directDebit ? '*' : ' ';
        r.ownerName.copy(first + r.reference.size() + 1, r.ownerName.size());
        SpoolLine(1, {first, length}, 0);
    } else {
        SpoolLine(1, r.reference + (r.directDebit ? "*" : " ") + r.ownerName, 0);
    }
    Justify("D");
    // Amounts follow column 69 on the first line and column 75 on the second, the same positions
    // the header uses.
    SpoolLine(69, "", 0);
    PrintSlots(1, m.ConceptAmount);
    PrintTotal(r.totalCents, 1);
    // The collection text is cut to 40 characters so it ends before the department at column 42.
    SpoolLine(1, std::string_view(r.collectionText).substr(0, 40), 0);
    SpoolLine(42, r.department, 0);
    Justify("D");
    SpoolLine(75, "", 0);
    PrintSlots(2, m.ConceptAmount);
    // A blank record advances two lines, leaving a gap after each receipt.
    SpoolLine(0, "", 2);
    m.ReportTotal += r.totalCents;
    // These running totals feed PrintTotals; ConceptAmount must already hold this receipt's
    // amounts.
    for (int k = 1; k <= 10; ++k) m.ConceptTotal[static_cast<std::size_t>(k)] += m.ConceptAmount[static_cast<std::size_t>(k)];
}

void PrintTotals() {
    auto& m = ModuleState;
    // The rule is printed before the page check, so it stays under the last receipt.
    SpoolLine(71, std::string(65, '-'), 1);
    // The limit of 58 is below the receipt limit, which leaves room for the totals block on the
    // page.
    if (print::SpoolState.lineCount > kLinesBeforeTotals) PrintPageHeader();
    SpoolLine(8, Translate(text::kTotal), 0);
    Justify("D");
    SpoolLine(69, "", 0);
    PrintSlots(1, m.ConceptTotal);
    PrintTotal(m.ReportTotal, 1);
    SpoolLine(75, "", 0);
    PrintSlots(2, m.ConceptTotal);
    SpoolLine(0, "", 1);
    SpoolLine(8, std::string(128, '='), 1);
}

}  // namespace kuv::report
