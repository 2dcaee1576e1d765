#pragma once
#include <string>

namespace kuv::report {

// What one receipt prints, besides the conceptNumber amounts of the module state.
struct Receipt {
    std::string reference;       // 6 digits
    bool directDebit = false;    // a standing bank order: "*"
    std::string ownerName;       // 30 characters as stored
    std::string collectionText;  // up to 40 characters printed
    std::string department;      // 10 characters as stored
    double totalCents = 0;
};

// The report's pages through the spool: 135 columns, pages of 66 lines, the
// header before the first receipt and when a page is full.
void PrintPageHeader();
void PrintReceipt(const Receipt& receipt);
void PrintTotals();

// The title line: the report's name, the issue date in words and the month.
std::string ReportTitle();
// The heading of conceptNumber c (1 to 8): its label's characters 6 to 15,
// right-aligned in 10.
std::string ConceptHeading(int conceptNumber);

}  // namespace kuv::report
