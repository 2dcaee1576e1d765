#include "commands.h"

#include <unistd.h>

#include <algorithm>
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

namespace {

int Fail(const std::string& message) {
    std::cerr << "kuvdata: " << platform::ShownSafely(message, true) << "\n";
    return 1;
}

// The input of an import: a file, or standard input for "-".
class Input {
public:
    explicit Input(const std::string& name) : file_(name == "-" ? stdin : std::fopen(name.c_str(), "rb")) {}
    ~Input() {
        if (file_ && file_ != stdin) std::fclose(file_);
    }
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

// The records of an import, each stored as soon as it is read, all in one
// transaction: a bad line rolls everything back.
class Importer {
public:
    Importer(ToolFile& file, const DataFileNames& names) : file_(file), names_(names) {}
    int Begin() {
        std::string none;
        const std::int16_t st = file_.Call(op::kBeginTransaction, none);
        if (st != 0) return Fail(names_.dataPath + ": " + StatusText(st) + "; nothing was imported");
        open_ = true;
        return 0;
    }
    int Store(int line, std::string& record) {
        const std::int16_t st = file_.Call(op::kInsert, record);
        if (st != 0) return Refuse("line " + std::to_string(line) + ": " + StatusText(st));
        ++stored_;
        return 0;
    }
    int Refuse(const std::string& why) {
        RollBack();
        return Fail(why + "; nothing was imported");
    }
    int Commit() {
        if (stored_ == 0) return Refuse("no records to import");
        std::string none;
        const std::int16_t st = file_.Call(op::kCommit, none);
        open_ = false;
        if (st != 0) return Fail(names_.dataPath + ": " + StatusText(st) + "; nothing was imported");
        std::cout << "kuvdata: " << stored_ << (stored_ == 1 ? " record" : " records") << " imported into "
                  << names_.dataPath << "\n";
        return 0;
    }
    ~Importer() { RollBack(); }

private:
    void RollBack() {
        std::string none;
        if (open_) file_.Call(op::kRollBack, none);
        open_ = false;
    }
    ToolFile& file_;
    const DataFileNames& names_;
    bool open_ = false;
    long stored_ = 0;
};

}  // namespace

int CreateCommand(const std::string& root, const std::string& name) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    if (!CreateDataFile(names, error)) return Fail(error);
    std::cout << "kuvdata: created " << names.dataPath << ", empty\n";
    return 0;
}

int ExportCommand(const std::string& root, const std::string& name, bool raw) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    std::optional<data::Definition> definition;
    if (!raw && !(definition = LoadFields(names, error))) return Fail(error);
    ToolFile file;
    if (!file.Open(names, false, error)) return Fail(error);
    std::optional<RecordText> text;
    if (!raw) {
        text.emplace(*definition, names.fieldsPath);
        std::vector<std::string> header;
        for (const Field& f : definition->fields) header.push_back(f.name);
        header.push_back("raw");
        std::cout << CsvLine(header);
    }
    std::string record;
    std::int16_t st;
    for (st = file.Call(op::kGetFirst, record = {}); st == 0; st = file.Call(op::kGetNext, record = {})) {
        if (file.Complete(record))
            std::cerr << "kuvdata: a record of " << file.StoredLength() << " bytes where the layout has "
                      << file.RecordLength() << " (key " << data::ToHex(file.Spec().KeyValue(0, record))
                      << "): the rest is written as an empty record\n";
        if (raw) {
            std::cout << data::ToHex(record) << "\n";
            continue;
        }
        std::vector<std::string> values;
        for (const Field& f : definition->fields) values.push_back(platform::Cp850ToUtf8(data::FieldText(f, record)));
        // Bytes that are all blanks (as the programs leave them) need no raw text.
        const std::string other = text->Uncovered(record);
        values.push_back(other.find_first_not_of(' ') == std::string::npos ? "" : data::ToHex(other));
        std::cout << CsvLine(values);
    }
    std::cout.flush();
    if (st != status::kEndOfFile) return Fail(names.dataPath + ": " + StatusText(st) + "; the export is not whole");
    return std::cout ? 0 : Fail("cannot write the output");
}

int ImportCommand(const std::string& root, const std::string& name, const std::string& inputName, bool raw) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    std::optional<data::Definition> definition;
    if (!raw && !(definition = LoadFields(names, error))) return Fail(error);
    Input input(inputName);
    if (!input.get()) return Fail("cannot read " + inputName);
    ToolFile file;
    if (!file.Open(names, true, error)) return Fail(error);
    const std::size_t length = file.RecordLength();
    if (!raw && definition->spec.recordLength != length)
        return Fail(names.fieldsPath + " does not describe " + names.dataPath + " (record lengths differ)");

    Importer importer(file, names);
    if (raw) {
        if (int failed = importer.Begin()) return failed;
        char* line = nullptr;
        std::size_t room = 0;
        ssize_t n;
        int number = 0;
        while ((n = ::getline(&line, &room, input.get())) >= 0) {
            ++number;
            std::string_view hex(line, static_cast<std::size_t>(n));
            while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.remove_suffix(1);
            if (hex.empty()) continue;
            std::string bytes;
            if (!RawRecord(hex, length, bytes)) {
                std::free(line);
                return importer.Refuse("line " + std::to_string(number) + ": not a record of " + std::to_string(length) +
                                       " bytes in hexadecimal");
            }
            if (int failed = importer.Store(number, bytes)) {
                std::free(line);
                return failed;
            }
        }
        std::free(line);
        return importer.Commit();
    }

    CsvReader reader(input.get());
    CsvRow row;
    if (!reader.Next(row, error)) return Fail(error.empty() ? inputName + " is empty: nothing was imported" : error);
    RecordText text(*definition, names.fieldsPath);
    if (!text.ReadHeader(row, error)) return Fail(error);
    if (int failed = importer.Begin()) return failed;
    std::string record;
    while (reader.Next(row, error)) {
        if (!text.ToRecord(row, record, error)) return importer.Refuse(error);
        if (int failed = importer.Store(row.line, record)) return failed;
    }
    if (!error.empty()) return importer.Refuse(error);
    return importer.Commit();
}

int DumpCommand(const std::string& root, const std::string& name, int key) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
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
        for (int tries = 0; st == status::kFileLocked && tries < 500; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            st = file.Call(op::kLockFile, data);
        }
        if (st != 0) return Fail(names.dataPath + ": " + StatusText(st));
    } else {
        std::string key;
        if (!data::FromHex(hexKey, key)) return Fail("--record takes the key in hexadecimal");
        key.resize(file.Spec().keys[0].Length(), '\0');
        std::int16_t st = file.Call(op::kGetEqual + op::kLockBias, data, key, 0);
        if (st != 0) return Fail(names.dataPath + ": " + StatusText(st));
    }
    std::cout << "locked" << std::endl;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}

int CompileCommand(const std::string& definitionPath, const std::string& output) {
    std::ifstream in(definitionPath, std::ios::binary);
    if (!in) return Fail("cannot read " + definitionPath);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    data::Definition d;
    std::string error;
    if (!data::ParseDefinition(text, d, error)) return Fail(definitionPath + ": " + error);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << data::DefinitionFileBytes(d);
    out.close();
    if (!out) return Fail("cannot write " + output);
    return 0;
}

}  // namespace kuv::tools
