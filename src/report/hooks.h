#pragma once
#include <cstdint>
#include <string>

namespace kuv::report {

// The module's answers to the form driver.
void PaintForm(int form);
void ShowField(int form, int field);
int CheckField(int form, const std::string& typed, std::int16_t& field, std::int16_t key);
int ConfirmForm(int form, std::int16_t key);

// The browse lists: 1 the properties, 2 the owners of the property in field 2,
// 3 the owners of the property in field 4, 4 the remittances.
int BrowseStart(int list, std::string& startKey, std::string& prefix);
std::string BrowseLine(int list);
void BrowsePick(std::int16_t& list, int form, std::int16_t& field);

// Registers them with the driver.
void RegisterHooks();

}  // namespace kuv::report
