/*
 * Converts a data file's layout between its little-endian binary form and FileSpec, and derives
 * key bytes from records. Parse validates the header, each key's chain of 16-byte segment entries
 * and the optional collating block; Serialise writes that form back, rebuilding the chaining and
 * duplicates flags. KeyValue gathers a key's bytes from a record, and SortForm or SortFormFromStat
 * reshape them so plain byte order is key order.
 */
#include "recman/file_layout.h"

#include <algorithm>

#include "recman/codes.h"

namespace kuv::recman {
namespace {

// Reads a little-endian 16-bit value (bytes 0x34,0x12 give 0x1234); one whose second byte lies
// past the end reads as 0.
std::uint16_t Get16(std::string_view b, std::size_t at) {
    if (at + 1 >= b.size()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Writes v little-endian; b must already hold index at + 1.
void Put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// The byte transformations of one key's segments, from position 1 of the value.
std::string TransformSegments(const std::vector<Segment>& segments, const unsigned char* table, std::string value) {
    std::size_t p = 0;  // 0-based here
    for (const Segment& s : segments) {
        const std::size_t L = s.length;
        // A segment flagged both binary and alternate is only reversed. Reversing puts the last
        // byte first, so a little-endian number compares by its high byte first.
        if (s.flags & flag::kBinary) {
            // A short value is zero-padded to the whole segment before reversing.
            if (value.size() < p + L) value.resize(p + L, '\0');
            std::reverse(value.begin() + static_cast<std::ptrdiff_t>(p),
                         value.begin() + static_cast<std::ptrdiff_t>(p + L));
        } else if ((s.flags & flag::kAlternate) && table) {
            for (std::size_t i = p; i < p + L && i < value.size(); ++i)
                value[i] = static_cast<char>(table[static_cast<unsigned char>(value[i])]);
        }
        p += L;
    }
    return value;
}

}  // namespace

std::size_t Key::Length() const {
    std::size_t total = 0;
    for (const Segment& s : segments) total += s.length;
    return total;
}

bool FileSpec::Parse(std::string_view b, FileSpec& spec, std::string& error) {
    spec = FileSpec{};
    if (b.size() < 16) {
        error = "specification shorter than its header";
        return false;
    }
    spec.recordLength = Get16(b, 0);
    spec.pageSize = Get16(b, 2);
    const std::uint16_t keyCount = Get16(b, 4);
    if (spec.recordLength == 0 || spec.recordLength > kMaxRecordLength) {
        error = "record length must be 1 to 1536";
        return false;
    }
    if (keyCount == 0 || keyCount > 119) {
        error = "a data file needs 1 to 119 keys";
        return false;
    }
    std::size_t at = 16;
    for (std::uint16_t k = 0; k < keyCount; ++k) {
        Key key;
        for (;;) {
            if (at + 16 > b.size()) {
                error = "specification ends inside the key segments";
                return false;
            }
            Segment s{Get16(b, at), Get16(b, at + 2), Get16(b, at + 4)};
            at += 16;
            // A segment must lie inside the record: with record length 10, position 9 and length 3
            // end at byte 11 and are refused.
            if (s.length == 0 || s.position == 0 || s.position + s.length - 1u > spec.recordLength) {
                error = "key " + std::to_string(k) + " has a segment outside the record";
                return false;
            }
            // Whether a key allows duplicates is taken from its first segment's flag alone.
            if (key.segments.empty()) key.duplicates = s.flags & flag::kDuplicates;
            if (s.flags & flag::kAlternate) spec.hasAlternate = true;
            key.segments.push_back(s);
            if (!(s.flags & flag::kSegmented)) break;
        }
        if (key.Length() > kMaxKeyLength) {
            error = "key " + std::to_string(k) + " is longer than 255 bytes";
            return false;
        }
        spec.keys.push_back(std::move(key));
    }
    if (spec.hasAlternate) {
        // The block needs 265 bytes: signature, 8-byte name, 256-byte table.
        if (at + 265 > b.size() || static_cast<unsigned char>(b[at]) != kAlternateSignature) {
            error = "the alternate collating sequence is missing";
            return false;
        }
        spec.alternateName = std::string(b.substr(at + 1, 8));
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at + 9), 256, spec.alternate.begin());
    }
    return true;
}

std::string FileSpec::Serialise() const {
    std::size_t segments = 0;
    for (const Key& k : keys) segments += k.segments.size();
    std::string b(16 + 16 * segments, '\0');
    Put16(b, 0, recordLength);
    Put16(b, 2, pageSize);
    Put16(b, 4, static_cast<std::uint16_t>(keys.size()));
    std::size_t at = 16;
    for (const Key& k : keys)
        for (std::size_t i = 0; i < k.segments.size(); ++i) {
            Segment s = k.segments[i];
            // Chaining and duplicates flags are rebuilt from the key rather than copied, so Parse
            // reads back the same keys.
            s.flags = static_cast<std::uint16_t>(s.flags & ~(flag::kSegmented | flag::kDuplicates));
            if (i + 1 < k.segments.size()) s.flags |= flag::kSegmented;
            if (k.duplicates) s.flags |= flag::kDuplicates;
            Put16(b, at, s.position);
            Put16(b, at + 2, s.length);
            Put16(b, at + 4, s.flags);
            at += 16;
        }
    if (hasAlternate) {
        b += static_cast<char>(kAlternateSignature);
        std::string name = alternateName;
        name.resize(8, ' ');
        b += name;
        b.append(reinterpret_cast<const char*>(alternate.data()), alternate.size());
    }
    return b;
}

std::string FileSpec::KeyValue(std::size_t key, std::string_view record) const {
    std::string value;
    for (const Segment& s : keys[key].segments) {
        std::size_t from = s.position - 1u;
        std::string_view piece = from < record.size() ? record.substr(from, s.length) : std::string_view();
        value += piece;
        // A short record's missing bytes become zeros: a 5-byte record with a segment at position
        // 4, length 4 gives two record bytes, two zeros.
        value.append(s.length - piece.size(), '\0');
    }
    return value;
}

std::string FileSpec::SortForm(std::size_t key, std::string value) const {
    return TransformSegments(keys[key].segments, hasAlternate ? alternate.data() : nullptr, std::move(value));
}

std::string SortFormFromStat(std::string_view stat, int keyNumber, std::string value) {
    const int keyCount = Get16(stat, 4);
    // A key number outside the buffer's key count returns the value untransformed.
    if (keyNumber < 0 || keyNumber >= keyCount) return value;
    std::vector<std::vector<Segment>> keys(static_cast<std::size_t>(keyCount));
    std::size_t at = 16;
    for (int k = 0; k < keyCount; ++k)
        for (;;) {
            Segment s{Get16(stat, at), Get16(stat, at + 2), Get16(stat, at + 4)};
            at += 16;
            keys[static_cast<std::size_t>(k)].push_back(s);
            // Unlike Parse, nothing is checked; the loop also stops when another entry would pass
            // the buffer's end.
            if (!(s.flags & flag::kSegmented) || at + 16 > stat.size()) break;
        }
    // The table of the collating sequence follows the segments: signature, name, table.
    const unsigned char* table = nullptr;
    // The table is taken 9 bytes past the segments, skipping signature and name, whenever 265
    // bytes remain.
    if (at + 9 + 256 <= stat.size()) table = reinterpret_cast<const unsigned char*>(stat.data() + at + 9);
    return TransformSegments(keys[static_cast<std::size_t>(keyNumber)], table, std::move(value));
}

}  // namespace kuv::recman
