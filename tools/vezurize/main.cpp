// VEZURIZE: the suite's print program. Reads the print spool "vezurize.tmp"
// of the session's work directory and renders it on the device its first
// record names: the screen, a text file, a PDF file, a spreadsheet or a
// printer queue.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "devices.h"
#include "messages.h"
#include "platform/command_line.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/message_screen.h"
#include "platform/native_path.h"
#include "platform/terminal.h"
#include "print/spool.h"
#include "print/spool_reader.h"
#include "sheet_layout.h"
#include "session/session.h"

using namespace kuv;
using tools::Say;
using tools::Text;

namespace {

// A person is there to read what the program says (it was started from a
// terminal, as the module starts it).
bool Interactive() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }

// Lets the user read what was said before the module's screen comes back.
void WaitForEnter() {
    if (!Interactive()) return;
    std::cerr << Text(Say::PressEnter) << " " << std::flush;
    std::string line;
    std::getline(std::cin, line);
}

// Names in a message come from settings and files: shown, never obeyed.
void Tell(const std::string& message) {
    std::cerr << platform::ShownSafely(message, true) << "\n";
    WaitForEnter();
}

int Fail(const std::string& message) {
    std::cerr << "VEZURIZE: ";
    Tell(message);
    return 1;
}

// A spool without a line of text: a selection that matched no receipt.
bool NothingToPrint(const print::PrintedDocument& document) {
    for (const print::PrintedPage& page : document.pages)
        for (std::size_t l = 0; l < page.LineCount(); ++l)
            if (page.Line(l).text.find_first_not_of(' ') != std::string_view::npos) return false;
    return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: VEZURIZE\n"
    "  The suite's print program. Reads the print spool vezurize.tmp of the work directory\n"
    "  (KUVTMP) and renders it on the device its first record names: PANTALLA (the screen),\n"
    "  TEXT[:file], PDF[:file] or LP[:queue]. The modules start it after each report.\n"
    "  --help, --version: this text, the suite's version.\n";

int main(int argc, char** argv) {
    if (platform::AnswerHelpOrVersion(argc, argv, "VEZURIZE", kUsage)) return 0;
    // Ended half-way (by the module that waits for it, or anything else), it
    // leaves no half-written file and gives the terminal back.
    platform::LeaveCleanlyOnEveryWayOut();
    session::SetupSession();
    const std::string spoolName = print::SpoolFileName();
    const std::string spoolPath = platform::ExactNativePath(spoolName);
    // Its words are shown on a screen of their own, which starts empty (only
    // this report's words show) and goes when the program ends: the shell's
    // screen comes back as it was.
    if (Interactive()) {
        platform::EnterMessageScreen();
        std::cerr << Text(Say::Preparing) << "\n";
    }
    platform::WorkFileStatus status;
    const int fd = platform::OpenWorkFileToRead(spoolName, status);
    if (status == platform::WorkFileStatus::Link) return Fail(Text(Say::SpoolIsALink, {spoolPath}));
    if (status == platform::WorkFileStatus::NotOurs) return Fail(Text(Say::SpoolNotOurs, {spoolPath}));
    if (fd < 0) return Fail(Text(Say::CannotReadSpool, {spoolPath}));
    auto spool = std::make_unique<print::SpoolFile>(fd);
    print::SpoolError error;
    auto cannotRead = [&] {
        return spool->ReadFailed() ? Text(Say::CannotReadSpool, {spoolPath})
                                   : Text(Say::DamagedSpool, {spoolPath, std::to_string(error.line)});
    };
    // The first page first: the screen shows it while the rest is read.
    if (!spool->ReadPages(1, error)) return Fail(cannotRead());
    const tools::Device device = tools::ParseDevice(spool->Layout().Document().device);
    tools::RecordPlaces places;
    if (device.kind == tools::Device::Kind::Sheet) {
        // A spreadsheet puts each record in a cell of its own: the spool is
        // read again from its start, the places of its records gathered.
        const int again = platform::OpenWorkFileToRead(spoolName, status);
        if (again < 0) return Fail(Text(Say::CannotReadSpool, {spoolPath}));
        spool = std::make_unique<print::SpoolFile>(again);
        places.Listen(spool->Layout());
    }
    print::PrintedDocument& document = spool->Layout().Document();
    if (device.kind != tools::Device::Kind::Screen || NothingToPrint(document))
        if (!spool->ReadAll(error)) return Fail(cannotRead());
    if (NothingToPrint(document)) {
        Tell(Text(Say::NoReceipts));
        return 0;
    }

    const std::string workDir = platform::NativePath(session::Session.TempDir);
    std::string problem;
    switch (device.kind) {
        case tools::Device::Kind::Screen: {
            const tools::ReadStep readSpool = tools::ReadInSteps(*spool, error);
            const tools::ReadStep readStep = [&](std::string& why) {
                const tools::SpoolRead read = readSpool(why);
                if (read == tools::SpoolRead::Failed) why = cannotRead();
                return read;
            };
            // The pages take the whole screen, and give it back when they close.
            platform::LeaveMessageScreen();
            if (!tools::Preview(document, readStep, problem)) {
                if (Interactive()) platform::EnterMessageScreen();
                return Fail(problem);
            }
            return 0;
        }
        case tools::Device::Kind::Text:
        case tools::Device::Kind::Pdf:
        case tools::Device::Kind::Sheet: {
            const bool pdf = device.kind == tools::Device::Kind::Pdf;
            const bool sheet = device.kind == tools::Device::Kind::Sheet;
            const std::string path = !device.target.empty() ? device.target
                                     : workDir + (pdf ? "vezurize.pdf" : sheet ? "vezurize.xlsx" : "vezurize.txt");
            // A long report shows how far it has gone.
            tools::Progress progress;
            if (Interactive() && document.pages.size() > 200)
                progress = [](int page, int pages) {
                    if (page % 50 == 0 || page == pages)
                        std::cerr << "\r" << Text(Say::Rendering, {std::to_string(page), std::to_string(pages)})
                                  << (page == pages ? "\n" : "") << std::flush;
                };
            const bool ok = pdf     ? tools::WritePdf(document, path, problem, progress)
                            : sheet ? tools::WriteSheet(document, places, path, spoolPath, problem, progress)
                                    : tools::WriteText(document, path, problem);
            if (!ok) return Fail(problem);
            Tell(Text(Say::WrittenTo, {path}));
            return 0;
        }
        case tools::Device::Kind::Printer:
            if (!tools::SendToPrinter(document, device.target, workDir, problem)) return Fail(problem);
            Tell(Text(Say::SentToPrinter));
            return 0;
        case tools::Device::Kind::Unknown:
            break;
    }
    return Fail(Text(Say::UnknownDevice, {platform::Cp850ToUtf8(document.device)}));
}
