#pragma once
#include <string>

namespace kuv::platform {

// Turns a file name in the system's own form (code page 850, backslashes, for
// example RootDir + "DADES\THRebut.dat") into a path for this operating system
// (UTF-8, slashes). When that exact path does not exist but one that differs
// only in letter case does, that one is returned: data copied from a
// case-blind file system must still be found. This is the only place where
// system names become native paths.
std::string NativePath(const std::string& systemName);

// The path of a file the program makes for itself (a work file, an output):
// its directory is found as NativePath finds names, its own name is taken
// exactly as given, so that a file of the same name in another case (or a
// link planted under such a name) is never taken for it.
std::string ExactNativePath(const std::string& systemName);

}  // namespace kuv::platform
