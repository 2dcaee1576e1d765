#include "commands.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "csv.h"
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
    std::cerr << "kuvdata: " << message << "\n";
    return 1;
}

// The bytes of a record no field covers, kept whole in the "raw" column.
std::vector<bool> Covered(const data::Definition& d) {
    std::vector<bool> covered(d.spec.recordLength, false);
    for (const Field& f : d.fields)
        for (std::size_t i = f.offset; i < f.offset + f.length; ++i) covered[i] = true;
    return covered;
}

std::string Uncovered(const std::vector<bool>& covered, const std::string& record) {
    std::string bytes;
    for (std::size_t i = 0; i < covered.size(); ++i)
        if (!covered[i]) bytes += record[i];
    return bytes;
}

bool ToCp850(const std::string& utf8, std::string& cp850) {
    cp850 = platform::Utf8ToCp850(utf8, 0);
    return platform::Cp850ToUtf8(cp850) == utf8;
}

std::string ReadInput(const std::string& file, bool& ok) {
    ok = true;
    if (file == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ok = false;
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int CreateCommand(const std::string& root, const std::string& name) {
    std::string error;
    if (!CreateDataFile(NamesFor(root, name), error)) return Fail(error);
    return 0;
}

int ExportCommand(const std::string& root, const std::string& name, bool raw) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    std::optional<data::Definition> definition;
    if (!raw && !(definition = LoadFields(names, error))) return Fail(error);
    ToolFile file;
    if (!file.Open(names, false, error)) return Fail(error);
    std::vector<bool> covered;
    if (!raw) {
        covered = Covered(*definition);
        std::vector<std::string> header;
        for (const Field& f : definition->fields) header.push_back(f.name);
        header.push_back("raw");
        std::cout << CsvLine(header);
    }
    std::string record;
    std::int16_t st;
    for (st = file.Call(op::kGetFirst, record = {}); st == 0; st = file.Call(op::kGetNext, record = {})) {
        if (raw) {
            std::cout << data::ToHex(record) << "\n";
            continue;
        }
        std::vector<std::string> values;
        for (const Field& f : definition->fields) values.push_back(platform::Cp850ToUtf8(data::FieldText(f, record)));
        // Bytes that are all blanks (as the programs leave them) need no raw text.
        const std::string other = Uncovered(covered, record);
        values.push_back(other.find_first_not_of(' ') == std::string::npos ? "" : data::ToHex(other));
        std::cout << CsvLine(values);
    }
    if (st != status::kEndOfFile) return Fail(names.dataPath + ": " + StatusText(st));
    std::cout.flush();
    return std::cout ? 0 : Fail("cannot write the output");
}

int ImportCommand(const std::string& root, const std::string& name, const std::string& input, bool raw) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    std::optional<data::Definition> definition;
    if (!raw && !(definition = LoadFields(names, error))) return Fail(error);
    bool readable;
    const std::string text = ReadInput(input, readable);
    if (!readable) return Fail("cannot read " + input);

    // Every line is checked and turned into a record before anything is stored.
    std::vector<std::pair<int, std::string>> records;
    ToolFile file;
    if (!file.Open(names, true, error)) return Fail(error);
    const std::size_t length = file.RecordLength();
    if (raw) {
        int line = 0;
        for (std::string_view hex : platform::SplitLines(text)) {
            ++line;
            if (hex.empty()) continue;
            std::string bytes;
            if (!data::FromHex(hex, bytes) || bytes.size() != length)
                return Fail("line " + std::to_string(line) + ": not a record of " + std::to_string(length) +
                            " bytes in hexadecimal");
            records.emplace_back(line, bytes);
        }
    } else {
        if (definition->spec.recordLength != length)
            return Fail(names.fieldsPath + " does not describe " + names.dataPath + " (record lengths differ)");
        std::vector<CsvRow> rows;
        if (!ParseCsv(text, rows, error)) return Fail(error);
        if (rows.empty()) return 0;
        const std::vector<bool> covered = Covered(*definition);
        std::size_t rawBytes = 0;
        for (bool c : covered) rawBytes += c ? 0 : 1;
        std::vector<const Field*> columns;
        int rawColumn = -1;
        for (std::size_t c = 0; c < rows[0].fields.size(); ++c) {
            const std::string& header = rows[0].fields[c];
            const Field* field = nullptr;
            for (const Field& f : definition->fields)
                if (f.name == header) field = &f;
            if (header == "raw") rawColumn = static_cast<int>(c);
            else if (!field) return Fail("line 1: unknown column '" + header + "'");
            columns.push_back(field);
        }
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const CsvRow& row = rows[r];
            const std::string at = "line " + std::to_string(row.line);
            if (row.fields.size() != columns.size())
                return Fail(at + ": " + std::to_string(row.fields.size()) + " fields where the header has " +
                            std::to_string(columns.size()));
            std::string record(length, ' ');
            if (rawColumn >= 0 && !row.fields[static_cast<std::size_t>(rawColumn)].empty()) {
                std::string bytes;
                if (!data::FromHex(row.fields[static_cast<std::size_t>(rawColumn)], bytes) || bytes.size() != rawBytes)
                    return Fail(at + ", field raw: " + std::to_string(2 * rawBytes) + " hexadecimal digits expected");
                std::size_t next = 0;
                for (std::size_t i = 0; i < length; ++i)
                    if (!covered[i]) record[i] = bytes[next++];
            }
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (!columns[c]) continue;
                std::string value;
                if (!ToCp850(row.fields[c], value))
                    return Fail(at + ", field " + columns[c]->name + ": a character that code page 850 cannot hold");
                if (!data::SetFieldText(*columns[c], record, value, error))
                    return Fail(at + ", field " + columns[c]->name + ": " + error);
            }
            records.emplace_back(row.line, record);
        }
    }

    std::string none;
    std::int16_t st = file.Call(op::kBeginTransaction, none);
    if (st != 0) return Fail(names.dataPath + ": " + StatusText(st));
    for (auto& [line, record] : records) {
        st = file.Call(op::kInsert, record);
        if (st != 0) {
            file.Call(op::kRollBack, none);
            return Fail("line " + std::to_string(line) + ": " + StatusText(st) + "; nothing was imported");
        }
    }
    st = file.Call(op::kCommit, none);
    if (st != 0) return Fail(names.dataPath + ": " + StatusText(st) + "; nothing was imported");
    return 0;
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
        std::cout << "position " << pos << "  key " << data::ToHex(file.Spec().KeyValue(static_cast<std::size_t>(key), record))
                  << "\n";
        if (definition) {
            for (const Field& f : definition->fields)
                std::cout << "  " << f.name << ": " << platform::Cp850ToUtf8(data::FieldText(f, record)) << "\n";
        } else {
            std::cout << "  " << data::ToHex(record) << "\n";
        }
    }
    if (st != status::kEndOfFile) return Fail(names.dataPath + ": " + StatusText(st));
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
        std::int16_t st = file.Call(op::kLockFile, data);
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
    out << data::DefinitionFileBytes(d.spec);
    out.close();
    if (!out) return Fail("cannot write " + output);
    return 0;
}

}  // namespace kuv::tools
