#pragma once
#include <cstdint>
#include <string>

namespace kuv::format {

// The formatter's process-wide settings and results, in one place.
struct FormatStateRecord {
    // Separators from "Orvo.ini", loaded on first use and never re-read.
    char DecimalChar = 0;    // 0: not loaded yet
    char ThousandsChar = 0;  // 0: not loaded yet
    char DateSeparator = 0;  // 0: not loaded yet
    std::string DateOrder;   // empty: not loaded yet

    // Currencies: one-letter texts, "E" euro, "P" peseta.
    std::string BaseCurrency;
    std::string AltCurrency;
    std::string ActiveCurrency;

    // What the last typed date held (ParseDateDigits, IsBadDate).
    std::int16_t ParsedDay = 0;
    std::int16_t ParsedMonth = 0;
    std::int16_t ParsedYear = 0;

    // FoldText uses the accent-free table while this is set.
    bool FoldPlain = false;
    // Last-in first-out store of texts: each entry is the text followed by its
    // length as a 16-bit little-endian number.
    std::string SavedStack;
};

extern FormatStateRecord FormatState;
void ResetFormatState();

}  // namespace kuv::format
