#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kuv::report {

// The data files the report reads, and the ids the module opens them under.
constexpr std::int16_t kConceptTypes = 504;  // DADES\THRebut
constexpr std::int16_t kRemittances = 502;   // DADES\TRemeses
constexpr std::int16_t kProperties = 511;    // DADES\FinquesH
constexpr std::int16_t kOwners = 513;        // DADES\PropietH
constexpr std::int16_t kOrders = 514;        // DADES\CobramH

// The module-wide values, created at start and alive until the end. Arrays
// count from 1, as the selection does (index 0 is unused).
struct ModuleStateRecord {
    std::string ModuleName;
    std::string IssueDate;   // packed date
    std::string FromKey;     // property and owner, packed
    std::string ToKey;
    std::string OrderNumber;  // one packed byte: the month
    std::array<bool, 4> MethodSelected{};  // "A", "B", "F"
    std::array<std::string, 4> MethodFrom;  // letter + remittance code, packed
    std::array<std::string, 4> MethodTo;
    std::array<bool, 11> ConceptSelected{};
    std::array<double, 11> ConceptAmount{};  // cents, of the receipt being printed
    std::array<double, 11> ConceptTotal{};   // cents, of the report

    // The report being printed.
    std::int16_t PageNumber = 0;
    double ReportTotal = 0;
    std::string CompanyName;

    // The record buffers bound to the five files.
    std::array<std::uint8_t, 64> ConceptTypeRecord{};
    std::array<std::uint8_t, 64> RemittanceRecord{};
    std::array<std::uint8_t, 128> PropertyRecord{};
    std::array<std::uint8_t, 428> OwnerRecord{};
    std::array<std::uint8_t, 64> OrderRecord{};
};
extern ModuleStateRecord ModuleState;
void ResetModuleState();

}  // namespace kuv::report
