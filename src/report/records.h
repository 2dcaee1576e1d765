#pragma once
// The fields of the five records that the report reads. Offsets from 0;
// numbers and codes are packed digits unless said otherwise; integers are
// little-endian.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/module_state.h"

namespace kuv::report::records {

template <std::size_t N>
std::string Text(const std::array<std::uint8_t, N>& record, std::size_t offset, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(record.data()) + offset, length);
}

template <std::size_t N>
std::int32_t Int(const std::array<std::uint8_t, N>& record, std::size_t offset, std::size_t length) {
    std::uint32_t v = 0;
    for (std::size_t i = length; i-- > 0;) v = v << 8 | record[offset + i];
    if (length < 4 && (v >> (8 * length - 1)) & 1) v |= ~0u << (8 * length);  // sign
    return static_cast<std::int32_t>(v);
}

// FinquesH: the property.
inline std::string PropertyKey() { return Text(ModuleState.PropertyRecord, 0, 2); }
inline std::string PropertyName() { return Text(ModuleState.PropertyRecord, 6, 30); }
inline std::string PropertyAddress1() { return Text(ModuleState.PropertyRecord, 36, 30); }
inline std::string PropertyAddress2() { return Text(ModuleState.PropertyRecord, 66, 30); }
inline int BillingYearStart() { return Int(ModuleState.PropertyRecord, 106, 2); }
inline int BillingCycle() { return Int(ModuleState.PropertyRecord, 108, 2); }

// PropietH: the owner.
inline std::string OwnerKey() { return Text(ModuleState.OwnerRecord, 0, 4); }
inline std::string OwnerName() { return Text(ModuleState.OwnerRecord, 8, 30); }
inline std::string Department() { return Text(ModuleState.OwnerRecord, 38, 10); }
inline std::string CollectionName() { return Text(ModuleState.OwnerRecord, 48, 30); }
inline std::string MethodAText() { return Text(ModuleState.OwnerRecord, 78, 20); }
inline std::string OwnerAddress1() { return Text(ModuleState.OwnerRecord, 98, 30); }
inline std::string OwnerAddress2() { return Text(ModuleState.OwnerRecord, 128, 30); }
inline char Method() { return static_cast<char>(ModuleState.OwnerRecord[159]); }
constexpr std::size_t kRemittanceLow = 160, kRemittanceHigh = 314;
inline std::string FreeText() { return Text(ModuleState.OwnerRecord, 171, 40); }
inline char BillingMoment() { return static_cast<char>(ModuleState.OwnerRecord[313]); }
inline std::string Iban() { return Text(ModuleState.OwnerRecord, 343, 34); }

// The owner's entry for concept c (1 to 10): concepts 1 to 8 take 7 bytes
// (flag, periodicity, amount); 9 and 10 take 9 (type, flag, periodicity, amount).
struct ConceptEntry {
    int type = 1;  // concepts 1 to 8 have no type
    int periodicity = 0;
    std::int32_t amountCents = 0;
};
inline ConceptEntry Concept(int c) {
    const auto& r = ModuleState.OwnerRecord;
    if (c <= 8) {
        const std::size_t at = 239 + 7 * static_cast<std::size_t>(c - 1);
        return {1, Int(r, at + 1, 2), Int(r, at + 3, 4)};
    }
    const std::size_t at = 295 + 9 * static_cast<std::size_t>(c - 9);
    return {Int(r, at, 2), Int(r, at + 3, 2), Int(r, at + 5, 4)};
}

// CobramH: a collection order.
inline std::string OrderKey() { return Text(ModuleState.OrderRecord, 0, 4); }
inline char OrderKind() { return static_cast<char>(ModuleState.OrderRecord[21]); }

// TRemeses: a remittance.
inline std::string RemittanceCode() { return Text(ModuleState.RemittanceRecord, 0, 1); }
inline std::string RemittanceReference() { return Text(ModuleState.RemittanceRecord, 1, 10); }
inline std::string RemittanceName() { return Text(ModuleState.RemittanceRecord, 16, 30); }

// THRebut: a concept type.
inline int ConceptNumber() { return ModuleState.ConceptTypeRecord[0]; }
inline std::string ConceptName() { return Text(ModuleState.ConceptTypeRecord, 1, 20); }

}  // namespace kuv::report::records
