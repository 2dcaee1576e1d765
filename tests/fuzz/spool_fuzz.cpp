// A spool as the print program reads it: whole, and from its file a piece at
// a time (pieces of any size, a page first), which must lay it out the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz_support.h"
#include "print/spool_reader.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The pieces' sizes follow from the input's size: the seeds stay spools.
    const std::size_t firstRead = 1 + size % 61, laterRead = 1 + size / 61 % 67;
    const std::string text = fuzz::Text(data, size);
    print::PrintedDocument document;
    print::SpoolError error;
    const bool whole = print::ReadSpool(text, document, error);

    const int fd = ::memfd_create("spool", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::lseek(fd, 0, SEEK_SET);
    print::SpoolFile file(fd, firstRead, laterRead);
    print::SpoolError pieceError;
    const bool pieces = file.ReadPages(1, pieceError) && file.ReadAll(pieceError);
    if (pieces != whole) std::abort();
    if (!whole) {
        if (pieceError.line != error.line || pieceError.why != error.why) std::abort();
        return 0;
    }
    const print::PrintedDocument& read = file.Layout().Document();
    if (read.device != document.device || read.pages.size() != document.pages.size() ||
        read.justifications != document.justifications || read.commands != document.commands)
        std::abort();
    for (std::size_t p = 0; p < read.pages.size(); ++p) {
        if (read.pages[p].LineCount() != document.pages[p].LineCount()) std::abort();
        for (std::size_t l = 0; l < read.pages[p].LineCount(); ++l)
            if (read.pages[p].Line(l).text != document.pages[p].Line(l).text ||
                read.pages[p].Line(l).emphasised != document.pages[p].Line(l).emphasised)
                std::abort();
    }
    return 0;
}
