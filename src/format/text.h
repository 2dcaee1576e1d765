#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kuv::format {

// Upper-cases by code page 850, or, while FormatState.FoldPlain is set, turns
// every letter into its plain capital and every other code from 64 to 237 into
// a blank. Codes below 64 and above 237 never change.
std::string FoldText(const std::string& text);

// -1 when every character of `text` is `code` (also for an empty text), else 0.
std::int16_t IsAllChar(const std::string& text, int code);

// (width - length) / 2, truncated toward zero.
int CenterOffset(const std::string& text, int width);

// "SURNAME1 SURNAME2*GIVEN" -> "GIVEN SURNAME1 SURNAME2".
std::string DisplayName(const std::string& name);

// "12.345" -> packed digits of 00120345; "123456" -> 123456.
std::string PackCode(const std::string& code);

void PushSaved(const std::string& text);
std::string PopSaved();

std::string BytesToString(std::string_view bytes);

// The text without trailing blanks (spaces only).
std::string TrimRight(std::string_view text);
// The text without leading and trailing blanks (spaces only).
std::string Trim(const std::string& text);

}  // namespace kuv::format
