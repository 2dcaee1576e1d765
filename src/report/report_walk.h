#pragma once
#include <cstdint>
#include <string>

namespace kuv::report {

// A read of the walk that failed: the file and the record manager's status.
struct WalkFailure {
    std::int16_t fileId = 0;
    std::int16_t status = 0;
};

// Walks the properties of the selection and their owners, and prints a
// receipt for every owner billed something in the month, then the totals.
// The spool must be open. A read that fails (anything but "end of file" or
// "key not found") stops the walk: the report is not whole, and the failure
// says which file and why; status 0 when the report is whole.
WalkFailure PrintReport();
// The whole report into the open spool: every file read as of one moment (a
// change committed by another workstation meanwhile never leaves half its
// mark), amounts in the printing currency.
WalkFailure WriteReport();

// For one owner (the owner and property buffers hold them): whether it is in
// the selection, and the amounts it is billed (into ConceptAmount); the total.
bool OwnerSelected();
double BillOwner(int month);
// The text of the "collection address" column.
std::string CollectionText();
// Whether the owner has a standing bank order ("P" or "D"); `status` is the
// last read's.
bool HasStandingOrder(std::int16_t& status);

}  // namespace kuv::report
