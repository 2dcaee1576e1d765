#include "platform/exit_cleanup.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kuv::platform {
namespace {

// Fixed room, so that a signal handler reads them without allocating.
constexpr int kSlots = 8;
constexpr std::size_t kPathRoom = 4096;
char registered[kSlots][kPathRoom];

}  // namespace

void RemoveOnExit(const std::string& nativePath) {
    static const bool atExit = [] {
        std::atexit(RemoveRegisteredFiles);
        return true;
    }();
    (void)atExit;
    if (nativePath.empty() || nativePath.size() >= kPathRoom) return;
    for (auto& slot : registered)
        if (slot[0] == '\0') {
            std::memcpy(slot, nativePath.c_str(), nativePath.size() + 1);
            return;
        }
}

void ForgetOnExit(const std::string& nativePath) {
    for (auto& slot : registered)
        if (nativePath == slot) slot[0] = '\0';
}

void RemoveRegisteredFiles() {
    for (auto& slot : registered)
        if (slot[0] != '\0') {
            ::unlink(slot);
            slot[0] = '\0';
        }
}

}  // namespace kuv::platform
