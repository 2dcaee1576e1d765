// Data definitions: the first byte picks the text form (compiled, and the
// result read back), the compiled form as found beside the data, or a
// file's layout as the record manager reports it.
#include <cstdlib>

#include "data/definition.h"
#include "fuzz_support.h"
#include "recman/file_layout.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input = fuzz::Text(data + 1, size - 1);
    std::string error, layout, empty;
    switch (data[0] % 3) {
        case 0: {
            data::Definition definition;
            if (!data::ParseDefinition(input, definition, error)) return 0;
            // What compiles reads back, with the layout's empty record when
            // it has fields (without, the programs fill records with blanks).
            if (!data::ReadDefinitionFile(data::DefinitionFileBytes(definition), layout, empty)) std::abort();
            if (layout != definition.spec.Serialise()) std::abort();
            if (!definition.fields.empty() && empty != data::EmptyRecord(definition)) std::abort();
            std::string record = data::EmptyRecord(definition);
            for (const data::Field& field : definition.fields) {
                const std::string shown = data::FieldText(field, record);
                data::SetFieldText(field, record, shown, error);
                data::SetFieldText(field, record, input.substr(0, 24), error);
            }
            break;
        }
        case 1: data::ReadDefinitionFile(input, layout, empty); break;
        default: {
            recman::FileSpec spec;
            if (!recman::FileSpec::Parse(input, spec, error)) return 0;
            recman::FileSpec again;
            if (!recman::FileSpec::Parse(spec.Serialise(), again, error)) std::abort();
            const std::string record(spec.recordLength, 'x');
            for (std::size_t key = 0; key < spec.keys.size(); ++key) {
                spec.SortForm(key, spec.KeyValue(key, record));
                recman::SortFormFromStat(spec.Serialise(), static_cast<int>(key), "ABC");
            }
            break;
        }
    }
    return 0;
}
