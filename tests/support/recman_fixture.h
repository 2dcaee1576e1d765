/*
 * Wraps the record manager's call so a test can open, insert, read and close a file using plain
 * strings. The wrapper keeps one file's position block and key buffer across calls. Spec builds a
 * serialised creation specification from a record length and key segments, with an optional
 * alternate table that folds a to z into upper case.
 */
#pragma once
#include <cstring>
#include <string>

#include "recman/file_layout.h"
#include "recman/record_manager.h"

namespace kuv::test {

// Small helpers to call the record manager with texts.
struct RecordFile {
    recman::PositionBlock block{};
    recman::KeyBuffer key{};
    std::string record;  // the last record delivered
    std::uint32_t delivered = 0;

    std::int16_t Call(std::uint16_t operation, std::string keyValue = {}, int keyNumber = 0, std::uint32_t room = 1536,
                      std::string data = {}) {
        std::string buffer = data;
        // The buffer is padded with blanks to at least `room` bytes so the manager has space to
        // deliver into; data longer than room keeps its full length.
        buffer.resize(std::max<std::size_t>(room, data.size()), ' ');
        key.fill(0);
        // Only the first 255 key bytes are copied; the rest of the key buffer stays zero from the
        // fill above.
        std::memcpy(key.data(), keyValue.data(), std::min<std::size_t>(keyValue.size(), 255));
        // `delivered` goes in as the room offered and comes back as the length actually delivered.
        delivered = room;
        std::int16_t status = recman::RecordCall(operation, block, reinterpret_cast<std::uint8_t*>(buffer.data()),
                                                 delivered, key, static_cast<std::uint8_t>(keyValue.size()),
                                                 static_cast<std::int8_t>(keyNumber));
        // Only statuses 0 and 22 replace `record`; any other status leaves the previous record in
        // place.
        if (status == 0 || status == 22) record = buffer.substr(0, delivered);
        return status;
    }
    std::string Key(std::size_t length) const { return std::string(reinterpret_cast<const char*>(key.data()), length); }
};

// A creation specification built from keys of segments.
inline std::string Spec(std::uint16_t recordLength, std::vector<recman::Key> keys, bool alternate = false) {
    recman::FileSpec spec;
    spec.recordLength = recordLength;
    spec.keys = std::move(keys);
    if (alternate) {
        spec.hasAlternate = true;
        spec.alternateName = "UPPER   ";
        // Lower-case letters drop by 32, so 'a' (97) maps to 'A' (65); every other byte maps to
        // itself.
        for (int c = 0; c < 256; ++c)
            spec.alternate[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return spec.Serialise();
}

}  // namespace kuv::test
