// Picture masks and number texts: masks and values from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include "format/number_text.h"
#include "format/picture.h"
#include "fuzz_support.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The provider hands out bytes in call order, so reordering these calls changes what every
    // seed input means.
    FuzzedDataProvider in(data, size);
    const std::string currency = in.ConsumeRandomLengthString(8);
    const double value = in.ConsumeFloatingPoint<double>();
    // A bounded value next to an unbounded one, which may be huge, infinite or NaN.
    const double small = in.ConsumeFloatingPointInRange<double>(-1e12, 1e12);
    const std::string mask = in.ConsumeRandomLengthString(300);
    const std::string text = in.ConsumeRemainingBytesAsString();

    format::SetCurrency(currency);
    for (double v : {value, small}) {
        format::FormatPicture(mask, v);
        format::FormatAmount(mask, v);
        format::FormatNumberSpec(v, mask);
        format::NumberText(v);
        // The width comes from the mask's length, from 0 to 39.
        format::ZeroPad(v, static_cast<int>(mask.size() % 40));
        format::WholeDigits(v);
    }
    format::CheckNumberText(text, mask);
    format::NumericValue(text);
    format::RoundedNumericValue(text);
    // Leaves a fixed currency text in place once the run is done.
    format::SetCurrency("a,E");
    return 0;
}
