/*
 * Defines the single console state; resetting it puts every field back to its default.
 */
#include "console/state.h"

namespace kuv::console {

ConsoleStateRecord ConsoleState;

void ResetConsoleState() { ConsoleState = ConsoleStateRecord{}; }

}  // namespace kuv::console
