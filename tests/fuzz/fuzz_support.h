#pragma once
// What the fuzz targets share: a scratch directory for the parsers that read
// files, an in-memory screen, and the input as text.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kuv::fuzz {

// A directory of this process's own, made on first use and removed at exit;
// its native path ends in "/".
const std::string& ScratchDir();
// Writes `bytes` to a file below ScratchDir (folders made as needed).
void WriteScratchFile(const std::string& relative, const std::string& bytes);
// An in-memory terminal of that size as the screen, the console state reset,
// and ScratchDir as the session's work directory.
void UseMemoryScreen(int rows = 25, int columns = 80);

inline std::string Text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace kuv::fuzz
