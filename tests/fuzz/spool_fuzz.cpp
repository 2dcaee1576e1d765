// A spool as the print program reads it.
#include "fuzz_support.h"
#include "print/spool_reader.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    print::PrintedDocument document;
    print::SpoolError error;
    print::ReadSpool(fuzz::Text(data, size), document, error);
    return 0;
}
