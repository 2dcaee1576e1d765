#pragma once
#include <functional>
#include <string>

#include "print/spool_reader.h"

namespace kuv::tools {

class RecordPlaces;

// Where a spool goes, from its device record: "" or "PANTALLA" the screen,
// "TEXT[:file]", "PDF[:file]", "XLSX[:file]" (also "FULL[:file]", the
// spreadsheet), "LP[:queue]" (also "IMPRESSORA[:queue]").
struct Device {
    enum class Kind { Screen, Text, Pdf, Sheet, Printer, Unknown } kind = Kind::Unknown;
    std::string target;  // file or printer queue; empty for the default
};
Device ParseDevice(const std::string& deviceRecord);

// Told after each page written: the page and the number of pages.
using Progress = std::function<void(int page, int pages)>;

// Each gives false with a message (UTF-8, in the session's language) when the
// output could not be made; nothing half-written is left behind.
bool WriteText(const print::PrintedDocument& document, const std::string& path, std::string& error);
bool WritePdf(const print::PrintedDocument& document, const std::string& path, std::string& error,
              const Progress& progress = {});
// The spreadsheet needs the places of the spool's records besides its pages;
// a spool longer than a sheet is refused naming its line in `spoolPath`.
bool WriteSheet(const print::PrintedDocument& document, RecordPlaces& places, const std::string& path,
                const std::string& spoolPath, std::string& error, const Progress& progress = {});
bool SendToPrinter(const print::PrintedDocument& document, const std::string& queue, const std::string& workDir,
                   std::string& error);
// Shows the pages in the terminal until Esc. The first page is shown as soon
// as it is there; the rest of the spool is read into the document a step at
// a time by `readStep`, between keys, so that a key is acted on at once.
enum class SpoolRead { More, Done, Failed };  // Failed: `error` says why
using ReadStep = std::function<SpoolRead(std::string& error)>;
bool Preview(print::PrintedDocument& document, const ReadStep& readStep, std::string& error);
// The print program's way of reading the rest of a spool for the screen:
// `pagesAStep` more pages a step (a few hundred take a few milliseconds).
// A failure leaves `why` empty and the spool's reason in `error`.
constexpr std::size_t kPagesAStep = 256;
ReadStep ReadInSteps(print::SpoolFile& spool, print::SpoolError& error, std::size_t pagesAStep = kPagesAStep);
// The same on the terminal already set up as the screen, which it leaves
// open: what Preview does between opening the terminal and closing it.
bool ShowPages(print::PrintedDocument& document, const ReadStep& readStep, std::string& error);

}  // namespace kuv::tools
