#pragma once
#include <string>
#include <string_view>

namespace kuv::format {

// Formats `value` through a picture mask ("9", "Z", "*", ".", ",", "-", "+",
// other characters literal). The result always has the mask's length; a value
// that does not fit shows in plain form, or as "!" when even that does not fit.
std::string FormatPicture(const std::string& mask, double value);
// The same, written over the mask's length at `out` (no text is built).
void FormatPictureInto(std::string_view mask, double value, char* out);

// Formats an amount held in cents through a mask written for whole units, in
// the active currency: euros get two decimals more, pesetas are converted.
std::string FormatAmount(const std::string& mask, double cents);
// The same, written over the mask's length at `out` (no text is built).
void FormatAmountInto(std::string_view mask, double cents, char* out);

// "a,X" sets the base (and active) currency, "x,Y" the alternate currency,
// "p" activates the alternate one, anything else the base one.
void SetCurrency(const std::string& spec);

}  // namespace kuv::format
