#pragma once
#include <cstdint>
#include <string_view>

namespace kuv::recman {

// The checksum stored beside each record: the 64-bit XXH3 hash of its bytes,
// kept as a signed number (the form both engines store). Any byte changed
// outside the record manager (a failing disk, a program writing into the
// file) changes it, and the record is then never read as data.
std::int64_t RecordChecksum(std::string_view record);

}  // namespace kuv::recman
