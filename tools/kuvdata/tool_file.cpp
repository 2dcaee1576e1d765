/*
 * Opens and drives a suite root's data files through the record manager for the kuvdata tool.
 * NamesFor maps a name to the .dat, .xdf and .def paths, and ToolFile::Open opens the file
 * (creating it through CreateDataFile when asked), then reads its spec and an empty record. Every
 * later operation goes through ToolFile::Call into Raw, which pads the data buffer and fills the
 * key buffer. FileTransaction brackets a command's changes between Begin and Commit or
 * CommitStatus, rolling back on Refuse or destruction. The other helpers turn statuses and keys
 * into text, list positions, read the root's Orvo.ini settings and find its definitions.
 */
#include "tool_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/cp850.h"
#include "platform/files.h"
#include "recman/codes.h"
#include "session/ini.h"

namespace kuv::tools {

using namespace recman;

int Fail(const std::string& message) {
    std::cerr << "kuvdata: " << platform::ShownSafely(message, true) << "\n";
    return 1;
}

std::string Counted(long long n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int FileTransaction::Begin() {
    std::string none;
    const std::int16_t st = file_.Call(op::kBeginTransaction, none);
    // On failure open_ stays false, so the destructor's RollBack sends nothing.
    if (st != 0) return Fail(names_.dataPath + ": " + StatusText(st) + "; " + nothing_);
    open_ = true;
    return 0;
}

int FileTransaction::Refuse(const std::string& why) {
    // The changes are undone before the message is printed; the result is Fail's 1.
    RollBack();
    return Fail(why + "; " + nothing_);
}

int FileTransaction::Commit(const std::string& done) {
    std::string none;
    const std::int16_t st = file_.Call(op::kCommit, none);
    // open_ is cleared whatever the status, so the destructor sends no rollback after a commit
    // attempt.
    open_ = false;
    if (st != 0) return Fail(names_.dataPath + ": " + StatusText(st) + "; " + nothing_);
    std::cout << "kuvdata: " << done << "\n";
    return 0;
}

std::int16_t FileTransaction::CommitStatus() {
    std::string none;
    const std::int16_t st = file_.Call(op::kCommit, none);
    // A commit refused may leave the transaction open: it is rolled back.
    if (st != 0) RollBack();
    open_ = false;
    return st;
}

void FileTransaction::RollBack() {
    std::string none;
    // The open_ guard limits Refuse, CommitStatus and the destructor to one rollback call per
    // Begin between them.
    if (open_) file_.Call(op::kRollBack, none);
    open_ = false;
}

std::int16_t ReadLocked(ToolFile& file, std::uint16_t operation, std::string& record, const std::string& key,
                        const std::string& what, double wait) {
    // The deadline is fixed once; with a wait of 0 a locked status is returned after a single try.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    bool told = false;
    for (;;) {
        record.clear();
        // record is cleared on each try, so Raw asks for the maximum record length every time.
        const std::int16_t st = file.Call(operation + op::kLockBias, record, key, 0);
        // Any status other than the two lock statuses, success included, ends the loop at once.
        if (st != status::kRecordLocked && st != status::kFileLocked) return st;
        if (std::chrono::steady_clock::now() >= until) return st;
        // told keeps the waiting message to one line, however many 100 ms retries follow.
        if (!told) std::cerr << "kuvdata: " << platform::ShownSafely(what, true) << " is locked by another program or workstation; waiting\n";
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<const data::Field*> KeyFields(const data::Definition& definition) {
    std::vector<const data::Field*> fields;
    if (definition.spec.keys.empty()) return fields;
    for (const Segment& segment : definition.spec.keys[0].segments) {
        // Segment positions count from 1 and field offsets from 0: a segment at position 5 of
        // length 4 covers offsets 4 to 7.
        std::size_t at = segment.position - 1u;
        const std::size_t end = at + segment.length;
        while (at < end) {
            const data::Field* next = nullptr;
            // Among the fields starting at the cursor and ending inside the segment, the last in
            // definition order wins. For offsets 4 to 7, fields of length 2 at 4 and at 6 give two
            // entries. A gap or a field crossing the end gives an empty list.
            for (const data::Field& f : definition.fields)
                if (f.offset == at && f.offset + f.length <= end) next = &f;
            if (!next) return {};
            fields.push_back(next);
            at += next->length;
        }
    }
    return fields;
}

std::string KeyText(const FileSpec& spec, const data::Definition* definition, const std::string& record) {
    const std::vector<const data::Field*> fields = definition ? KeyFields(*definition) : std::vector<const data::Field*>{};
    // Without definitions, or when fields do not cover key 0 exactly, the key bytes are shown in
    // hexadecimal.
    if (fields.empty()) return data::ToHex(spec.KeyValue(0, record));
    std::string text;
    // Each field's text is converted from code page 850 to UTF-8, and the texts are joined by
    // commas.
    for (const data::Field* f : fields) text += (text.empty() ? "" : ",") + platform::Cp850ToUtf8(data::FieldText(*f, record));
    return text;
}

std::vector<std::string> DataFileNamesOf(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    // root is joined without a separator, so it must end with one; with the error_code form, a
    // missing ddf folder gives an empty list, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(root + "ddf", ec))
        if (entry.path().extension() == ".xdf") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::int16_t StoredOrder(ToolFile& file, std::vector<std::uint32_t>& positions) {
    std::string record;
    std::int16_t st;
    // record = {} resets the buffer before each read. Each record's position is the first four
    // bytes of kGetPosition's answer, copied in host byte order.
    for (st = file.Call(op::kGetFirst, record = {}); st == 0; st = file.Call(op::kGetNext, record = {})) {
        std::string place;
        if ((st = file.Call(op::kGetPosition, place)) != 0) return st;
        std::uint32_t position;
        std::memcpy(&position, place.data(), 4);
        positions.push_back(position);
    }
    // The positions are sorted ascending, whatever key order the walk followed.
    std::sort(positions.begin(), positions.end());
    // Running out of records is the normal end and gives 0; any other status is returned, with the
    // positions found so far left in the vector.
    return st == status::kEndOfFile ? 0 : st;
}

std::int16_t ReadAt(ToolFile& file, std::uint32_t position, std::string& record) {
    // A direct read takes the position in the first four bytes of a full-length buffer.
    record.assign(kMaxRecordLength, ' ');
    std::memcpy(record.data(), &position, 4);
    return file.Call(op::kGetDirect, record);
}

CellForm RootCellForm(const std::string& root, Encoding encoding) {
    const std::string decimal = session::ReadIniValue(root + "Orvo.ini", "Usuari", "DecCaracter");
    CellForm form;
    form.encoding = encoding;
    // An empty value or one starting with a blank keeps the point; otherwise only its first
    // character counts, so "," gives a comma.
    if (!decimal.empty() && decimal[0] != ' ') form.decimal = decimal[0];
    return form;
}

std::string RootLanguage(const std::string& root) {
    const std::string language = session::ReadIniValue(root + "Orvo.ini", "Usuari", "Idioma");
    // Only the first three letters are compared; anything else, empty included, gives CAT.
    for (const char* known : {"SPA", "GLG", "OCI"})
        if (language.compare(0, 3, known) == 0) return known;
    return "CAT";
}

DataFileNames NamesFor(const std::string& root, const std::string& name) {
    DataFileNames n;
    // Both slashes are cut, so "DADES\PropietH" gives "PropietH"; from the first dot on, the short
    // name is dropped, so "PropietH.dat" also gives "PropietH".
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
        // The storage case adds the record manager's last error text.
        case status::kIoError: return "storage error: " + recman::LastErrorText();
        case status::kBadRecordLength: return "the record has the wrong length";
        default: return "record manager status " + std::to_string(s);
    }
}

namespace {

std::int16_t Raw(std::uint16_t operation, PositionBlock& block, std::string& data, const std::string& keyValue,
                 int keyNumber, std::string* keyOut) {
    KeyBuffer key{};
    // The key buffer starts zeroed and takes at most 255 bytes of the key value; the length passed
    // is capped the same way.
    std::memcpy(key.data(), keyValue.data(), std::min<std::size_t>(keyValue.size(), 255));
    std::string buffer = data;
    // The buffer is padded with blanks to the maximum record length. An empty `data` asks for that
    // whole length; otherwise the caller's size is the length passed.
    if (buffer.size() < kMaxRecordLength) buffer.resize(kMaxRecordLength, ' ');
    std::uint32_t length = data.empty() ? kMaxRecordLength : static_cast<std::uint32_t>(data.size());
    std::int16_t st = RecordCall(operation, block, reinterpret_cast<std::uint8_t*>(buffer.data()), length, key,
                                 static_cast<std::uint8_t>(std::min<std::size_t>(keyValue.size(), 255)),
                                 static_cast<std::int8_t>(keyNumber));
    // Only on success or a too-short buffer does `data` become the first `length` bytes after the
    // call; otherwise it keeps what the caller passed.
    if (st == 0 || st == status::kDataBufferTooShort) data = buffer.substr(0, length);
    // All 255 bytes of the key buffer are handed back, whatever the key's own length.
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
    // Only the spec bytes are kept for creation; the empty record read with them is discarded.
    if (!xdf || !data::ReadDefinitionFile(*xdf, spec, empty)) {
        error = "no definition " + names.definitionPath;
        return status::kBadSpecification;
    }
    // The data folder of a new root is made with its first file.
    const std::string folder = names.dataPath.substr(0, names.dataPath.rfind('/'));
    ::mkdir(folder.c_str(), 0777);
    PositionBlock block{};
    // replace reaches the manager as key number 0, otherwise as -1.
    std::int16_t st = Raw(op::kCreate, block, spec, names.dataPath, replace ? 0 : -1, nullptr);
    if (st != 0) error = names.dataPath + ": " + StatusText(st);
    return st;
}

bool DataFileExists(const DataFileNames& names) {
    ToolFile file;
    std::string error;
    // Any open failure other than "does not exist", a lock for instance, counts as existing; the
    // words are searched for inside the message Open prefixes with the path.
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
    // The file is closed only when Open succeeded.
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
    // The stat answer is parsed into spec_, which gives the record length Complete pads to.
    Raw(op::kStat, block_, stat, std::string(255, ' '), 0, nullptr);
    std::string why;
    FileSpec::Parse(stat, spec_, why);
    recordLength_ = spec_.recordLength;
    // The empty record comes from the .xdf first; the .def fields are used only when that gives
    // none, and their error is discarded.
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
    // Records already at least the layout's length are left alone. With a layout of 100 bytes and
    // 60 stored, bytes 60 to 99 come from the empty record, and any it lacks stay blank.
    if (record.size() >= recordLength_) return false;
    const std::size_t from = record.size();
    record.resize(recordLength_, ' ');
    for (std::size_t i = from; i < recordLength_ && i < emptyRecord_.size(); ++i) record[i] = emptyRecord_[i];
    return true;
}

std::int16_t ToolFile::Call(std::uint16_t operation, std::string& data, const std::string& keyValue, int keyNumber) {
    // Each call leaves the returned key buffer in lastKey.
    return Raw(operation, block_, data, keyValue, keyNumber, &lastKey);
}

}  // namespace kuv::tools
