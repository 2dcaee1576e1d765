#include "tool_file.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/files.h"
#include "recman/codes.h"

namespace kuv::tools {

using namespace recman;

DataFileNames NamesFor(const std::string& root, const std::string& name) {
    DataFileNames n;
    std::size_t cut = name.find_last_of("\\/");
    n.shortName = cut == std::string::npos ? name : name.substr(cut + 1);
    if (auto dot = n.shortName.find('.'); dot != std::string::npos) n.shortName.resize(dot);
    n.dataPath = root + "DADES/" + n.shortName + ".dat";
    n.definitionPath = root + "ddf/" + n.shortName + ".xdf";
    n.fieldsPath = root + "ddf/" + n.shortName + ".def";
    return n;
}

std::string StatusText(std::int16_t s) {
    switch (s) {
        case status::kFileNotFound: return "the file does not exist";
        case status::kNotADataFile: return "not a data file";
        case status::kFileLocked: return "locked by another program or workstation";
        case status::kRecordLocked: return "the record is locked by another program or workstation";
        case status::kDuplicateKey: return "a record with the same key exists already";
        case status::kKeyNotFound: return "no record has that key";
        case status::kBadSpecification: return "the definition is not valid";
        case status::kFileExists: return "the file exists already";
        case status::kIoError: return "storage error: " + recman::LastErrorText();
        case status::kBadRecordLength: return "the record has the wrong length";
        default: return "record manager status " + std::to_string(s);
    }
}

namespace {

std::int16_t Raw(std::uint16_t operation, PositionBlock& block, std::string& data, const std::string& keyValue,
                 int keyNumber, std::string* keyOut) {
    KeyBuffer key{};
    std::memcpy(key.data(), keyValue.data(), std::min<std::size_t>(keyValue.size(), 255));
    std::string buffer = data;
    if (buffer.size() < kMaxRecordLength) buffer.resize(kMaxRecordLength, ' ');
    std::uint32_t length = data.empty() ? kMaxRecordLength : static_cast<std::uint32_t>(data.size());
    std::int16_t st = RecordCall(operation, block, reinterpret_cast<std::uint8_t*>(buffer.data()), length, key,
                                 static_cast<std::uint8_t>(std::min<std::size_t>(keyValue.size(), 255)),
                                 static_cast<std::int8_t>(keyNumber));
    if (st == 0 || st == status::kDataBufferTooShort) data = buffer.substr(0, length);
    if (keyOut) *keyOut = std::string(reinterpret_cast<const char*>(key.data()), 255);
    return st;
}

}  // namespace

bool CreateDataFile(const DataFileNames& names, std::string& error) {
    return CreateDataFile(names, false, error) == 0;
}

std::int16_t CreateDataFile(const DataFileNames& names, bool replace, std::string& error) {
    auto xdf = platform::ReadWholeFile(names.definitionPath);
    std::string spec, empty;
    if (!xdf || !data::ReadDefinitionFile(*xdf, spec, empty)) {
        error = "no definition " + names.definitionPath;
        return status::kBadSpecification;
    }
    // The data folder of a new root is made with its first file.
    const std::string folder = names.dataPath.substr(0, names.dataPath.rfind('/'));
    ::mkdir(folder.c_str(), 0777);
    PositionBlock block{};
    std::int16_t st = Raw(op::kCreate, block, spec, names.dataPath, replace ? 0 : -1, nullptr);
    if (st != 0) error = names.dataPath + ": " + StatusText(st);
    return st;
}

bool DataFileExists(const DataFileNames& names) {
    ToolFile file;
    std::string error;
    return file.Open(names, false, error) || error.find(StatusText(status::kFileNotFound)) == std::string::npos;
}

std::optional<data::Definition> LoadFields(const DataFileNames& names, std::string& error) {
    auto text = platform::ReadWholeFile(names.fieldsPath);
    if (!text) {
        error = "no field definitions " + names.fieldsPath + " (use --raw)";
        return std::nullopt;
    }
    data::Definition d;
    if (!data::ParseDefinition(*text, d, error)) {
        error = names.fieldsPath + ": " + error;
        return std::nullopt;
    }
    return d;
}

ToolFile::~ToolFile() {
    if (open_) {
        std::string none;
        Raw(op::kClose, block_, none, {}, 0, nullptr);
    }
}

bool ToolFile::Open(const DataFileNames& names, bool create, std::string& error) {
    std::string owner = std::string("0000") + '\0';
    std::int16_t st = Raw(op::kOpen, block_, owner, names.dataPath, 0, nullptr);
    if (st == status::kFileNotFound && create) {
        // Another program may make it at the same moment: then its file is opened.
        if (const std::int16_t made = CreateDataFile(names, false, error); made != 0 && made != status::kFileExists)
            return false;
        st = Raw(op::kOpen, block_, owner, names.dataPath, 0, nullptr);
    }
    if (st != 0) {
        error = names.dataPath + ": " + StatusText(st);
        return false;
    }
    open_ = true;
    error.clear();
    std::string stat(kMaxRecordLength, '\0');
    Raw(op::kStat, block_, stat, std::string(255, ' '), 0, nullptr);
    std::string why;
    FileSpec::Parse(stat, spec_, why);
    recordLength_ = spec_.recordLength;
    if (auto xdf = platform::ReadWholeFile(names.definitionPath)) {
        std::string spec;
        data::ReadDefinitionFile(*xdf, spec, emptyRecord_);
    }
    std::string noFields;
    if (emptyRecord_.empty())
        if (auto fields = LoadFields(names, noFields)) emptyRecord_ = data::EmptyRecord(*fields);
    return true;
}

bool ToolFile::Complete(std::string& record) {
    storedLength_ = record.size();
    if (record.size() >= recordLength_) return false;
    const std::size_t from = record.size();
    record.resize(recordLength_, ' ');
    for (std::size_t i = from; i < recordLength_ && i < emptyRecord_.size(); ++i) record[i] = emptyRecord_[i];
    return true;
}

std::int16_t ToolFile::Call(std::uint16_t operation, std::string& data, const std::string& keyValue, int keyNumber) {
    return Raw(operation, block_, data, keyValue, keyNumber, &lastKey);
}

}  // namespace kuv::tools
