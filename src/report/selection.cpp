/*
 * Turns the answers on form 1 into the module's selection in ModuleState, which the report reads
 * afterwards. BuildSelection must run after the form is filled, and its result says whether
 * printing can go ahead. Each field is read through Value, and each collection method's range is
 * packed by MethodCode.
 */
#include "report/selection.h"

#include "format/dates.h"
#include "format/text.h"
#include "locale/forms.h"
#include "report/module_state.h"

namespace kuv::report {

namespace {

const std::string& Value(int field) { return locale::Field(1, field).value; }

// The remittance code of a method's range: its letter and the code packed
// from the last four characters of "00" + the typed code.
std::string MethodCode(char letter, const std::string& typed) {
    // Padding keeps short codes whole: typed "12" gives "0012" and "123" gives "0123", while
    // "12345" keeps only "2345".
    const std::string padded = "00" + typed;
    return std::string(1, letter) + format::PackDigits(padded.substr(padded.size() - 4));
}

}  // namespace

bool BuildSelection() {
    auto& m = ModuleState;
    m.IssueDate = format::ParseDateDigits(Value(1));
    m.FromKey = format::PackCode(Value(2) + "." + Value(3));
    m.ToKey = format::PackCode(Value(4) + "." + Value(5));
    m.OrderNumber = format::PackDigits(Value(6));
    const char letters[] = {'A', 'B', 'F'};
    // Method k takes three fields in a row from 7: k=1 reads field 7 ("S" selects it) and fields 8
    // and 9 (its range), k=3 reads 13 to 15. The arrays are indexed from 1.
    for (int k = 1; k <= 3; ++k) {
        const int answer = 7 + 3 * (k - 1);
        m.MethodSelected[static_cast<std::size_t>(k)] = Value(answer) == "S";
        m.MethodFrom[static_cast<std::size_t>(k)] = MethodCode(letters[k - 1], Value(answer + 1));
        m.MethodTo[static_cast<std::size_t>(k)] = MethodCode(letters[k - 1], Value(answer + 2));
    }
    // Concepts 1 to 10 come from fields 16 to 25, right after the last method's range.
    for (int c = 1; c <= 10; ++c) m.ConceptSelected[static_cast<std::size_t>(c)] = Value(15 + c) == "S";
    const bool anyMethod = m.MethodSelected[1] || m.MethodSelected[2] || m.MethodSelected[3];
    // Packed keys compare as strings, and equal keys (a one-key range) pass.
    return m.FromKey <= m.ToKey && anyMethod;
}

}  // namespace kuv::report
