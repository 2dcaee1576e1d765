/*
 * Defines the module's single shared state record and a reset that restores its defaults.
 */
#include "report/module_state.h"

namespace kuv::report {

ModuleStateRecord ModuleState;

void ResetModuleState() { ModuleState = ModuleStateRecord{}; }

}  // namespace kuv::report
