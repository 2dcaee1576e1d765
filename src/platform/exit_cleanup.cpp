/*
 * Keeps two fixed tables of paths that ordinary code fills and that exit or a signal handler reads
 * back: registered work files are unlinked, and restore slots have their saved leading bytes
 * written back. The first call to each register function installs that table's atexit handler
 * once. A slot counts as free when its path starts with a NUL, so forgetting it and running its
 * handler both just clear that byte.
 */
#include "platform/exit_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kuv::platform {
namespace {

// Fixed room, so that a signal handler reads them without allocating.
constexpr int kSlots = 8;
constexpr std::size_t kPathRoom = 4096;
char registered[kSlots][kPathRoom];

constexpr int kRestoreSlots = 4;
constexpr std::size_t kMostBytes = 16;
struct Restore {
    char path[kPathRoom];
    char bytes[kMostBytes];
    std::size_t size;
};
Restore restores[kRestoreSlots];

}  // namespace

void RemoveOnExit(const std::string& nativePath) {
    static const bool atExit = [] {
        std::atexit(RemoveRegisteredFiles);
        return true;
    }();
    (void)atExit;
    // Empty paths, and paths leaving no room for the terminating NUL, are dropped silently; with
    // all eight slots taken the path is not registered either.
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

void RestoreOnExit(const std::string& nativePath, const std::string& firstBytes) {
    static const bool atExit = [] {
        std::atexit(RestoreRegisteredFiles);
        return true;
    }();
    (void)atExit;
    if (nativePath.empty() || nativePath.size() >= kPathRoom || firstBytes.size() > kMostBytes) return;
    // Registering a path again replaces its earlier bytes instead of taking a second slot.
    ForgetRestoreOnExit(nativePath);
    for (auto& slot : restores)
        if (slot.path[0] == '\0') {
            std::memcpy(slot.bytes, firstBytes.data(), firstBytes.size());
            slot.size = firstBytes.size();
            // The path, which marks the slot used, is written after the bytes and size are set.
            std::memcpy(slot.path, nativePath.c_str(), nativePath.size() + 1);
            return;
        }
}

void ForgetRestoreOnExit(const std::string& nativePath) {
    for (auto& slot : restores)
        if (nativePath == slot.path) slot.path[0] = '\0';
}

void RestoreRegisteredFiles() {
    for (auto& slot : restores)
        if (slot.path[0] != '\0') {
            // Never created again, nor written through a link put in its place.
            const int fd = ::open(slot.path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                // Writes at offset zero without truncating, so only the first size bytes change
                // and the rest of the file stays as it is.
                const ssize_t written = ::pwrite(fd, slot.bytes, slot.size, 0);
                (void)written;
                ::close(fd);
            }
            slot.path[0] = '\0';
        }
}

}  // namespace kuv::platform
