#pragma once
#include <cstdint>
#include <string>

namespace kuv::console {

// The exit key set: "+" saves it, "-" restores the saved one, "E" empties it,
// "A" adds the keys of `keyList` (hexadecimal codes separated by commas; "a=b"
// gives b back for a), "D" deletes them, "H" and "V" switch hidden input on and off.
void KeySet(const std::string& operations, const std::string& keyList = "");
// The choices of the next field: "|code,label|code,label..."; empty for free text.
void SetFieldChoices(const std::string& choices);

// Edits `value` (its length never changes) at (row, col) of the current window,
// `width` characters a line, from `position`, until a key ends it; `key` gives
// back that key (or the negative code of a click outside the field).
void EditField(std::int16_t& row, std::int16_t& col, std::int16_t& width, std::string& value,
               std::int16_t& position, std::int16_t& key);

}  // namespace kuv::console
