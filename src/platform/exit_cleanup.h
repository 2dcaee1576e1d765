#pragma once
#include <string>

namespace kuv::platform {

// Work files that must not outlive what made them (a browse list's lines):
// registered while they exist, they are removed on every way out, a signal
// that ends the program included.
void RemoveOnExit(const std::string& nativePath);
// The file is gone (or kept on purpose): nothing to do at the end any more.
void ForgetOnExit(const std::string& nativePath);
// Removes every registered file. Safe in a signal handler.
void RemoveRegisteredFiles();

}  // namespace kuv::platform
