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

// Writes a whole file: aside, under a name nobody can guess, readable by its
// owner only, then moved over the name in one step, so that nobody ever sees
// half of it and a link planted under the name is replaced, never followed.
// False when it could not be written (the old file, if any, stays).
bool WriteFileAtomically(const std::string& systemName, const std::string& bytes);

}  // namespace kuv::platform
