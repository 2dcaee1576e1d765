#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kuv::recman {

// A data file's layout. The creation specification and the stat buffer share
// one binary form, little-endian:
//   0-1 record length, 2-3 page size, 4-5 number of keys, 6-15 zero;
//   from 16, 16 bytes per key segment, keys in order: 0-1 position in the
//   record (from 1), 2-3 length, 4-5 flags (1 duplicates, 4 binary, 16 another
//   segment follows, 32 alternate collating sequence), 6-15 zero;
//   then, when a segment uses it, the alternate collating sequence: the
//   signature byte 0xAC, an 8-byte name and a 256-byte table.
struct Segment {
    std::uint16_t position = 1;  // from 1
    std::uint16_t length = 0;
    std::uint16_t flags = 0;
};

struct Key {
    std::vector<Segment> segments;
    bool duplicates = false;
    std::size_t Length() const;
};

struct FileSpec {
    std::uint16_t recordLength = 0;
    std::uint16_t pageSize = 4096;
    std::vector<Key> keys;
    bool hasAlternate = false;
    std::string alternateName;             // 8 bytes
    std::array<unsigned char, 256> alternate{};

    // Reads the binary form; false (with `error`) for impossible values.
    static bool Parse(std::string_view bytes, FileSpec& spec, std::string& error);
    std::string Serialise() const;

    // The key's value: its segments' bytes taken from the record.
    std::string KeyValue(std::size_t key, std::string_view record) const;
    // The byte string whose plain order is the key's order.
    std::string SortForm(std::size_t key, std::string value) const;
};

constexpr unsigned char kAlternateSignature = 0xAC;

// The sort form of `value` for key `keyNumber`, following the segment
// specifications of a stat buffer (the form FileSpec::Serialise writes): binary
// segments are reversed (padding a short value with zero bytes), alternate
// segments translated through the table as far as the value goes, other bytes
// left as they are.
std::string SortFormFromStat(std::string_view stat, int keyNumber, std::string value);

}  // namespace kuv::recman
