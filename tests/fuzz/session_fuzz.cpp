// The session's setting files: the same text as each of the three INI files
// the session reads, then a lookup of a section and key the text names.
#include <cstdlib>

#include "fuzz_support.h"
#include "session/ini.h"
#include "session/session.h"

using namespace kuv;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("KUVTMP", fuzz::ScratchDir().c_str(), 1);
    ::setenv("KUVROOT", fuzz::ScratchDir().c_str(), 1);
    ::unsetenv("TERM");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Text(data, size);
    for (const char* name : {"Sessio.ini", "OrvoTerm.ini", "Orvo.ini"}) fuzz::WriteScratchFile(name, text);
    session::SetupSession();
    // A section and a key from the text's own first line, "[section]key".
    const std::size_t close = text.find(']');
    if (close != std::string::npos && close < 64) {
        const std::string section = text.substr(text[0] == '[' ? 1 : 0, close - (text[0] == '[' ? 1 : 0));
        const std::string key = text.substr(close + 1, text.find_first_of("=\r\n", close + 1) - close - 1);
        session::ReadIniValue(fuzz::ScratchDir() + "Sessio.ini", section, key);
    }
    return 0;
}
