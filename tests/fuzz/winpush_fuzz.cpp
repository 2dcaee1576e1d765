// A screen push file found in the work directory: windows closed over it,
// then opened and closed again on top of it.
#include <unistd.h>

#include "console/state.h"
#include "console/windows.h"
#include "fuzz_support.h"
#include "platform/memory_terminal.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseMemoryScreen(25, 80);
    fuzz::WriteScratchFile("WinPush.tmp", fuzz::Text(data, size));
    console::ConsoleState.WindowDepth = 2;  // as if this program had two windows open
    console::PopWindow();
    console::PushWindow(3, 5, 12, 60);
    console::PopWindow();
    console::PopWindow();
    console::PopWindow();  // more pops than pushes
    ::unlink((fuzz::ScratchDir() + "WinPush.tmp").c_str());
    return 0;
}
