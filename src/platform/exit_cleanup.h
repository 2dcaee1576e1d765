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

// A work file shared with the program that started this one (the window
// stack, whose frames below are that program's): its first bytes are put
// back as they were when it was registered on every way out, a signal that
// ends the program included, so that program finds its file as it left it.
// Nothing is written when the file is gone. At most 16 bytes.
void RestoreOnExit(const std::string& nativePath, const std::string& firstBytes);
// The file stands as it was again: nothing to put back any more.
void ForgetRestoreOnExit(const std::string& nativePath);
// Puts back every registered file's first bytes. Safe in a signal handler.
void RestoreRegisteredFiles();

}  // namespace kuv::platform
