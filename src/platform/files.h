#pragma once
#include <optional>
#include <string>

namespace kuv::platform {

// The whole content of a file named in the system's form, or nothing when it
// cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& systemName);

// Creates the file empty when it does not exist; true when it exists afterwards.
bool CreateFileIfMissing(const std::string& systemName);

bool FileExists(const std::string& systemName);
bool IsDirectory(const std::string& systemName);
bool RemoveFile(const std::string& systemName);

}  // namespace kuv::platform
