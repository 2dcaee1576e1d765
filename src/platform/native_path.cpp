/*
 * Maps system-form names to native paths. The name is converted from code page 850 to UTF-8 with
 * slashes and used as is when it exists. Otherwise it is rebuilt component by component, and each
 * missing one is replaced by a directory entry that equals it once both are upper-cased in code
 * page 850.
 */
#include "platform/native_path.h"

#include <dirent.h>
#include <sys/stat.h>


#include "platform/cp850.h"

namespace kuv::platform {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    // lstat, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string FoldName(const std::string& utf8) {
    std::string folded = Utf8ToCp850(utf8);
    for (char& c : folded) c = static_cast<char>(Cp850Upper(static_cast<unsigned char>(c)));
    return folded;
}

// The entry of `dir` whose name matches `name` without regard to case, or
// `name` itself when there is none.
std::string MatchInDirectory(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    std::string wanted = FoldName(name);
    // With no match, or a directory that cannot be opened, the name stays as given and later
    // components are joined on unchanged.
    std::string found = name;
    while (dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (FoldName(entry) == wanted) {
            found = entry;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

std::string NativePath(const std::string& systemName) {
    std::string path = Cp850ToUtf8(systemName);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || Exists(path)) return path;

    // Resolve component by component, keeping what exists and looking up the
    // rest without regard to case.
    std::string resolved = path[0] == '/' ? "/" : "";
    std::size_t start = path[0] == '/' ? 1 : 0;
    // `<=` makes a trailing slash yield one last empty part, which is skipped. For "A/b" the parts
    // are "A" and "b", and a slash follows only "A".
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        // Empty parts from doubled slashes are dropped; "." and ".." are kept verbatim and never
        // case-matched.
        if (part.empty() || part == "." || part == "..") {
            if (!part.empty()) resolved += part + "/";
            continue;
        }
        std::string candidate = resolved + part;
        if (!Exists(candidate)) candidate = resolved + MatchInDirectory(resolved, part);
        resolved = candidate;
        if (slash < path.size()) resolved += "/";
    }
    return resolved;
}

std::string ExactNativePath(const std::string& systemName) {
    const std::size_t cut = systemName.find_last_of("\\/");
    // Only the directory part goes through case matching; a name with no separator is just
    // converted.
    if (cut == std::string::npos) return Cp850ToUtf8(systemName);
    std::string dir = NativePath(systemName.substr(0, cut + 1));
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + Cp850ToUtf8(systemName.substr(cut + 1));
}

}  // namespace kuv::platform
