// What kuvdata import reads, into the owners' layout: the first byte picks
// CSV (header and rows) or raw (a record in hexadecimal per line).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "csv.h"
#include "data/definition.h"
#include "fuzz_support.h"
#include "records_text.h"

using namespace kuv;

namespace {

// Parses the owners' definition on the first call only and keeps it in a function-local static for
// every later input; a definition that fails to parse aborts the run, since no input could be
// checked without it.
data::Definition& Owners() {
    static data::Definition definition = [] {
        std::ifstream in(KUV_SOURCE_DIR "/root/ddf/PropietH.def", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        data::Definition d;
        std::string error;
        if (!data::ParseDefinition(text, d, error)) std::abort();
        return d;
    }();
    return definition;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no mode to pick, and `data[0]` could not be read.
    if (size == 0) return 0;
    const data::Definition& definition = Owners();
    const std::string input = fuzz::Text(data + 1, size - 1);
    if (data[0] & 1) {
        std::size_t start = 0;
        // Each newline ends one raw line: "ab\ncd" gives "ab" then "cd", and a final newline moves
        // `start` to the end, so no empty line follows it.
        while (start < input.size()) {
            std::size_t end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            std::string record;
            tools::RawRecord(std::string_view(input).substr(start, end - start), definition.spec.recordLength, record);
            start = end + 1;
        }
        return 0;
    }
    std::FILE* in = ::fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
    if (!in) return 0;  // an empty input cannot be opened in memory
    tools::CsvReader reader(in);
    tools::RecordText text(definition, "ddf/PropietH.def");
    tools::CsvRow row;
    std::string error, record;
    // The first CSV row must be a valid header; otherwise no data row is read.
    if (reader.Next(row, error) && text.ReadHeader(row, error)) {
        while (reader.Next(row, error)) {
            // A row that fails to convert is only skipped, but one that converts must fill exactly
            // one record of the definition's length.
            if (text.ToRecord(row, record, error) && record.size() != definition.spec.recordLength) std::abort();
        }
    }
    std::fclose(in);
    return 0;
}
