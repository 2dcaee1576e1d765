#pragma once
#include <string>

namespace kuv::report {

// Walks the properties of the selection and their owners, and prints a
// receipt for every owner billed something in the month, then the totals.
// The spool must be open.
void PrintReport();

// For one owner (the owner and property buffers hold them): whether it is in
// the selection, and the amounts it is billed (into ConceptAmount); the total.
bool OwnerSelected();
double BillOwner(int month);
// The text of the "collection address" column.
std::string CollectionText();
// Whether the owner has a standing bank order ("P" or "D").
bool HasStandingOrder();

}  // namespace kuv::report
