// A help file shown by the viewer, paged every way, on screens of several
// sizes: the first byte picks the size, the rest is the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "console/help_viewer.h"
#include "console/state.h"
#include "fuzz_support.h"
#include "platform/key_decoder.h"
#include "platform/memory_terminal.h"
#include "session/session.h"

using namespace kuv;
namespace k = platform::keys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const int sizes[][2] = {{25, 80}, {30, 120}, {10, 40}, {5, 20}, {99, 99}, {7, 80}};
    const auto& screen = sizes[data[0] % 6];
    fuzz::UseMemoryScreen(screen[0], screen[1]);
    session::Session.Platform = "DOS";
    session::Session.Idioma = "CAT";
    fuzz::WriteScratchFile("AJUDA/FUZZ.HLP", fuzz::Text(data + 1, size - 1));
    auto& terminal = static_cast<platform::MemoryTerminal&>(platform::Screen());
    for (std::int16_t key : {k::kDown, k::kDown, k::kEnd, k::kUp, k::kPgUp, k::kPgDn, k::kDown, k::kHome, k::kPgDn, k::kEsc})
        terminal.PushKey(key);
    // Help files are found from the current directory: the scratch one for
    // the viewer, the fuzzer's own again for its corpus.
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(fuzz::ScratchDir().c_str()) != 0) std::abort();
    console::ShowHelp("FUZZ");
    if (::fchdir(home) != 0) std::abort();
    ::close(home);
    if (console::ConsoleState.WindowDepth != 0) std::abort();  // the viewer closes what it opened
    return 0;
}
