/*
 * Prepares the module before its selection form runs. It fills the form's fields with starting
 * values, opens the five data files into ModuleState's record buffers, copies concept names from
 * the concept-type file into the answer fields' labels, and reads the company name from Orvo.ini.
 * NameConcepts reads through the concept-type buffer, so OpenModuleFiles must run first. Every
 * field write goes through SetValue, so each field keeps the width its buffer already had.
 */
#include "report/module_files.h"

#include "data/data_files.h"
#include "format/dates.h"
#include "format/number_text.h"
#include "format/text.h"
#include "locale/forms.h"
#include "report/module_state.h"
#include "report/records.h"
#include "session/ini.h"
#include "session/session.h"

namespace kuv::report {

namespace {

// A value keeps its field's width: written from the left, padded or cut.
void SetValue(int field, const std::string& value) {
    // The field is on form 1, and its current length is taken as the width before the new value
    // replaces it.
    std::string& buffer = locale::Field(1, field).value;
    const std::size_t width = buffer.size();
    buffer = value;
    // For example, a width-3 field given "1" holds "1  ", and given "9999" it holds "999".
    buffer.resize(width, ' ');
}

}  // namespace

void SetFormDefaults() {
    const std::string& workDate = session::Session.WorkDate;
    SetValue(1, format::DateToEditDigits(workDate));
    SetValue(2, "1");
    SetValue(3, "0");
    SetValue(4, "999");
    SetValue(5, "999");
    // The month is the packed byte at index 2 of the work date, unpacked to digits. A work date
    // shorter than three bytes gives "00", and so 0.
    const std::string month = workDate.size() >= 3 ? format::UnpackDigits(workDate.substr(2, 1)) : "00";
    SetValue(6, format::NumberText(std::atoi(month.c_str())));
    // There are three groups of three fields (7–9, 10–12, 13–15), each set to "S", an empty value
    // and "99".
    for (int k = 0; k < 3; ++k) {
        SetValue(7 + 3 * k, "S");
        SetValue(8 + 3 * k, "");
        SetValue(9 + 3 * k, "99");
    }
    // Fields 16 to 25 all start at "S"; NameConcepts relabels 16 to 23, one for each of concepts 1
    // to 8.
    for (int f = 16; f <= 25; ++f) SetValue(f, "S");
}

std::string DataFileName(std::int16_t fileId) {
    switch (fileId) {
        case kConceptTypes: return "DADES\\THRebut";
        case kRemittances: return "DADES\\TRemeses";
        case kProperties: return "DADES\\FinquesH";
        case kOwners: return "DADES\\PropietH";
        case kOrders: return "DADES\\CobramH";
        // An unknown id gives back its number as text, so a message can still name the file.
        default: return std::to_string(fileId);
    }
}

void OpenModuleFiles() {
    const std::string& root = session::Session.RootDir;
    auto& m = ModuleState;
    std::int16_t status = 0;
    data::OpenDataFile(kConceptTypes, root + DataFileName(kConceptTypes), m.ConceptTypeRecord, status);
    data::OpenDataFile(kRemittances, root + DataFileName(kRemittances), m.RemittanceRecord, status);
    data::OpenDataFile(kProperties, root + DataFileName(kProperties), m.PropertyRecord, status);
    data::OpenDataFile(kOwners, root + DataFileName(kOwners), m.OwnerRecord, status);
    data::OpenDataFile(kOrders, root + DataFileName(kOrders), m.OrderRecord, status);
}

void NameConcepts() {
    std::int16_t status = 0;
    // The read positions at the first key from byte 1 upward. The loop steps forward until a read
    // fails or a concept number above 8 appears.
    data::ReadByKey(kConceptTypes, 0, std::string(1, '\x01'), 1, status);
    while (status == 0 && records::ConceptNumber() <= 8) {
        const int conceptNumber = records::ConceptNumber();
        // Number 0 is skipped, so such a record changes no label.
        if (conceptNumber >= 1) {
            std::string& label = locale::Field(1, 15 + conceptNumber).label;
            // Trailing blanks are trimmed, so a short name leaves the rest of the label as it was.
            // For example, "Water" replaces only characters 6 to 10.
            const std::string name = format::TrimRight(records::ConceptName());
            // From the label's character 6 on; the label keeps its length.
            for (std::size_t i = 0; i < name.size() && 5 + i < label.size(); ++i) label[5 + i] = name[i];
        }
        data::ReadStep(kConceptTypes, 1, status);
    }
}

void LoadCompanyName() {
    // The name is read once at start; every page header prints it from ModuleState.
    ModuleState.CompanyName = session::ReadIniValue(session::Session.RootDir + "Orvo.ini", "Usuari", "NomEmpresa");
}

}  // namespace kuv::report
