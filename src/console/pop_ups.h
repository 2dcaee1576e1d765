#pragma once

namespace kuv::console {

// Makes Alt+X open the calculator and Alt+C the calendar from any key the
// program reads.
void InstallPopUps();

}  // namespace kuv::console
