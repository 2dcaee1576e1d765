// MOLTAVIX: the receipt summary report of the property-management suite.
#include "report/run.h"

int main() { return kuv::report::RunModule(); }
