#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kuv::print {

// The print spool: a text file, "vezurize.tmp" in the work directory, of
// records that the suite's print program renders on the device named in its
// first record. One record a line, ended by CR LF, in code page 850:
//   DEVICE<name>   PAGE<n>   JUS<code>   *<printer command>   <n>,<text>,<n>
// where <n> is a sign (blank or "-"), the digits and one blank.
struct SpoolStateRecord {
    std::FILE* file = nullptr;
    // The spool is written aside, under a name nobody can guess and for this
    // program alone, and takes its name when it is closed whole.
    std::string scratchPath;
    std::int16_t pageLength = 0;
    std::int16_t lineCount = 0;
    std::int16_t column = 0;
};
extern SpoolStateRecord SpoolState;
void ResetSpoolState();

std::string SpoolFileName();

// Starts a new spool (readable by its owner only) and writes its device
// record. False when it cannot be created: the caller tells the user and
// abandons the report.
bool SpoolOpen(const std::string& device);
void SpoolPage(std::int16_t pageLength);
// Normalises the code in place ("C", "D", "A", "N n \mask\" or "E") and writes it.
void SpoolJustify(std::string& justification);
void SpoolCommand(const std::string& command);
// Places `text` at `column` (0: after what the line holds) and moves down by
// `advance` lines; a page record comes first when the page is full.
void SpoolLine(std::int16_t column, std::string_view text, std::int16_t advance);
// Puts the spool in place under its name; false (and no spool) when
// something could not be written.
bool SpoolClose();
// Closes the spool of a report that cannot be finished and removes it.
void SpoolDiscard();

// The number field of a record: sign, digits, blank.
std::string SpoolNumber(long value);

}  // namespace kuv::print
