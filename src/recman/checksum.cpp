/*
 * Returns XXH3's 64-bit hash of the record bytes, cast to signed.
 */
#include "recman/checksum.h"

#include <xxhash.h>

namespace kuv::recman {

std::int64_t RecordChecksum(std::string_view record) {
    return static_cast<std::int64_t>(XXH3_64bits(record.data(), record.size()));
}

}  // namespace kuv::recman
