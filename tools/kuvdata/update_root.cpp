// update-root: brings the delivered files of the installed suite (forms,
// language files, help pages, data definitions) into an office's root after
// an upgrade, and nothing else: settings, data and work files stay as they are.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "commands.h"
#include "platform/files.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace kuv::tools {

namespace {

// The folders of a root that hold what the package delivers.
const char* const kDelivered[] = {"FORMS", "LOCALE", "AJUDA", "ddf"};

// Where the running program's suite keeps its root skeleton: beside the
// programs in a build (bin/ and root/), or under share/ when installed
// (lib/kuv/bin/ and share/kuv/root/).
std::string InstalledSkeleton() {
    const std::string own = platform::OwnDirectory();
    if (own.empty()) return {};
    const fs::path bin = fs::path(own).parent_path();
    for (const fs::path& candidate : {bin / "../../../share/kuv/root", bin / "../root"})
        if (fs::is_directory(candidate / "FORMS")) return fs::weakly_canonical(candidate).string() + "/";
    return {};
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Puts `bytes` in place of `target` in one step, so that a program opening it
// meanwhile reads the old file or the new one, never half of each. A file
// replaced keeps its permissions; a new one gets those the umask allows.
bool PutInPlace(const std::string& target, const std::string& bytes, std::string& why) {
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    platform::AsideFile file(target);
    if (file.Create() < 0 || ::fchmod(file.fd(), mode) != 0 || !platform::WriteAll(file.fd(), bytes) || !file.Commit()) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int UpdateRootCommand(const std::string& root, std::string from) {
    if (from.empty()) from = InstalledSkeleton();
    if (from.empty() || !fs::is_directory(from + "FORMS")) {
        std::cerr << "kuvdata: the installed suite's delivered files are not found"
                  << (from.empty() ? std::string() : " in " + from) << "; name them with --from DIR\n";
        return 1;
    }
    if (!fs::is_directory(root)) {
        std::cerr << "kuvdata: the suite root " << root << " is not a directory\n";
        return 1;
    }
    int replaced = 0, added = 0, unchanged = 0;
    std::error_code error;
    for (const char* folder : kDelivered) {
        if (!fs::is_directory(from + folder)) continue;
        for (auto it = fs::recursive_directory_iterator(from + folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (!it->is_regular_file()) continue;
            const std::string relative = fs::relative(it->path(), from).string();
            const std::string target = root + relative;
            const std::optional<std::string> delivered = platform::ReadWholeFile(it->path().string());
            if (!delivered) {
                std::cerr << "kuvdata: cannot read " << it->path().string() << ": " << std::strerror(errno) << "\n";
                return 1;
            }
            const bool exists = fs::exists(fs::symlink_status(target));
            if (exists && platform::ReadWholeFile(target) == delivered) {
                ++unchanged;
                continue;
            }
            std::string why;
            fs::create_directories(fs::path(target).parent_path(), error);
            if (error || !PutInPlace(target, *delivered, why)) {
                std::cerr << "kuvdata: cannot write " << target << ": " << (error ? error.message() : why) << "\n";
                return 1;
            }
            std::cout << (exists ? "replaced " : "added ") << relative << "\n";
            ++(exists ? replaced : added);
        }
        if (error) {
            std::cerr << "kuvdata: cannot read " << from << folder << ": " << error.message() << "\n";
            return 1;
        }
    }
    std::cerr << "kuvdata: " << root << " is up to date with " << from << ": " << replaced
              << (replaced == 1 ? " file replaced, " : " files replaced, ") << added << " added, " << unchanged
              << " unchanged\n";
    return 0;
}

}  // namespace kuv::tools
