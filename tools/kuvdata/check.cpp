// The check of a root's data files: each file read whole by a list of
// passes, each pass reporting what it finds wrong, so that another kind of
// check is one more entry in the list.
#include <iostream>
#include <optional>

#include "commands.h"
#include "platform/cp850.h"
#include "recman/codes.h"
#include "recman/record_manager.h"
#include "tool_file.h"

namespace kuv::tools {

using namespace recman;

namespace {

// What is wrong, where: the record's key 0 as the export writes it (empty
// for the file as a whole), the column, the value found, and why.
struct Finding {
    std::string key, column, value, why;
};

struct FileUnderCheck {
    DataFileNames names;
    ToolFile file;
    std::optional<data::Definition> definition;  // without one, no field is checked
    long long records = 0;
};

using Findings = std::vector<Finding>;

// The engine's own check of what it stores.
std::int16_t StoragePass(FileUnderCheck& f, Findings& found) {
    std::vector<std::string> problems;
    const std::int16_t st = CheckStorage(f.file.Block(), problems);
    for (const std::string& problem : problems) found.push_back({"", "", "", problem});
    return st;
}

// Every key of every record filed where the record's bytes say it belongs:
// a record filed elsewhere is missed by a search for it and read out of order.
std::int16_t KeysPass(FileUnderCheck& f, Findings& found) {
    const FileSpec& spec = f.file.Spec();
    const data::Definition* definition = f.definition ? &*f.definition : nullptr;
    f.records = 0;
    return ScanStoredKeys(f.file.Block(), [&](std::int64_t, std::string_view data, const std::vector<std::string>& sorts) {
        ++f.records;
        std::string record(data);
        f.file.Complete(record);
        for (std::size_t k = 0; k < sorts.size(); ++k) {
            const std::string belongs = spec.SortForm(k, spec.KeyValue(k, record));
            if (sorts[k] != belongs)
                found.push_back({KeyText(spec, definition, record), "key " + std::to_string(k), data::ToHex(sorts[k]),
                                 "filed under another key than its record's (" + data::ToHex(belongs) + ")"});
        }
    });
}

// Every field against its column's rules, as import checks them.
std::int16_t FieldsPass(FileUnderCheck& f, Findings& found) {
    if (!f.definition) return 0;
    return ScanStoredKeys(f.file.Block(), [&](std::int64_t, std::string_view data, const std::vector<std::string>&) {
        std::string record(data);
        f.file.Complete(record);
        for (const data::Field& field : f.definition->fields) {
            const std::string text = data::FieldText(field, record);
            std::string why;
            if (!ValueFitsRules(field, text, why))
                found.push_back({KeyText(f.file.Spec(), &*f.definition, record), field.name, platform::Cp850ToUtf8(text), why});
        }
    });
}

// Every record's bytes against the checksum it carries: a record changed
// behind the record manager's back (a disk, a tool) is named by its position.
std::int16_t ChecksumsPass(FileUnderCheck& f, Findings& found) {
    ChecksumCount count;
    return VerifyChecksums(
        f.file.Block(),
        [&](std::int64_t position) {
            found.push_back({"", "", "", "the record at position " + std::to_string(position) +
                                             " no longer matches its checksum: it is damaged"});
        },
        count);
}

struct Pass {
    const char* name;
    std::int16_t (*run)(FileUnderCheck&, Findings&);
};
const Pass kPasses[] = {
    {"storage", StoragePass}, {"checksums", ChecksumsPass}, {"keys", KeysPass}, {"fields", FieldsPass}};

std::string Shown(const Finding& f) {
    std::string text;
    if (!f.key.empty()) text += "key " + f.key + ", ";
    if (!f.column.empty()) text += "column " + f.column + ", ";
    if (!f.value.empty()) text += "value " + f.value + ": ";
    return text + f.why;
}

}  // namespace

int CheckCommand(const std::string& root, const std::vector<std::string>& wanted) {
    const std::vector<std::string> files = wanted.empty() ? DataFileNamesOf(root) : wanted;
    if (files.empty()) return Fail("no definitions in " + root + "ddf");
    bool wrong = false;
    for (const std::string& name : files) {
        FileUnderCheck f;
        f.names = NamesFor(root, name);
        const std::string shown = f.names.shortName;
        std::string error;
        f.definition = LoadFields(f.names, error);
        if (!f.file.Open(f.names, false, error)) {
            std::cout << shown << ": " << platform::ShownSafely(error, true) << "\n";
            wrong = true;
            continue;
        }
        Findings found;
        for (const Pass& pass : kPasses)
            if (const std::int16_t st = pass.run(f, found); st != 0)
                found.push_back({"", "", "", std::string("the ") + pass.name + " check could not read the file whole: " + StatusText(st)});
        for (const Finding& finding : found) std::cout << shown << ": " << platform::ShownSafely(Shown(finding), true) << "\n";
        if (found.empty())
            std::cout << shown << ": " << Counted(f.records, "record", "records") << ", all well\n";
        wrong = wrong || !found.empty();
    }
    std::cout.flush();
    return wrong ? 1 : 0;
}

}  // namespace kuv::tools
