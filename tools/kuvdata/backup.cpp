// A backup of a root's data files taken while workstations work, and its
// restoring. The backup is text, the same whichever engine keeps the files:
//
//   KUV BACKUP 1
//   file NAME RECORD-LENGTH COUNT       then COUNT records in hexadecimal, a
//   ...                                 line each, in the order they were stored
//   checksum HEX                        FNV-1a (64 bits) of every byte above
//
// One changed byte always changes the checksum, so a damaged file is never
// restored.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "commands.h"
#include "platform/files.h"
#include "recman/codes.h"
#include "tool_file.h"

namespace kuv::tools {

using namespace recman;

namespace {

constexpr std::string_view kHeading = "KUV BACKUP 1\n";

struct Checksum {
    std::uint64_t value = 14695981039346656037ULL;
    void Add(std::string_view bytes) {
        for (unsigned char b : bytes) value = (value ^ b) * 1099511628211ULL;
    }
    std::string Text() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }
};

// Writes through a buffer into the backup being made, summing every byte.
class BackupWriter {
public:
    explicit BackupWriter(int fd) : fd_(fd) {}
    void Add(std::string_view text) {
        sum_.Add(text);
        buffer_ += text;
        if (buffer_.size() > (1u << 20)) Flush();
    }
    bool Finish() {
        buffer_ += "checksum " + sum_.Text() + "\n";
        Flush();
        return ok_ && ::fsync(fd_) == 0;
    }

private:
    void Flush() {
        ok_ = ok_ && platform::WriteAll(fd_, buffer_);
        buffer_.clear();
    }
    int fd_;
    Checksum sum_;
    std::string buffer_;
    bool ok_ = true;
};

struct OpenDataFile {
    DataFileNames names;
    ToolFile file;
};

// Opens every data file of the root (creating those missing when asked).
bool OpenAll(const std::string& root, const std::vector<std::string>& which, bool create,
             std::vector<std::unique_ptr<OpenDataFile>>& files, std::string& error) {
    for (const std::string& name : which) {
        auto f = std::make_unique<OpenDataFile>();
        f->names = NamesFor(root, name);
        if (!f->file.Open(f->names, create, error)) return false;
        files.push_back(std::move(f));
    }
    return true;
}

// Where a restore keeps, beside the root's files, what they held before it.
constexpr const char* kFormerDataName = "kuvdata-before-restore.bak";

struct BackupFile {
    std::string name;
    std::size_t length = 0;
    std::vector<std::string> records;
};

// Reads a whole backup; false with what is wrong with it.
bool ReadBackup(const std::string& text, std::vector<BackupFile>& files, std::string& error) {
    const std::size_t last = text.rfind("checksum ");
    if (text.compare(0, kHeading.size(), kHeading) != 0 || last == std::string::npos || text.back() != '\n') {
        error = "not a whole backup of the data tool";
        return false;
    }
    Checksum sum;
    sum.Add(std::string_view(text).substr(0, last));
    if (text.substr(last) != "checksum " + sum.Text() + "\n") {
        error = "damaged: its checksum does not match what it holds";
        return false;
    }
    std::istringstream in(text.substr(kHeading.size(), last - kHeading.size()));
    std::string line;
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string word;
        BackupFile file;
        std::size_t count = 0;
        if (!(words >> word >> file.name >> file.length >> count) || word != "file") {
            error = "line " + std::to_string(number) + ": a file's heading expected";
            return false;
        }
        for (std::size_t i = 0; i < count; ++i, ++number) {
            std::string record;
            if (!std::getline(in, line) || !RawRecord(line, file.length, record)) {
                error = "line " + std::to_string(number + 1) + ": not a record of " + std::to_string(file.length) + " bytes";
                return false;
            }
            file.records.push_back(std::move(record));
        }
        files.push_back(std::move(file));
    }
    return true;
}

// Reads every file whole, in the order its records were stored, into a
// backup written at `to` (aside, then renamed); keeps the records read in
// `kept` when given. 0, or the exit status of the refusal, which ends with
// `nothing`.
int WriteBackupOf(std::vector<std::unique_ptr<OpenDataFile>>& files, const std::string& to, const std::string& nothing,
                  long long& total, std::vector<BackupFile>* kept) {
    platform::AsideFile out(to);
    if (out.Create() < 0) return Fail("cannot write " + to + ": " + std::strerror(errno) + "; " + nothing);
    BackupWriter writer(out.fd());
    writer.Add(kHeading);
    total = 0;
    for (auto& f : files) {
        std::vector<std::uint32_t> positions;
        if (const std::int16_t st = StoredOrder(f->file, positions); st != 0)
            return Fail(f->names.dataPath + ": " + StatusText(st) + "; " + nothing);
        writer.Add("file " + f->names.shortName + " " + std::to_string(f->file.RecordLength()) + " " +
                   std::to_string(positions.size()) + "\n");
        BackupFile* keep = nullptr;
        if (kept) {
            kept->push_back({f->names.shortName, f->file.RecordLength(), {}});
            keep = &kept->back();
        }
        for (std::uint32_t position : positions) {
            std::string record;
            if (const std::int16_t st = ReadAt(f->file, position, record); st != 0)
                return Fail(f->names.dataPath + ": " + StatusText(st) + "; " + nothing);
            f->file.Complete(record);
            writer.Add(data::ToHex(record) + "\n");
            if (keep) keep->records.push_back(std::move(record));
        }
        total += static_cast<long long>(positions.size());
    }
    if (!writer.Finish() || !out.Commit()) return Fail("cannot write " + to + ": " + std::strerror(errno) + "; " + nothing);
    return 0;
}

// Empties the file and fills it with `records`, inside the transaction the
// caller has begun.
std::int16_t ReplaceRecords(ToolFile& file, std::vector<std::string>& records) {
    std::string record;
    std::int16_t st;
    while ((st = file.Call(op::kGetFirst, record = {})) == 0)
        if ((st = file.Call(op::kDelete, record)) != 0) return st;
    if (st != status::kEndOfFile) return st;
    for (std::string& r : records)
        if ((st = file.Call(op::kInsert, r)) != 0) return st;
    return 0;
}

// Puts back what a file held before a restore that failed after the file's
// commit; true when it is back.
bool PutBack(ToolFile& file, std::vector<std::string>& records) {
    std::string none;
    if (file.Call(op::kBeginTransaction, none) != 0) return false;
    if (ReplaceRecords(file, records) != 0) {
        file.Call(op::kRollBack, none);
        return false;
    }
    return file.Call(op::kCommit, none) == 0;
}

}  // namespace

int BackupCommand(const std::string& root, const std::string& to) {
    const std::vector<std::string> names = DataFileNamesOf(root);
    if (names.empty()) return Fail("no definitions in " + root + "ddf");
    std::vector<std::unique_ptr<OpenDataFile>> files;
    std::string error;
    if (!OpenAll(root, names, false, files, error)) return Fail(error + "; no backup was made");
    // Every file as of one moment, as a report reads them: the snapshots
    // begin one after the other before any record is read.
    std::string none;
    for (auto& f : files)
        if (const std::int16_t st = f->file.Call(op::kBeginSnapshot, none); st != 0)
            return Fail(f->names.dataPath + ": " + StatusText(st) + "; no backup was made");
    long long total = 0;
    if (int failed = WriteBackupOf(files, to, "no backup was made", total, nullptr)) return failed;
    for (auto& f : files) f->file.Call(op::kEndSnapshot, none);
    std::cout << "kuvdata: " << Counted(total, "record", "records") << " of " << Counted(static_cast<long long>(files.size()), "file", "files")
              << " backed up into " << to << "\n";
    return 0;
}

int RestoreCommand(const std::string& root, const std::string& from) {
    const std::optional<std::string> text = platform::ReadWholeFile(from);
    if (!text) return Fail("cannot read " + from + ": " + std::strerror(errno));
    std::vector<BackupFile> backup;
    std::string error;
    if (!ReadBackup(*text, backup, error)) return Fail(from + " is " + error + "; nothing was restored");
    std::vector<std::string> names;
    for (const BackupFile& b : backup) names.push_back(b.name);

    std::vector<std::unique_ptr<OpenDataFile>> files;
    if (!OpenAll(root, names, true, files, error)) return Fail(error + "; nothing was restored");
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i]->file.RecordLength() != backup[i].length)
            return Fail(files[i]->names.dataPath + " has records of " + std::to_string(files[i]->file.RecordLength()) +
                        " bytes, the backup " + std::to_string(backup[i].length) + "; nothing was restored");
    // Every file locked whole (a write under way is let finish), so that no
    // program opens one meanwhile; then nobody else may have one open.
    std::string none;
    for (auto& f : files) {
        std::int16_t st = f->file.Call(op::kLockFile, none);
        for (int tries = 0; st == status::kFileLocked && tries < 100; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            st = f->file.Call(op::kLockFile, none);
        }
        if (st != 0) return Fail(f->names.dataPath + ": " + StatusText(st) + "; nothing was restored");
    }
    for (auto& f : files)
        if (OpenElsewhere(f->file.Block()))
            return Fail(f->names.dataPath + " is open in another program; close every program that uses the root, "
                        "then restore again; nothing was restored");

    // What the files hold now is kept, in memory and as a backup beside the
    // root: each file commits on its own, so a commit that fails after
    // others have succeeded puts theirs back from it, and a restore stopped
    // outright between two commits can be undone with the file.
    const std::string formerPath = root + kFormerDataName;
    std::vector<BackupFile> former;
    long long formerCount = 0;
    if (int failed = WriteBackupOf(files, formerPath, "nothing was restored", formerCount, &former)) return failed;

    // Each file emptied and filled in a transaction of its own; the commits
    // come only when every file is ready.
    std::vector<std::unique_ptr<FileTransaction>> transactions;
    for (std::size_t i = 0; i < files.size(); ++i) {
        transactions.push_back(std::make_unique<FileTransaction>(files[i]->file, files[i]->names, "nothing was restored"));
        if (int failed = transactions.back()->Begin()) return failed;
        if (const std::int16_t st = ReplaceRecords(files[i]->file, backup[i].records); st != 0)
            return transactions.back()->Refuse(files[i]->names.dataPath + ": " + StatusText(st));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::int16_t st = transactions[i]->CommitStatus();
        if (st == 0) continue;
        bool allBack = true;
        for (std::size_t j = 0; j < i; ++j) allBack = PutBack(files[j]->file, former[j].records) && allBack;
        if (allBack) return Fail(files[i]->names.dataPath + ": " + StatusText(st) + "; nothing was restored");
        return Fail(files[i]->names.dataPath + ": " + StatusText(st) +
                    "; the files restored before it could not all be put back as they were: " + formerPath +
                    " holds what they held (kuvdata restore --from " + formerPath + ")");
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        std::cout << "kuvdata: " << files[i]->names.shortName << ": " << Counted(static_cast<long long>(backup[i].records.size()), "record", "records")
                  << " restored\n";
    std::cout << "kuvdata: what the files held before is kept in " << formerPath << "\n";
    return 0;
}

}  // namespace kuv::tools
