/*
 * Defines the single shared formatter state and resets it to defaults.
 */
#include "format/state.h"

namespace kuv::format {

FormatStateRecord FormatState;

void ResetFormatState() { FormatState = FormatStateRecord{}; }

}  // namespace kuv::format
