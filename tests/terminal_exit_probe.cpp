// A program that takes the terminal as the module does (program modes, mouse
// reporting, a work file registered for removal) and then ends the way its
// argument says, for the tests of what every way out gives back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exit_cleanup.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string how = argv[1], workFile = argv[2];
    auto terminal = kuv::platform::OpenRealTerminal();
    if (!terminal) return 3;
    kuv::platform::SetScreen(std::move(terminal));
    kuv::platform::Screen().SetMouseReporting(true);
    kuv::platform::Screen().MoveCursor(1, 1);
    kuv::platform::Screen().Write("PROBE READY");
    kuv::platform::Screen().Flush();
    ::close(::open(workFile.c_str(), O_CREAT | O_WRONLY, 0600));
    kuv::platform::RemoveOnExit(workFile);
    // Waits for one key so that the test can see the modes taken first.
    kuv::platform::Screen().WaitInput();
    if (how == "exception") throw std::runtime_error("nobody catches this");
    if (how == "allocation") {
#if defined(__SANITIZE_ADDRESS__)
        // The address checker ends the program itself when an allocation
        // fails; here the failure goes as operator new makes it go: the new
        // handler first, then bad_alloc once there is no handler left.
        while (std::new_handler handler = std::get_new_handler()) handler();
        throw std::bad_alloc();
#else
        // More than any machine holds: the allocation fails.
        std::vector<char*> blocks;
        for (;;) blocks.push_back(new char[std::size_t{1} << 46]);
#endif
    }
    return 0;
}
