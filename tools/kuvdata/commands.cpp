/*
 * Carries out the kuvdata commands that work on one data file: making it, exporting it as CSV or
 * hexadecimal, importing rows into it, listing it in key order, holding a lock on it, and
 * compiling a definition. Each command finds the file's paths with NamesFor, opens it through
 * ToolFile and drives the record manager with op codes. Its read loops end on the first nonzero
 * status, and only kEndOfFile means every record was read. Imports go through ChangeSource to open
 * their inputs and through a FileTransaction that commits or refuses them whole.
 */
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "csv.h"
#include "records_text.h"
#include "data/definition.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "recman/codes.h"
#include "tool_file.h"

namespace kuv::tools {

using data::Field;
using namespace recman;

// "-" reads standard input; any other name is a file opened in binary. When fopen fails, the
// system's reason is kept for Why and get() returns null.
Input::Input(const std::string& name) : file_(name == "-" ? stdin : std::fopen(name.c_str(), "rb")) {
    if (!file_) why_ = std::strerror(errno);
}

Input::~Input() {
    if (file_ && file_ != stdin) std::fclose(file_);
}

int CreateCommand(const std::string& root, const std::string& name) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    if (!CreateDataFile(names, error)) return Fail(error);
    std::cout << "kuvdata: created " << names.dataPath << ", empty\n";
    return 0;
}

int ExportCommand(const std::string& root, const std::string& name, bool raw, bool spreadsheet) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    std::optional<data::Definition> definition;
    if (!raw && !(definition = LoadFields(names, error))) return Fail(error);
    ToolFile file;
    if (!file.Open(names, false, error)) return Fail(error);
    // What a spreadsheet set to the root's language opens in columns: a
    // byte-order mark that says UTF-8, ";" where amounts have a decimal
    // comma, and the line ends of its own files.
    const CellForm form = spreadsheet ? RootCellForm(root) : CellForm{};
    // The separator is ';' only for a spreadsheet whose root language uses a decimal comma; a
    // plain export always uses ',' and LF.
    const char separator = spreadsheet && form.decimal == ',' ? ';' : ',';
    const char* end = spreadsheet ? "\r\n" : "\n";
    std::optional<RecordText> text;
    if (!raw) {
        text.emplace(*definition, names.fieldsPath, form);
        std::vector<std::string> header;
        for (const Field& f : definition->fields) header.push_back(f.name);
        header.push_back("raw");
        if (spreadsheet) std::cout << "\xEF\xBB\xBF";
        std::cout << CsvLine(header, separator, end);
    }
    // The file as it was at one moment, whatever is committed meanwhile:
    // read in one snapshot (on a server, in the largest reads ahead).
    std::string record, none;
    std::int16_t st = file.Call(op::kBeginSnapshot, none);
    if (st != 0) return Fail(names.dataPath + ": " + StatusText(st) + "; nothing was exported");
    // record is cleared before each call so that the manager fills a fresh string. The loop stops
    // on the first nonzero status, which is checked afterwards to tell the end of the file from a
    // failure.
    for (st = file.Call(op::kGetFirst, record = {}); st == 0; st = file.Call(op::kGetNext, record = {})) {
        // Complete reports a record stored shorter than the layout. The warning goes to standard
        // error, so the export on standard output stays plain CSV.
        if (file.Complete(record))
            std::cerr << "kuvdata: a record of " << file.StoredLength() << " bytes where the layout has "
                      << file.RecordLength() << " (key " << data::ToHex(file.Spec().KeyValue(0, record))
                      << "): the rest is written as an empty record\n";
        if (raw) std::cout << data::ToHex(record) << "\n";
        else std::cout << CsvLine(text->Cells(record), separator, end);
    }
    file.Call(op::kEndSnapshot, none);
    std::cout.flush();
    if (st != status::kEndOfFile) return Fail(names.dataPath + ": " + StatusText(st) + "; the export is not whole");
    // The stream state after the flush shows a failed write, such as a full disk.
    return std::cout ? 0 : Fail("cannot write the output: " + std::string(std::strerror(errno)));
}

int ChangeSource::Open(const std::string& root, const std::string& name, const std::string& inputName,
                       const TextInput& how, bool create, const std::string& nothing) {
    names = NamesFor(root, name);
    std::string error;
    if (!how.raw && !(definition = LoadFields(names, error))) return Fail(error);
    input = std::make_unique<Input>(inputName);
    // The input is opened before the data file, so an input that cannot be opened never causes a
    // missing data file to be created.
    if (!input->get()) return Fail("cannot read " + inputName + ": " + input->Why());
    if (!file.Open(names, create, error)) return Fail(error);
    const std::size_t length = file.RecordLength();
    // A definition whose record length differs from the file's is refused before any input row is
    // read.
    if (!how.raw && definition->spec.recordLength != length)
        return Fail(names.fieldsPath + " does not describe " + names.dataPath + " (record lengths differ)");
    records.emplace(input->get(), how.raw ? nullptr : &*definition, names.fieldsPath, length,
                    RootCellForm(root, how.encoding));
    // Start begins reading the input; its error is followed by `nothing` to say that no change was
    // made.
    if (!records->Start(inputName, error)) return Fail(error + "; " + nothing);
    return 0;
}

int ImportCommand(const std::string& root, const std::string& name, const std::string& inputName,
                  const TextInput& how) {
    ChangeSource in;
    if (int failed = in.Open(root, name, inputName, how, true, "nothing was imported")) return failed;
    FileTransaction transaction(in.file, in.names, "nothing was imported");
    if (int failed = transaction.Begin()) return failed;
    // Records go to the record manager a group at a time: on a server a
    // group is one exchange instead of one per record.
    constexpr std::size_t kGroup = 8192;
    std::vector<std::string> group;
    std::vector<int> lines;
    std::string record, error;
    int line = 0;
    long long stored = 0;
    std::int16_t st = 0;
    std::size_t refused = 0;
    // Inserts the pending group. `done` is how many records went in, so after a refusal it is also
    // the index of the refused record, whose input line is lines[done]. Example: if done is 100,
    // the 101st record of the group, at lines[100], is the one named.
    auto insertGroup = [&] {
        std::size_t done = 0;
        st = group.empty() ? 0 : InsertRecords(in.file.Block(), group, done);
        stored += static_cast<long long>(done);
        refused = done;
        return st == 0;
    };
    bool read;
    // The loop runs while rows are read or a group is still pending. A full group is inserted at
    // once, and when the input ends or fails, the remainder is inserted before the loop is left.
    while ((read = in.records->Next(line, record, error)) || !group.empty()) {
        if (read) {
            group.push_back(record);
            lines.push_back(line);
            if (group.size() < kGroup) continue;
        }
        // A refused record is told before a line that cannot be read after it.
        if (!insertGroup()) return transaction.Refuse("line " + std::to_string(lines[refused]) + ": " + StatusText(st));
        group.clear();
        lines.clear();
        if (!read) break;
    }
    // A read error after the last group still refuses the whole import, so a partly read input is
    // never committed.
    if (!error.empty()) return transaction.Refuse(error);
    if (stored == 0) return transaction.Refuse("no records to import");
    return transaction.Commit(Counted(stored, "record", "records") + " imported into " + in.names.dataPath);
}

int DumpCommand(const std::string& root, const std::string& name, int key) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    // A definition that cannot be loaded is not an error here; the records are then listed in
    // hexadecimal.
    std::optional<data::Definition> definition = LoadFields(names, error);
    ToolFile file;
    if (!file.Open(names, false, error)) return Fail(error);
    if (key < 0 || key >= static_cast<int>(file.Spec().keys.size()))
        return Fail(names.dataPath + " has keys 0 to " + std::to_string(file.Spec().keys.size() - 1));
    std::string record, position;
    std::int16_t st;
    for (st = file.Call(op::kGetFirst, record = {}, {}, key); st == 0; st = file.Call(op::kGetNext, record = {}, {}, key)) {
        file.Call(op::kGetPosition, position = {});
        std::uint32_t pos = 0;
        // The position is the first four bytes the manager returns, taken in the machine's byte
        // order; if fewer bytes come back, the rest of pos stays zero.
        std::memcpy(&pos, position.data(), std::min<std::size_t>(4, position.size()));
        const bool shortRecord = file.Complete(record);
        std::cout << "position " << pos << "  key " << data::ToHex(file.Spec().KeyValue(static_cast<std::size_t>(key), record));
        if (shortRecord)
            std::cout << "  SHORT: " << file.StoredLength() << " of " << file.RecordLength()
                      << " bytes stored, the rest shown as an empty record";
        std::cout << "\n";
        if (definition) {
            for (const Field& f : definition->fields)
                std::cout << "  " << f.name << ": " << platform::Cp850ToUtf8(data::FieldText(f, record)) << "\n";
        } else {
            std::cout << "  " << data::ToHex(record) << "\n";
        }
    }
    std::cout.flush();
    if (st != status::kEndOfFile) return Fail(names.dataPath + ": " + StatusText(st) + "; the listing is not whole");
    return 0;
}

int LockCommand(const std::string& root, const std::string& name, bool wholeFile, const std::string& hexKey,
                double seconds) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    ToolFile file;
    if (!file.Open(names, false, error)) return Fail(error);
    std::string data;
    if (wholeFile) {
        // Refused while another program holds a record or writes: tried again
        // for a while, as a person would.
        std::int16_t st = file.Call(op::kLockFile, data);
        // Retried every 20 ms, up to 500 times (about ten seconds), but only while the status is
        // kFileLocked; any other failure ends the command at once.
        for (int tries = 0; st == status::kFileLocked && tries < 500; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            st = file.Call(op::kLockFile, data);
        }
        if (st != 0) return Fail(names.dataPath + ": " + StatusText(st));
    } else {
        std::string key;
        if (!data::FromHex(hexKey, key)) return Fail("--record takes the key in hexadecimal");
        // The hexadecimal key is padded with zero bytes or cut to key 0's length: "0102" for a
        // four-byte key becomes 01 02 00 00.
        key.resize(file.Spec().keys[0].Length(), '\0');
        std::int16_t st = file.Call(op::kGetEqual + op::kLockBias, data, key, 0);
        if (st != 0) return Fail(names.dataPath + ": " + StatusText(st));
    }
    // endl flushes, so a program waiting on this output learns that the lock is held before the
    // sleep starts.
    std::cout << "locked" << std::endl;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}

int CompileCommand(const std::string& definitionPath, const std::string& output) {
    std::ifstream in(definitionPath, std::ios::binary);
    if (!in) return Fail("cannot read " + definitionPath + ": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    data::Definition d;
    std::string error;
    if (!data::ParseDefinition(text, d, error)) return Fail(definitionPath + ": " + error);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << data::DefinitionFileBytes(d);
    // Closing before the check lets a failure to write the last buffered bytes show in the stream
    // state.
    out.close();
    if (!out) return Fail("cannot write " + output);
    return 0;
}

}  // namespace kuv::tools
