/*
 * Walks the selected properties and their owners and prints one receipt for each owner billed a
 * non-zero amount in the issue date's month. For each property between the property parts of
 * FromKey and ToKey, PrintReport reads the owners whose key starts with that property's two bytes.
 * OwnerSelected, BillOwner, CollectionText and HasStandingOrder all work on the owner record
 * currently held in ModuleState. BillOwner fills ConceptAmount, which PrintReceipt then reads.
 * WriteReport brackets the walk with a read snapshot and the printing currency.
 */
#include "report/report_walk.h"

#include <cstdlib>

#include "data/data_files.h"
#include "format/dates.h"
#include "format/picture.h"
#include "format/text.h"
#include "recman/codes.h"
#include "report/module_state.h"
#include "report/page_layout.h"
#include "report/records.h"

namespace kuv::report {

namespace {

bool Blank(const std::string& text) { return format::IsAllChar(text, ' ') != 0; }

int MethodIndex(char letter) {
    switch (letter) {
        case 'A': return 1;
        case 'B': return 2;
        case 'F': return 3;
        // Any other letter gives 0, which OwnerSelected treats as not selected.
        default: return 0;
    }
}

}  // namespace

bool OwnerSelected() {
    auto& m = ModuleState;
    const std::string key = records::OwnerKey();
    // Keys compare as byte strings, so FromKey and ToKey bound the packed property-and-owner key.
    // A BillingCycle of 0 or less also excludes the owner.
    if (key < m.FromKey || key > m.ToKey || records::BillingCycle() <= 0) return false;
    // Records written by older programs hold 0 or a blank here: code 00.
    if (m.OwnerRecord[records::kRemittanceHigh] < 128) m.OwnerRecord[records::kRemittanceHigh] = 128;
    const char method = records::Method();
    // The code is the method letter, then the high byte, then the low byte (for example 'A', 128,
    // 5). It must lie between MethodFrom and MethodTo for that method.
    const std::string code = std::string(1, method) +
                             static_cast<char>(m.OwnerRecord[records::kRemittanceHigh]) +
                             static_cast<char>(m.OwnerRecord[records::kRemittanceLow]);
    const int k = MethodIndex(method);
    return k != 0 && m.MethodSelected[static_cast<std::size_t>(k)] && m.MethodFrom[static_cast<std::size_t>(k)] <= code &&
           code <= m.MethodTo[static_cast<std::size_t>(k)];
}

double BillOwner(int month) {
    auto& m = ModuleState;
    const char moment = records::BillingMoment();
    double total = 0;
    for (int c = 1; c <= 10; ++c) {
        double& amount = m.ConceptAmount[static_cast<std::size_t>(c)];
        // Each amount is reset first, so a skipped concept prints as blanks or dashes rather than
        // the previous owner's amount.
        amount = 0;
        const records::ConceptEntry e = records::Concept(c);
        const int p = e.periodicity;
        if (p <= 0 || !m.ConceptSelected[static_cast<std::size_t>(c)]) continue;
        // The offset picks the month within each period. For p = 6, moment 'M' gives 3, 'V' gives
        // 5, and anything else gives 0.
        const int offset = moment == 'M' ? p / 2 : moment == 'V' ? p - 1 : 0;
        // For example, with month 2, BillingYearStart 10 and p = 3, sinceStart is 4 and 4 mod 3 is
        // 1, so the concept is billed only when the offset is 1. The double modulo keeps the
        // result in the range 0 to p−1 even if sinceStart is negative.
        const int sinceStart = month - records::BillingYearStart() + 12;
        if (((sinceStart % p) + p) % p != offset) continue;
        // Concepts 9 and 10 with a type of 0 or less stay at 0 even when their period matches.
        if (c <= 8 || e.type > 0) amount = e.amountCents;
        total += amount;
    }
    return total;
}

std::string CollectionText() {
    using format::DisplayName;
    using format::TrimRight;
    const char method = records::Method();
    // Method B always shows the IBAN. Otherwise the free text wins, then method A's text, then a
    // name and address.
    if (method == 'B') return "IBAN " + records::Iban();
    if (!Blank(records::FreeText())) return TrimRight(records::FreeText());
    if (method == 'A') return records::MethodAText();
    // By default this is the property name with the department, plus the property's address. A
    // non-blank collection name or owner address replaces the matching part.
    std::string name = DisplayName(records::PropertyName()) + " " + TrimRight(records::Department());
    std::string line1 = TrimRight(records::PropertyAddress1());
    std::string line2 = TrimRight(records::PropertyAddress2());
    if (!Blank(records::CollectionName())) name = DisplayName(records::CollectionName());
    if (!Blank(records::OwnerAddress1())) {
        line1 = TrimRight(records::OwnerAddress1());
        // Both address lines come from the owner once its first line is non-blank.
        line2 = TrimRight(records::OwnerAddress2());
    }
    return name + " " + line1 + " " + line2;
}

bool HasStandingOrder(std::int16_t& status) {
    const std::string owner = records::OwnerKey();
    // Positions at this owner's first order and steps while the key matches, returning true at the
    // first order of kind P or D.
    data::ReadByKey(kOrders, 0, owner, 1, status);
    while (status == 0 && records::OrderKey() == owner) {
        if (records::OrderKind() == 'P' || records::OrderKind() == 'D') return true;
        data::ReadStep(kOrders, 1, status);
    }
    return false;
}

namespace {

// The statuses that only end a walk along a key.
bool EndsWalk(std::int16_t status) {
    return status == 0 || status == recman::status::kEndOfFile || status == recman::status::kKeyNotFound;
}

}  // namespace

WalkFailure PrintReport() {
    auto& m = ModuleState;
    // The month is the unpacked byte at index 2 of IssueDate; an IssueDate under two bytes makes
    // substr throw std::out_of_range.
    const int month = std::atoi(format::UnpackDigits(m.IssueDate.substr(2, 1)).c_str());
    m.PageNumber = 0;
    m.ReportTotal = 0;
    // These are reset for each report because the run loop can print several in one session; page
    // 0 also tells PrintReceipt that a header is due.
    m.ConceptTotal.fill(0);

    // Only the two-byte property part bounds the outer walk; OwnerSelected checks the full keys.
    const std::string lastProperty = m.ToKey.substr(0, 2);
    std::int16_t status = 0;
    data::ReadByKey(kProperties, 0, m.FromKey.substr(0, 2), 1, status);
    while (status == 0 && records::PropertyKey() <= lastProperty) {
        const std::string property = records::PropertyKey();
        std::int16_t ownerStatus = 0;
        data::ReadByKey(kOwners, 0, property, 1, ownerStatus);
        while (ownerStatus == 0 && records::OwnerKey().substr(0, 2) == property) {
            if (OwnerSelected()) {
                const double total = BillOwner(month);
                // An owner billed nothing gets no receipt.
                if (total != 0) {
                    Receipt r;
                    const std::string digits = format::UnpackDigits(records::OwnerKey());
                    // For example, owner key digits "12345678" give the reference "234678".
                    r.reference = digits.substr(1, 3) + digits.substr(5, 3);
                    r.collectionText = CollectionText();
                    std::int16_t orderStatus = 0;
                    // Orders are read only for method B, so orderStatus otherwise stays 0. A
                    // failing order read stops the whole walk.
                    r.directDebit = records::Method() == 'B' && HasStandingOrder(orderStatus);
                    if (!EndsWalk(orderStatus)) return {kOrders, orderStatus};
                    r.ownerName = records::OwnerName();
                    r.department = records::Department();
                    r.totalCents = total;
                    PrintReceipt(r);
                }
            }
            data::ReadStep(kOwners, 1, ownerStatus);
        }
        // The owner status is checked only after its loop ends. End of file or key not found
        // simply moves on to the next property.
        if (!EndsWalk(ownerStatus)) return {kOwners, ownerStatus};
        data::ReadStep(kProperties, 1, status);
    }
    if (!EndsWalk(status)) return {kProperties, status};
    // The totals print only if at least one receipt started a page.
    if (m.PageNumber > 0) PrintTotals();
    return {};
}

WalkFailure WriteReport() {
    WalkFailure failure;
    // If the snapshot fails to start, its file and status are returned at once and no currency is
    // set.
    data::BeginReadSnapshot(failure.status, failure.fileId);
    if (failure.status != 0) return failure;
    format::SetCurrency("p");
    failure = PrintReport();
    // The currency is set back whether or not the walk failed.
    format::SetCurrency("");
    data::EndReadSnapshot();
    return failure;
}

}  // namespace kuv::report
