#pragma once
#include "data/data_notices.h"

namespace kuv::console {

// The data layer's notices on the screen: a lock's wait in a box on row 24,
// a file that cannot be used in boxes on rows 8 and 12 with a beep and a key
// to go on, a lost server's new tries in a box at the foot that Esc gives up.
data::DataNotices DataNoticesOnScreen();

}  // namespace kuv::console
