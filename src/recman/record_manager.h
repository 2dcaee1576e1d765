#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "recman/codes.h"

namespace kuv::recman {

// 128 bytes owned by the caller, one per open file, untouched between calls.
using PositionBlock = std::array<std::uint8_t, 128>;
// The key buffer: room for the longest key (or a path) and its NUL.
using KeyBuffer = std::array<std::uint8_t, 256>;

// The record manager's single entry point. `data` has room for `dataLength`
// bytes; on return `dataLength` holds the bytes delivered. Reads write the key
// of the record found into `key`. For open and create, `key` holds the file's
// path (system form, NUL-ended). Every failure is a status, never a crash.
std::int16_t RecordCall(std::uint16_t operation, PositionBlock& block, std::uint8_t* data,
                        std::uint32_t& dataLength, KeyBuffer& key, std::uint8_t keyLength,
                        std::int8_t keyNumber);

// How many files this process has open (for tests).
int OpenFileCount();

// What the storage said about the last failure (for messages of tools).
std::string LastErrorText();

}  // namespace kuv::recman
