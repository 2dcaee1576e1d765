// The calculator's state file, read and written back, then keys pressed on
// what it held: the input is the file, then a zero byte and the keys.
#include <cstdlib>

#include "console/calculator.h"
#include "fuzz_support.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::Text(data, size);
    const std::string file = input.substr(0, input.find('\0'));
    console::CalculatorRun run;
    if (console::CalculatorState::Parse(file, run.state)) {
        // What is read is written back the same way it is read again.
        const std::string written = run.state.Serialise();
        console::CalculatorState again;
        if (!console::CalculatorState::Parse(written, again) || again.Serialise() != written) std::abort();
    }
    for (std::size_t i = file.size() + 1; i < size; ++i) {
        const std::uint8_t b = data[i];
        // Characters as they are; bytes above 127 stand for the extended
        // keys (scan code * 256).
        run.Key(b < 128 ? static_cast<std::int16_t>(b) : static_cast<std::int16_t>((b & 0x7F) << 8));
        run.DisplayText();
        if (run.closed) break;
    }
    return 0;
}
