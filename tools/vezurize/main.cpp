// VEZURIZE: the suite's print program. Reads the print spool "vezurize.tmp"
// of the session's work directory and renders it on the device its first
// record names: the screen, a text file, a PDF file or a printer queue.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "devices.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "print/spool.h"
#include "print/spool_reader.h"
#include "session/session.h"

using namespace kuv;

namespace {

int Fail(const std::string& message) {
    std::cerr << "VEZURIZE: " << message << "\n";
    // Started from a module, whose screen comes back at once: let the user read it.
    if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
        std::cerr << "Premeu Retorn per continuar. ";
        std::string line;
        std::getline(std::cin, line);
    }
    return 1;
}

}  // namespace

int main() {
    session::SetupSession();
    const std::string spoolName = print::SpoolFileName();
    auto text = platform::ReadWholeFile(spoolName);
    if (!text) return Fail("cannot read the spool " + platform::NativePath(spoolName));
    print::PrintedDocument document;
    std::string error;
    if (!print::ReadSpool(*text, document, error)) return Fail(platform::NativePath(spoolName) + ", " + error);

    const tools::Device device = tools::ParseDevice(document.device);
    const std::string workDir = platform::NativePath(session::Session.TempDir);
    bool ok = false;
    switch (device.kind) {
        case tools::Device::Kind::Screen:
            ok = tools::Preview(document, error);
            break;
        case tools::Device::Kind::Text:
            ok = tools::WriteText(document, device.target.empty() ? workDir + "vezurize.txt" : device.target, error);
            break;
        case tools::Device::Kind::Pdf:
            ok = tools::WritePdf(document, device.target.empty() ? workDir + "vezurize.pdf" : device.target, error);
            break;
        case tools::Device::Kind::Printer:
            ok = tools::SendToPrinter(document, device.target, workDir, error);
            break;
        case tools::Device::Kind::Unknown:
            error = "unknown device '" + platform::Cp850ToUtf8(document.device) + "' (PANTALLA, TEXT, PDF or LP)";
            break;
    }
    return ok ? 0 : Fail(error);
}
