/*
 * Installs the calculator and the calendar as the pop-ups ReadKey opens for Alt+X and Alt+C.
 */
#include "console/pop_ups.h"

#include "console/calculator.h"
#include "console/calendar.h"
#include "console/state.h"

namespace kuv::console {

void InstallPopUps() {
    ConsoleState.Calculator = Calculator;
    ConsoleState.Calendar = Calendar;
}

}  // namespace kuv::console
