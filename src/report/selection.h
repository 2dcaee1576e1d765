#pragma once
#include <cstdint>

namespace kuv::report {

// Builds the selection from the values of form 1 (issue date, key range,
// month, methods and their remittance ranges, concepts). False when it cannot
// be printed: the first key after the last, or no method asked for.
bool BuildSelection();

}  // namespace kuv::report
