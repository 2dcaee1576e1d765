// Bytes from a terminal, decoded as they come: some with more expected soon,
// the rest as all there is.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/key_decoder.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bool final = false;
    while (!bytes.empty()) {
        const platform::DecodedInput decoded = platform::DecodeInput(bytes, final);
        if (decoded.length > bytes.size()) std::abort();
        if (decoded.length == 0) {
            // Waiting for more: once nothing more comes, the bytes must decode.
            if (final) std::abort();
            final = true;
            continue;
        }
        bytes.remove_prefix(decoded.length);
        final = !final;
    }
    return 0;
}
