// Dates as they are typed, packed, shown and compared.
#include <fuzzer/FuzzedDataProvider.h>

#include "format/dates.h"
#include "fuzz_support.h"
#include "session/session.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const char* languages[] = {"CAT", "SPA", "GLG", "OCI"};
    // One of four session languages is drawn, so each one is in force for some runs.
    session::Session.Idioma = languages[in.ConsumeIntegralInRange(0, 3)];
    const int style = in.ConsumeIntegralInRange(-2, 6);
    const std::string parts = in.ConsumeRandomLengthString(8);
    const std::string unit = in.ConsumeRandomLengthString(4);
    const std::string typed = in.ConsumeRandomLengthString(40);
    const std::string other = in.ConsumeRemainingBytesAsString();

    // a and b come from the parser and the packer, so the later calls get both produced dates and
    // the raw bytes in other.
    const std::string a = format::ParseDateDigits(typed);
    const std::string b = format::PackDigits(other);
    // UnpackDigits runs on raw bytes and on PackDigits output alike; the results are dropped, and
    // only crashes count.
    format::UnpackDigits(other);
    format::UnpackDigits(b);
    format::IsBadDate(typed);
    format::IsBadDate(a);
    for (const std::string& date : {a, b, other}) {
        format::DateToEditDigits(date);
        format::DateToText(date, style, parts);
        format::DayOfWeek(date);
    }
    format::DateDiff(a, b, unit);
    format::DateDiff(b, other, "D");
    return 0;
}
