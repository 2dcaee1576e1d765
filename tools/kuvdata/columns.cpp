// The column reference: what each column of a file's CSV form holds and
// means for the report. The words are kept beside the definition, in
// "ddf/NAME.cols" (UTF-8): a section a language ("[CAT]"), then
// "column=words" lines; "#" starts a comment line.
#include <iostream>
#include <map>

#include "commands.h"
#include "platform/files.h"
#include "tool_file.h"

namespace kuv::tools {

namespace {

// Collects the column=words pairs from the lines under the section header equal to `language`.
// Comments, blank lines, lines without '=' and pairs of other sections are passed over, and a CR
// before the LF is dropped. A later pair for the same column replaces an earlier one. Example:
// "[CAT]\nname=Nom\n[ESP]\nname=Nombre" read with "ESP" gives {name: Nombre}.
std::map<std::string, std::string> ColumnWords(const std::string& text, const std::string& language) {
    std::map<std::string, std::string> words;
    std::string section;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // A last line without a newline sets `at` one past the end, which also ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos && section == language) {
            words[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return words;
}

}  // namespace

int ColumnsCommand(const std::string& root, const std::string& name) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    const std::optional<data::Definition> definition = LoadFields(names, error);
    if (!definition) return Fail(error);
    const std::string wordsPath = root + "ddf/" + names.shortName + ".cols";
    // A missing or unreadable words file counts as empty: the columns are still listed, each with
    // "-" for its meaning.
    const std::string text = platform::ReadWholeFile(wordsPath).value_or("");
    // Words missing in the root's language are given in Catalan.
    std::map<std::string, std::string> words = ColumnWords(text, RootLanguage(root));
    // emplace keeps an entry that is already present, so the root language's words win and Catalan
    // only fills the gaps.
    for (auto& [column, meaning] : ColumnWords(text, "CAT")) words.emplace(column, meaning);
    if (words.empty()) std::cerr << "kuvdata: no words on the columns in " << wordsPath << "\n";

    // The count is one more than the fields, for the raw column that the export adds last.
    std::cout << "DADES\\" << names.shortName << ": " << Counted(static_cast<long long>(definition->fields.size()) + 1, "column", "columns")
              << ", in this order in the CSV form\n";
    auto show = [&](const std::string& column, const std::string& form) {
        std::cout << "\n" << column << "  (" << form << ")\n";
        const auto meaning = words.find(column);
        std::cout << "    " << (meaning == words.end() ? "-" : meaning->second) << "\n";
    };
    for (const data::Field& f : definition->fields) {
        std::string form = data::KindText(f) + ", " + data::WidthText(f);
        if (f.HasRule()) form += "; allowed: " + data::AllowedText(f);
        if (f.type == data::Field::Type::Letter) form += "; capitals";
        if (f.required) form += "; never empty";
        show(f.name, form);
    }
    show("raw", "hexadecimal, may be empty");
    return 0;
}

}  // namespace kuv::tools
