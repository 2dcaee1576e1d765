#pragma once
#include <cstdint>
#include <string>

namespace kuv::report {

// The module's answers to the form driver.
void PaintForm(int form);
void ShowField(int form, int field);
int CheckField(int form, const std::string& typed, std::int16_t& field, std::int16_t key);
int ConfirmForm(int form, std::int16_t key);

// Registers them with the driver.
void RegisterHooks();

}  // namespace kuv::report
