#include "recman/record_manager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <random>
#include <algorithm>
#include <cerrno>

#include "recman/codes.h"
#include "support/recman_fixture.h"
#include "support/stored_data.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::recman;
using test::RecordFile;

namespace {

// A file of 16-byte records: a 2-byte binary number at 0 (key 0, unique) and a
// name of 10 letters at 2, compared without regard to case (key 1, duplicates).
class RecordManagerTest : public ::testing::Test {
protected:
    RecordManagerTest() {
        path = dir.SystemDir() + "people.dat";
        Key number{{{1, 2, flag::kBinary}}, false};
        Key name{{{3, 10, flag::kAlternate}}, true};
        spec = test::Spec(16, {number, name}, true);
        EXPECT_EQ(file.Call(op::kCreate, path, -1, 1536, spec), 0);
        EXPECT_EQ(file.Call(op::kOpen, path), 0);
    }
    ~RecordManagerTest() override {
        RecordFile reset;
        reset.Call(op::kReset);
    }
    static std::string Record(int number, const std::string& name) {
        std::string r(16, ' ');
        r[0] = static_cast<char>(number & 0xFF);
        r[1] = static_cast<char>(number >> 8);
        r.replace(2, name.size(), name);
        return r;
    }
    void Insert(int number, const std::string& name) { ASSERT_EQ(file.Call(op::kInsert, {}, 0, 16, Record(number, name)), 0); }
    static std::string NumberKey(int number) { return std::string{static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)}; }
    int Number() const { return static_cast<unsigned char>(file.record[0]) | static_cast<unsigned char>(file.record[1]) << 8; }
    std::string Name() const { return file.record.substr(2, 10); }
    static std::string Name(const RecordFile& f) { return f.record.substr(2, 10); }
    static int Number(const RecordFile& f) {
        return static_cast<unsigned char>(f.record[0]) | static_cast<unsigned char>(f.record[1]) << 8;
    }

    // The name of number n in the races with a writer below.
    static std::string RacedName(int n) {
        std::string name = (n % 2 ? "ODD" : "EVEN") + std::to_string(n);
        return name + std::string(10 - name.size(), ' ');
    }
    // Fills the file with the even numbers 2 to 400, then starts a process
    // that inserts the odd ones, 600 times round, and deletes each again
    // eight numbers later: the even records are never touched.
    pid_t StartInsertingAndDeletingOdds() {
        for (int n = 2; n <= 400; n += 2) Insert(n, RacedName(n));
        const pid_t writer = fork();
        if (writer == 0) {
            RecordFile w;
            if (w.Call(op::kOpen, path) != 0) _exit(1);
            for (int round = 0; round < 600; ++round) {
                const int n = 1 + 2 * (round % 200);
                if (w.Call(op::kInsert, {}, 0, 16, Record(n, RacedName(n))) != 0) _exit(2);
                const int gone = n >= 9 ? n - 8 : n + 392;
                if (w.Call(op::kGetEqual, NumberKey(gone)) == 0 && w.Call(op::kDelete) != 0) _exit(3);
            }
            _exit(0);
        }
        return writer;
    }

    test::TempDir dir;
    std::string path, spec;
    RecordFile file;
};

}  // namespace

TEST_F(RecordManagerTest, StatGivesBackTheCreationSpecification) {
    ASSERT_EQ(file.Call(op::kStat, std::string(255, ' ')), 0);
    EXPECT_EQ(file.record, spec);
    EXPECT_EQ(file.Call(op::kStat, std::string(255, ' '), 0, 20), status::kDataBufferTooShort);
}

TEST_F(RecordManagerTest, BinaryKeyOrdersNumbersAndNameKeyIgnoresCase) {
    Insert(300, "marta");
    Insert(2, "Joan");
    Insert(256, "anna");
    Insert(1, "MARTA");
    std::vector<int> byNumber;
    for (int st = file.Call(op::kGetFirst); st == 0; st = file.Call(op::kGetNext)) byNumber.push_back(Number());
    EXPECT_EQ(byNumber, (std::vector<int>{1, 2, 256, 300}));
    std::vector<int> byName;
    for (int st = file.Call(op::kGetFirst, {}, 1); st == 0; st = file.Call(op::kGetNext, {}, 1)) byName.push_back(Number());
    EXPECT_EQ(byName, (std::vector<int>{256, 2, 300, 1}));  // duplicates in insertion order
    // And backwards.
    std::vector<int> back;
    for (int st = file.Call(op::kGetLast, {}, 1); st == 0; st = file.Call(op::kGetPrevious, {}, 1)) back.push_back(Number());
    EXPECT_EQ(back, (std::vector<int>{1, 300, 2, 256}));
    // A walk that begins inside a run of duplicates goes on with the rest of it.
    ASSERT_EQ(file.Call(op::kGetEqual, "marta     ", 1), 0);
    EXPECT_EQ(Number(), 300);
    ASSERT_EQ(file.Call(op::kGetNext, {}, 1), 0);
    EXPECT_EQ(Number(), 1);
    EXPECT_EQ(file.Call(op::kGetNext, {}, 1), status::kEndOfFile);
}

TEST_F(RecordManagerTest, GetsByKeyValue) {
    for (int n : {10, 20, 30}) Insert(n, "N" + std::to_string(n));
    struct {
        std::uint16_t operation;
        int key;
        int expected;  // record number, or -status
    } cases[] = {
        {op::kGetEqual, 20, 20},          {op::kGetEqual, 25, -status::kKeyNotFound},
        {op::kGetGreaterOrEqual, 20, 20}, {op::kGetGreaterOrEqual, 21, 30},
        {op::kGetGreaterOrEqual, 31, -status::kEndOfFile}, {op::kGetLessOrEqual, 25, 20},
        {op::kGetLessOrEqual, 5, -status::kEndOfFile},     {op::kGetGreater, 20, 30},
        {op::kGetLess, 20, 10},
    };
    for (const auto& c : cases) {
        int st = file.Call(c.operation, NumberKey(c.key));
        EXPECT_EQ(st == 0 ? Number() : -st, c.expected) << c.operation << " " << c.key;
        if (st == 0) {
            EXPECT_EQ(file.Key(2), NumberKey(c.expected));
        }
    }
    // The key value comes back in the key buffer; a duplicate key is refused.
    EXPECT_EQ(file.Call(op::kInsert, {}, 0, 16, Record(20, "OTHER")), status::kDuplicateKey);
}

TEST_F(RecordManagerTest, StatusesForBadCalls) {
    Insert(1, "A");
    EXPECT_EQ(file.Call(op::kGetEqual, NumberKey(1), 5), status::kBadKeyNumber);
    EXPECT_EQ(file.Call(op::kGetEqual, "x", 0), status::kKeyBufferTooShort);
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(1), 0, 8), status::kDataBufferTooShort);
    EXPECT_EQ(file.delivered, 8u);
    EXPECT_EQ(file.record, Record(1, "A").substr(0, 8));
    EXPECT_EQ(file.Call(op::kInsert, {}, 0, 15, std::string(15, 'x')), status::kBadRecordLength);
    EXPECT_EQ(file.Call(999), status::kBadOperation);

    RecordFile closed;
    EXPECT_EQ(closed.Call(op::kGetFirst), status::kNotOpen);
    RecordFile damaged = file;
    damaged.block[5] ^= 0x55;
    EXPECT_EQ(damaged.Call(op::kGetFirst), status::kNotOpen);
    RecordFile fresh;
    ASSERT_EQ(fresh.Call(op::kOpen, path), 0);
    EXPECT_EQ(fresh.Call(op::kGetNext), status::kNoCurrentRecord);
    EXPECT_EQ(file.Call(op::kClose), 0);
    EXPECT_EQ(file.Call(op::kGetFirst), status::kNotOpen);
}

TEST_F(RecordManagerTest, OpeningAndCreatingRefuseWhatIsNotRight) {
    RecordFile other;
    EXPECT_EQ(other.Call(op::kOpen, dir.SystemDir() + "missing.dat"), status::kFileNotFound);
    if (test::ServerForTests().empty()) {  // files beside the program
        dir.Write("text.dat", "this is not a data file at all, just some text");
        EXPECT_EQ(other.Call(op::kOpen, dir.SystemDir() + "text.dat"), status::kNotADataFile);
        EXPECT_EQ(other.Call(op::kOpen, dir.SystemDir()), status::kNotADataFile);
    }
    EXPECT_EQ(other.Call(op::kCreate, path, -1, 1536, spec), status::kFileExists);

    const Key good{{{1, 4, 0}}, false};
    struct {
        const char* what;
        std::string spec;
    } bad[] = {
        {"record length 0", test::Spec(0, {good})},
        {"record length 1537", test::Spec(1537, {good})},
        {"segment outside", test::Spec(3, {good})},
        {"no keys", test::Spec(16, {})},
        {"alternate without table", test::Spec(16, {Key{{{1, 4, flag::kAlternate}}, false}})},
        {"truncated", test::Spec(16, {good}).substr(0, 20)},
    };
    for (const auto& b : bad)
        EXPECT_EQ(other.Call(op::kCreate, dir.SystemDir() + "bad.dat", -1, 1536, b.spec), status::kBadSpecification) << b.what;
    EXPECT_FALSE(test::StoredFileExists(dir, "bad.dat"));
    if (test::ServerForTests().empty()) {
        EXPECT_EQ(other.Call(op::kCreate, dir.SystemDir() + "nodir\\x.dat", -1, 1536, spec), status::kIoError);
    }
}

TEST_F(RecordManagerTest, PositionsAreStableAndReadDirectly) {
    Insert(1, "A");
    Insert(2, "B");
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(2)), 0);
    ASSERT_EQ(file.Call(op::kGetPosition), 0);
    const std::string position = file.record.substr(0, 4);
    ASSERT_EQ(file.Call(op::kGetFirst), 0);
    ASSERT_EQ(file.Call(op::kGetDirect, {}, 1, 1536, position), 0);
    EXPECT_EQ(Number(), 2);
    EXPECT_EQ(file.Key(10), std::string("B") + std::string(9, ' '));
    // Direct read made record 2 current along key 1.
    EXPECT_EQ(file.Call(op::kGetPrevious, {}, 1), 0);
    EXPECT_EQ(Number(), 1);
    ASSERT_EQ(file.Call(op::kGetDirect, {}, 0, 1536, position), 0);
    ASSERT_EQ(file.Call(op::kDelete), 0);
    EXPECT_EQ(file.Call(op::kGetDirect, {}, 0, 1536, position), status::kNoRecordAtPosition);
}

TEST_F(RecordManagerTest, GetNextSeesWhatAnotherProcessInsertedAndDeleted) {
    for (int n : {10, 20, 30, 40}) Insert(n, "X");
    ASSERT_EQ(file.Call(op::kGetFirst), 0);
    ASSERT_EQ(file.Call(op::kGetNext), 0);  // at 20, with later records read ahead
    pid_t child = fork();
    if (child == 0) {
        RecordFile other;
        int ok = other.Call(op::kOpen, path) == 0 && other.Call(op::kInsert, {}, 0, 16, Record(25, "NEW")) == 0 &&
                 other.Call(op::kGetEqual, NumberKey(30)) == 0 && other.Call(op::kDelete) == 0;
        _exit(ok ? 0 : 1);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_EQ(WEXITSTATUS(wstatus), 0);
    ASSERT_EQ(file.Call(op::kGetNext), 0);
    EXPECT_EQ(Number(), 25);
    ASSERT_EQ(file.Call(op::kGetNext), 0);
    EXPECT_EQ(Number(), 40);
    EXPECT_EQ(file.Call(op::kGetNext), status::kEndOfFile);
}

TEST_F(RecordManagerTest, DeletingTheCurrentRecordKeepsItsPlace) {
    for (int n : {1, 2, 3}) Insert(n, "X");
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(2)), 0);
    ASSERT_EQ(file.Call(op::kDelete), 0);
    ASSERT_EQ(file.Call(op::kGetNext), 0);
    EXPECT_EQ(Number(), 3);
    ASSERT_EQ(file.Call(op::kGetPrevious), 0);
    EXPECT_EQ(Number(), 1);
}

TEST_F(RecordManagerTest, UpdateMovesTheRecordInKeyOrder) {
    Insert(1, "ZED");
    Insert(2, "ADA");
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(1)), 0);
    ASSERT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(1, "AAA")), 0);
    ASSERT_EQ(file.Call(op::kGetFirst, {}, 1), 0);
    EXPECT_EQ(Number(), 1);
    EXPECT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(2, "AAA")), status::kDuplicateKey);
}

TEST_F(RecordManagerTest, TransactionsRollBack) {
    ASSERT_EQ(file.Call(op::kBeginTransaction), 0);
    Insert(1, "A");
    ASSERT_EQ(file.Call(op::kRollBack), 0);
    EXPECT_EQ(file.Call(op::kGetFirst), status::kEndOfFile);
    EXPECT_EQ(file.Call(op::kCommit), status::kNoTransaction);
}

TEST_F(RecordManagerTest, RecordAndFileLocksBetweenHandles) {
    Insert(1, "A");
    Insert(2, "B");
    RecordFile other;
    ASSERT_EQ(other.Call(op::kOpen, path), 0);
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    EXPECT_EQ(other.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), status::kRecordLocked);
    EXPECT_EQ(other.Call(op::kGetEqual, NumberKey(1)), 0);  // plain reads do not look at record locks
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(2)), 0);    // the next read releases the lock
    EXPECT_EQ(other.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    ASSERT_EQ(other.Call(op::kUnlockRecord), 0);

    // A file lock: reads that ask for a lock, writes and opens are refused;
    // plain reads read on. Another's record lock refuses the file lock.
    ASSERT_EQ(other.Call(op::kGetEqual + op::kLockBias, NumberKey(2)), 0);
    EXPECT_EQ(file.Call(op::kLockFile), status::kFileLocked);
    ASSERT_EQ(other.Call(op::kUnlockRecord), 0);
    ASSERT_EQ(file.Call(op::kLockFile), 0);
    EXPECT_EQ(other.Call(op::kGetFirst + op::kLockBias), status::kFileLocked);
    EXPECT_EQ(other.Call(op::kGetFirst), 0);
    EXPECT_EQ(other.Call(op::kUpdate, {}, 0, 16, Record(1, "CHANGED")), status::kFileLocked);
    EXPECT_EQ(other.Call(op::kBeginTransaction), status::kFileLocked);
    RecordFile third;
    EXPECT_EQ(third.Call(op::kOpen, path), status::kFileLocked);
    // The holder itself reads, locks records and writes.
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    ASSERT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(1, "MINE")), 0);
    ASSERT_EQ(file.Call(op::kUnlockFile), 0);
    EXPECT_EQ(other.Call(op::kGetFirst + op::kLockBias), status::kRecordLocked);  // record 1 is still the holder's
    ASSERT_EQ(file.Call(op::kUnlockRecord), 0);
    EXPECT_EQ(other.Call(op::kGetFirst + op::kLockBias), 0);
    EXPECT_EQ(Name(other), "MINE      ");
    // The transaction refused under the file lock left none open: the next
    // change is seen by others at once.
    ASSERT_EQ(other.Call(op::kUpdate, {}, 0, 16, Record(1, "OTHERS")), 0);
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(1)), 0);
    EXPECT_EQ(Name(file), "OTHERS    ");
}

TEST_F(RecordManagerTest, WritesRespectAnotherHandlesRecordLock) {
    Insert(1, "A");
    RecordFile other;
    ASSERT_EQ(other.Call(op::kOpen, path), 0);
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    ASSERT_EQ(other.Call(op::kGetEqual, NumberKey(1)), 0);
    EXPECT_EQ(other.Call(op::kUpdate, {}, 0, 16, Record(1, "B")), status::kRecordLocked);
    EXPECT_EQ(other.Call(op::kDelete), status::kRecordLocked);
    // The holder writes; once it lets go, so may the other.
    ASSERT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(1, "C")), 0);
    ASSERT_EQ(file.Call(op::kUnlockRecord), 0);
    EXPECT_EQ(other.Call(op::kUpdate, {}, 0, 16, Record(1, "D")), 0);
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(1)), 0);
    EXPECT_EQ(Name(file), "D         ");
}

TEST(SortForm, BinaryAndAlternateSegments) {
    const std::string stat = test::Spec(20, {recman::Key{{{1, 4, flag::kBinary}}, false},
                                             recman::Key{{{5, 2, 0}, {7, 3, flag::kAlternate}}, true}},
                                        true);
    EXPECT_EQ(SortFormFromStat(stat, 0, "\x01\x02\x03\x04"), "\x04\x03\x02\x01");
    EXPECT_EQ(SortFormFromStat(stat, 0, "\x01\x02"), std::string("\0\0\x02\x01", 4));  // padded first
    EXPECT_EQ(SortFormFromStat(stat, 1, "abcde"), "abCDE");  // only key 1's segments, from position 1
    EXPECT_EQ(SortFormFromStat(stat, 1, "abc"), "abC");      // translated as far as the value goes
    EXPECT_EQ(SortFormFromStat(stat, 1, "abcdefg"), "abCDEfg");
    EXPECT_EQ(SortFormFromStat(stat, 5, "abc"), "abc");
}

// Two real processes: one takes and lets go of the whole-file lock over and
// over, the other reads with locks, writes and reads plainly in a loop. No
// read that asks for a lock and no write may succeed while the other holds
// the file, and the locker sees its record unchanged while it holds it.
TEST_F(RecordManagerTest, NoLockedReadOrWriteSucceedsUnderAnotherProcessesFileLock) {
    Insert(1, "0");
    struct Shared {
        std::atomic<int> holding;
        std::atomic<std::uint64_t> generation;
        std::atomic<bool> stop;
        std::atomic<long> violations, lockPeriods, lockedReads, writes, plainReadsUnderLock;
    };
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    new (shared) Shared{};

    const pid_t locker = fork();
    if (locker == 0) {
        RecordFile f;
        if (f.Call(op::kOpen, path) != 0) _exit(1);
        while (!shared->stop) {
            if (f.Call(op::kLockFile) == 0) {
                shared->generation++;
                shared->holding = 1;
                f.Call(op::kGetEqual, NumberKey(1));
                const std::string before = f.record;
                usleep(8000);
                f.Call(op::kGetEqual, NumberKey(1));
                if (f.record != before) shared->violations++;
                shared->lockPeriods++;
                shared->holding = 0;
                shared->generation++;
                f.Call(op::kUnlockFile);
            }
            usleep(10000);
        }
        _exit(0);
    }
    const pid_t worker = fork();
    if (worker == 0) {
        RecordFile f;
        std::int16_t opened;
        while ((opened = f.Call(op::kOpen, path)) == status::kFileLocked) usleep(1000);  // opens wait out a file lock
        if (opened != 0) _exit(1);
        long counter = 0;
        while (!shared->stop) {
            // An operation that succeeded from start to end inside one of
            // the locker's periods slipped under its lock.
            auto run = [&](auto operation) {
                const std::uint64_t g1 = shared->generation;
                const int h1 = shared->holding;
                const std::int16_t st = operation();
                const int h2 = shared->holding;
                const std::uint64_t g2 = shared->generation;
                return std::pair{st, h1 == 1 && h2 == 1 && g1 == g2};
            };
            auto [read, underLock] = run([&] { return f.Call(op::kGetEqual + op::kLockBias, NumberKey(1)); });
            if (read != 0) {
                auto [plain, plainUnderLock] = run([&] { return f.Call(op::kGetEqual, NumberKey(1)); });
                if (plain == 0 && plainUnderLock) shared->plainReadsUnderLock++;
                continue;
            }
            if (underLock) shared->violations++;
            shared->lockedReads++;
            auto [wrote, writeUnderLock] =
                run([&] { return f.Call(op::kUpdate, {}, 0, 16, Record(1, std::to_string(++counter))); });
            if (wrote == 0 && writeUnderLock) shared->violations++;
            if (wrote == 0) shared->writes++;
            f.Call(op::kUnlockRecord);
        }
        _exit(0);
    }
    usleep(3000000);
    shared->stop = true;
    int lockerStatus = 0, workerStatus = 0;
    waitpid(locker, &lockerStatus, 0);
    waitpid(worker, &workerStatus, 0);
    EXPECT_EQ(WEXITSTATUS(lockerStatus), 0);
    EXPECT_EQ(WEXITSTATUS(workerStatus), 0);
    EXPECT_EQ(shared->violations.load(), 0);
    // Both went on: the locker held the file many times, the worker read and
    // wrote between, and plain reads were never stopped by the file lock.
    EXPECT_GT(shared->lockPeriods.load(), 20);
    EXPECT_GT(shared->writes.load(), 20);
    EXPECT_GT(shared->plainReadsUnderLock.load(), 0);
    munmap(shared, sizeof(Shared));
}

// Real processes: a writer holds its record's lock and updates the record
// again and again while two others try the whole-file lock as fast as they
// can. Every attempt is refused (the writer holds a record), and no update
// is ever refused: an attempt never gets in the writer's way.
TEST_F(RecordManagerTest, FileLockAttemptsNeverRefuseAWriterHoldingItsRecord) {
    Insert(1, "0");
    struct Shared {
        std::atomic<int> lockersTrying;
        std::atomic<bool> stop;
        std::atomic<long> attempts, granted, refusedWrites, writes;
    };
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    new (shared) Shared{};
    RecordFile writer;
    ASSERT_EQ(writer.Call(op::kOpen, path), 0);
    ASSERT_EQ(writer.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    std::vector<pid_t> lockers;
    for (int l = 0; l < 2; ++l) {
        const pid_t locker = fork();
        if (locker == 0) {
            RecordFile f;
            std::int16_t opened;
            while ((opened = f.Call(op::kOpen, path)) == status::kFileLocked) usleep(1000);  // opens wait out a file lock
            shared->lockersTrying++;
            if (opened != 0) _exit(1);
            while (!shared->stop) {
                shared->attempts++;
                if (f.Call(op::kLockFile) == 0) {
                    shared->granted++;
                    f.Call(op::kUnlockFile);
                }
            }
            _exit(0);
        }
        lockers.push_back(locker);
    }
    while (shared->lockersTrying < 2) usleep(1000);
    for (int n = 1; n <= 1500; ++n) {
        const std::int16_t st = writer.Call(op::kUpdate, {}, 0, 16, Record(1, std::to_string(n)));
        if (st == 0) shared->writes++;
        else shared->refusedWrites++;
    }
    shared->stop = true;
    for (pid_t locker : lockers) {
        int status = 0;
        waitpid(locker, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(shared->refusedWrites.load(), 0);
    EXPECT_EQ(shared->writes.load(), 1500);
    EXPECT_EQ(shared->granted.load(), 0);
    EXPECT_GT(shared->attempts.load(), 0);
    ASSERT_EQ(writer.Call(op::kGetEqual, NumberKey(1)), 0);
    EXPECT_EQ(Name(writer), "1500      ");
    munmap(shared, sizeof(Shared));
}

// A change made with another database tool is seen by the next read by key,
// even one that lands among rows a walk has read ahead. (A tool that changes
// a record's bytes outside the record manager drops its checksum, or the
// record reads as damaged.)
TEST_F(RecordManagerTest, AReadByKeySeesAChangeMadeWithAnotherTool) {
    for (int n = 1; n <= 5; ++n) Insert(n, "OLD");
    ASSERT_EQ(file.Call(op::kGetFirst), 0);
    ASSERT_EQ(file.Call(op::kGetNext), 0);
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "people.dat", "UPDATE records SET data = replace(data, 'OLD', 'NEW'), checksum = NULL",
                                          "UPDATE records SET data = overlay(data placing 'NEW'::bytea from 3), checksum = NULL"));
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(4)), 0);
    EXPECT_EQ(Name(), "NEW       ");
}

// Inside a transaction on the server, a walk and a search see what another
// workstation committed meanwhile (the server tells of it only afterwards).
TEST_F(RecordManagerTest, InATransactionAWalkAndASearchSeeAnotherWorkstationsCommit) {
    if (test::ServerForTests().empty()) GTEST_SKIP() << "beside the program a transaction keeps other writers out";
    for (int n = 2; n <= 40; n += 2) Insert(n, "EVEN");
    ASSERT_EQ(file.Call(op::kBeginTransaction), 0);
    ASSERT_EQ(file.Call(op::kGetFirst), 0);
    ASSERT_EQ(file.Call(op::kGetNext), 0);  // at 4, later records read ahead
    pid_t child = fork();
    if (child == 0) {
        RecordFile other;
        _exit(other.Call(op::kOpen, path) == 0 && other.Call(op::kInsert, {}, 0, 16, Record(5, "ODD")) == 0 &&
                      other.Call(op::kInsert, {}, 0, 16, Record(9, "ODD")) == 0
                  ? 0
                  : 1);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_EQ(WEXITSTATUS(wstatus), 0);
    ASSERT_EQ(file.Call(op::kGetNext), 0);
    EXPECT_EQ(Number(), 5);
    ASSERT_EQ(file.Call(op::kGetGreater, NumberKey(8)), 0);
    EXPECT_EQ(Number(), 9);
    ASSERT_EQ(file.Call(op::kCommit), 0);
}

// A transaction keeps the locks of the records it changed until it ends:
// nobody reads with a lock, or changes, what it has not committed.
TEST_F(RecordManagerTest, ATransactionHoldsTheLocksOfWhatItChanged) {
    Insert(1, "ORIGINAL");
    RecordFile other;
    ASSERT_EQ(other.Call(op::kOpen, path), 0);
    ASSERT_EQ(file.Call(op::kBeginTransaction), 0);
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    ASSERT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(1, "MINE")), 0);
    ASSERT_EQ(file.Call(op::kGetFirst), 0);  // a later read does not let the lock go
    EXPECT_EQ(other.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), status::kRecordLocked);
    ASSERT_EQ(other.Call(op::kGetEqual, NumberKey(1)), 0);
    EXPECT_EQ(other.Call(op::kUpdate, {}, 0, 16, Record(1, "THEIRS")), status::kRecordLocked);
    ASSERT_EQ(file.Call(op::kCommit), 0);
    ASSERT_EQ(other.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    EXPECT_EQ(Name(other), "MINE      ");
}

// A read that asks for a lock reads the record as it is now, even in a snapshot.
TEST_F(RecordManagerTest, ALockedReadEndsASnapshot) {
    Insert(1, "OLD");
    RecordFile other;
    ASSERT_EQ(other.Call(op::kOpen, path), 0);
    ASSERT_EQ(file.Call(op::kBeginSnapshot), 0);
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(1)), 0);
    ASSERT_EQ(other.Call(op::kGetEqual, NumberKey(1)), 0);
    ASSERT_EQ(other.Call(op::kUpdate, {}, 0, 16, Record(1, "NEW")), 0);
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(1)), 0);
    EXPECT_EQ(Name(), "OLD       ");
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    EXPECT_EQ(Name(), "NEW       ");
}

// A record deleted behind the read-ahead (by another database tool) is
// stepped over by a read that asks for a lock, never waited for.
TEST_F(RecordManagerTest, ALockedStepOverARecordDeletedBehindTheReadAhead) {
    for (int n : {1, 2, 3, 4}) Insert(n, "X");
    ASSERT_EQ(file.Call(op::kGetFirst), 0);
    ASSERT_EQ(file.Call(op::kGetNext), 0);  // at 2, with 3 and 4 read ahead
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "people.dat", "DELETE FROM records WHERE pos = 3",
                                          "DELETE FROM records WHERE pos = 3"));
    ASSERT_EQ(file.Call(op::kGetNext + op::kLockBias), 0);
    EXPECT_EQ(Number(), 4);
}

// Two files of one name and other extensions have locks of their own.
TEST_F(RecordManagerTest, FilesOfOneNameHaveTheirOwnLocks) {
    Insert(1, "A");
    const std::string old = dir.SystemDir() + "people.old";
    RecordFile other;
    ASSERT_EQ(other.Call(op::kCreate, old, -1, 1536, spec), 0);
    ASSERT_EQ(other.Call(op::kOpen, old), 0);
    ASSERT_EQ(other.Call(op::kInsert, {}, 0, 16, Record(1, "A")), 0);
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    ASSERT_EQ(other.Call(op::kGetEqual + op::kLockBias, NumberKey(1)), 0);
    ASSERT_EQ(file.Call(op::kLockFile), 0);
    RecordFile third;
    EXPECT_EQ(third.Call(op::kOpen, old), 0);
}

// Real processes: one moves records between two keys all the time, the other
// reads one key with a lock. What it gets with status 0 has that key.
TEST_F(RecordManagerTest, ALockedReadGetsTheRecordItAskedFor) {
    Insert(2, "TWO");
    Insert(4, "FOUR");
    const pid_t mover = fork();
    if (mover == 0) {
        RecordFile f;
        if (f.Call(op::kOpen, path) != 0) _exit(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            const int from = i % 2 ? 3 : 2, to = i % 2 ? 2 : 3;
            if (f.Call(op::kGetEqual, NumberKey(from)) == 0) f.Call(op::kUpdate, {}, 0, 16, Record(to, "MOVED"));
        }
        _exit(0);
    }
    RecordFile reader;
    ASSERT_EQ(reader.Call(op::kOpen, path), 0);
    int wrong = 0, read = 0, wstatus = 0;
    while (waitpid(mover, &wstatus, WNOHANG) == 0) {
        if (reader.Call(op::kGetEqual + op::kLockBias, NumberKey(2)) == 0) {
            ++read;
            if (Number(reader) != 2) ++wrong;
        }
        if (reader.Call(op::kGetFirst + op::kLockBias) == 0 && reader.Call(op::kGetNext + op::kLockBias) == 0) {
            ++read;
            if (Number(reader) != 4 && Number(reader) != 3) ++wrong;  // the second in key order
        }
    }
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(read, 100);
}

// A replace killed at any moment leaves the old file whole, with every
// commit made to it, or the new one: never something between.
TEST_F(RecordManagerTest, AKilledReplaceLeavesTheOldFileWhole) {
    std::mt19937 random(3);
    std::chrono::microseconds whole{0};
    const std::string replacement = test::Spec(20, {Key{{{1, 2, flag::kBinary}}, false}});
    for (int trial = 0; trial < 25; ++trial) {
        RecordFile reset;
        reset.Call(op::kReset);
        test::RemoveStoredFile(dir, "people.dat");
        // A writer killed with its commits still in the journal.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            RecordFile f;
            bool ok = f.Call(op::kCreate, path, -1, 1536, spec) == 0 && f.Call(op::kOpen, path) == 0;
            for (int n = 1; ok && n <= 100; ++n) ok = f.Call(op::kInsert, {}, 0, 16, Record(n, "KEPT")) == 0;
            if (write(ready[1], ok ? "1" : "0", 1) != 1) _exit(2);
            pause();
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, '1');
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        const auto start = std::chrono::steady_clock::now();
        const pid_t replacer = fork();
        if (replacer == 0) {
            RecordFile f;
            _exit(f.Call(op::kCreate, path, 0, 1536, replacement) == 0 ? 0 : 1);
        }
        // The first trial times a whole replace; the others are killed within that time.
        if (trial == 0) {
            waitpid(replacer, nullptr, 0);
            whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            continue;
        }
        usleep(static_cast<useconds_t>(random() % static_cast<unsigned>(whole.count() + 1)));
        kill(replacer, SIGKILL);
        waitpid(replacer, nullptr, 0);
        RecordFile after;
        ASSERT_EQ(after.Call(op::kOpen, path), 0) << "trial " << trial;
        ASSERT_EQ(after.Call(op::kStat, std::string(255, ' ')), 0);
        const bool replaced = after.record == replacement;
        int records = 0;
        for (int st = after.Call(op::kGetFirst); st == 0; st = after.Call(op::kGetNext)) ++records;
        EXPECT_EQ(records, replaced ? 0 : 100) << "trial " << trial;
    }
}

// A walk along a key beside another process that inserts and deletes around
// it sees every record nobody touches, each once, whole and in order.
TEST_F(RecordManagerTest, AWalkBesideInsertsAndDeletesSeesEveryRecordOnce) {
    const pid_t writer = StartInsertingAndDeletingOdds();
    int walks = 0, wstatus = 0;
    bool writing = true;
    while (writing || walks < 2) {
        writing = writing && waitpid(writer, &wstatus, WNOHANG) == 0;
        int last = -1, evens = 0;
        std::int16_t st;
        for (st = file.Call(op::kGetFirst); st == 0; st = file.Call(op::kGetNext)) {
            const int n = Number();
            ASSERT_GT(n, last) << "walk " << walks;
            ASSERT_EQ(Name(), RacedName(n)) << "walk " << walks;
            evens += n % 2 == 0;
            last = n;
        }
        ASSERT_EQ(st, status::kEndOfFile);
        EXPECT_EQ(evens, 200) << "walk " << walks;
        ++walks;
    }
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_GE(walks, 3);
}

// A search by key made while a walk's read-ahead stands answers as a search
// on a file just opened does: before, among and beyond the rows read ahead,
// on duplicates, for names that are not there; and the walk goes on from it.
TEST_F(RecordManagerTest, ASearchDuringAWalkAnswersAsAFreshSearch) {
    const std::vector<std::string> names = {"ANNA", "bernat", "CARLES", "DOLORS", "ENRIC"};
    for (int n = 1; n <= 60; ++n) Insert(n, names[static_cast<std::size_t>(n * 7 % 5)] + std::to_string(n % 3));
    RecordFile fresh;
    ASSERT_EQ(fresh.Call(op::kOpen, path), 0);
    const auto padded = [](std::string name) { return name.append(10 - name.size(), ' '); };
    const std::string searched[] = {"ANNA0", "anna1", "BERNAT0", "CARLES2", "CARLES5", "DOLORS0", "dolors1", "ENRIC2", "ZZZ", "A"};
    for (int stepsTaken : {0, 3, 14, 30}) {
        for (std::uint16_t operation : {op::kGetEqual, op::kGetGreaterOrEqual, op::kGetGreater}) {
            for (const std::string& name : searched) {
                SCOPED_TRACE(std::to_string(stepsTaken) + " steps, operation " + std::to_string(operation) + " " + name);
                ASSERT_EQ(file.Call(op::kGetFirst, {}, 1), 0);
                for (int i = 0; i < stepsTaken; ++i) ASSERT_EQ(file.Call(op::kGetNext, {}, 1), 0);
                const int st = file.Call(operation, padded(name), 1);
                const int expected = fresh.Call(operation, padded(name), 1);
                ASSERT_EQ(st, expected);
                if (st != 0) continue;
                EXPECT_EQ(Number(), Number(fresh));
                EXPECT_EQ(file.Call(op::kGetNext, {}, 1), fresh.Call(op::kGetNext, {}, 1));
                EXPECT_EQ(Number(), Number(fresh));
            }
        }
    }
}

// The same in a snapshot, where a search that lands on or beyond where the
// walk stands goes on with the walk; and going on along the other key from
// where a walk or a search left the current record.
TEST_F(RecordManagerTest, ASearchDuringAWalkInASnapshotAnswersAsAFreshSearch) {
    const std::vector<std::string> names = {"ANNA", "bernat", "CARLES", "DOLORS", "ENRIC"};
    for (int n = 1; n <= 700; ++n) Insert(n, names[static_cast<std::size_t>(n * 7 % 5)] + std::to_string(n % 3));
    RecordFile fresh;
    ASSERT_EQ(fresh.Call(op::kOpen, path), 0);
    const auto padded = [](std::string name) { return name.append(10 - name.size(), ' '); };
    const std::string searched[] = {"ANNA0", "anna1", "BERNAT0", "CARLES2", "CARLES5", "DOLORS0", "dolors1", "ENRIC2", "ZZZ", "A"};
    ASSERT_EQ(file.Call(op::kBeginSnapshot), 0);
    for (int stepsTaken : {0, 3, 30, 600}) {
        for (std::uint16_t operation : {op::kGetEqual, op::kGetGreaterOrEqual, op::kGetGreater}) {
            for (const std::string& name : searched) {
                SCOPED_TRACE(std::to_string(stepsTaken) + " steps, operation " + std::to_string(operation) + " " + name);
                ASSERT_EQ(file.Call(op::kGetFirst, {}, 1), 0);
                for (int i = 0; i < stepsTaken; ++i) ASSERT_EQ(file.Call(op::kGetNext, {}, 1), 0);
                const int before = Number();
                const int st = file.Call(operation, padded(name), 1);
                const int expected = fresh.Call(operation, padded(name), 1);
                ASSERT_EQ(st, expected);
                if (st != 0) {
                    // The current record stays: the walk goes on from it, along either key.
                    ASSERT_EQ(fresh.Call(op::kGetEqual, NumberKey(before)), 0);
                    EXPECT_EQ(file.Call(op::kGetNext, {}, 0), fresh.Call(op::kGetNext, {}, 0));
                    EXPECT_EQ(Number(), Number(fresh));
                    continue;
                }
                EXPECT_EQ(Number(), Number(fresh));
                EXPECT_EQ(file.Call(op::kGetNext, {}, 1), fresh.Call(op::kGetNext, {}, 1));
                EXPECT_EQ(Number(), Number(fresh));
                // Along the other key from the record the walk stands on, both ways.
                EXPECT_EQ(file.Call(op::kGetNext, {}, 0), fresh.Call(op::kGetNext, {}, 0));
                EXPECT_EQ(Number(), Number(fresh));
                EXPECT_EQ(file.Call(op::kGetPrevious, {}, 1), fresh.Call(op::kGetPrevious, {}, 1));
                EXPECT_EQ(Number(), Number(fresh));
            }
        }
    }
    ASSERT_EQ(file.Call(op::kEndSnapshot), 0);
}

// Each read copies its record into the caller's buffer: a record handed out
// stays as it was when the next reads come, along a walk, after a search
// and after the end of the file.
TEST_F(RecordManagerTest, ARecordHandedOutStaysAsItWasWhenTheNextReadComes) {
    constexpr int kCount = 600;
    for (int n = 1; n <= kCount; ++n) Insert(n, "N" + std::to_string(n));
    for (bool inSnapshot : {false, true}) {
        SCOPED_TRACE(inSnapshot ? "in a snapshot" : "outside a snapshot");
        if (inSnapshot) ASSERT_EQ(file.Call(op::kBeginSnapshot), 0);
        std::vector<std::array<std::uint8_t, 16>> handedOut(kCount + 1);
        std::vector<KeyBuffer> keys(kCount + 1);
        auto read = [&](std::uint16_t operation, int into, const std::string& key = {}) {
            keys[static_cast<std::size_t>(into)].fill(0);
            std::memcpy(keys[static_cast<std::size_t>(into)].data(), key.data(), key.size());
            std::uint32_t length = 16;
            return RecordCall(operation, file.block, handedOut[static_cast<std::size_t>(into)].data(), length,
                              keys[static_cast<std::size_t>(into)], static_cast<std::uint8_t>(key.size()), 0);
        };
        ASSERT_EQ(read(op::kGetFirst, 1), 0);
        for (int n = 2; n <= kCount; ++n) ASSERT_EQ(read(n % 50 == 0 ? op::kGetGreaterOrEqual : op::kGetNext, n, NumberKey(n)), 0);
        std::array<std::uint8_t, 16> past{};
        std::uint32_t length = 16;
        KeyBuffer key{};
        ASSERT_EQ(RecordCall(op::kGetNext, file.block, past.data(), length, key, 0, 0), status::kEndOfFile);
        for (int n = 1; n <= kCount; ++n) {
            const std::string expected = Record(n, "N" + std::to_string(n));
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(handedOut[static_cast<std::size_t>(n)].data()), 16), expected) << n;
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(keys[static_cast<std::size_t>(n)].data()), 2), NumberKey(n)) << n;
        }
        if (inSnapshot) ASSERT_EQ(file.Call(op::kEndSnapshot), 0);
    }
}

// A record another process adds among the rows read ahead is found by the
// next search, and the walk goes through it.
TEST_F(RecordManagerTest, ASearchDuringAWalkSeesWhatAnotherProcessAdded) {
    for (int n = 1; n <= 20; ++n) Insert(n, "NAME" + std::to_string(n * 2 + 10));
    ASSERT_EQ(file.Call(op::kGetFirst, {}, 1), 0);
    ASSERT_EQ(file.Call(op::kGetNext, {}, 1), 0);  // NAME14, with NAME16 on read ahead
    pid_t child = fork();
    if (child == 0) {
        RecordFile other;
        _exit(other.Call(op::kOpen, path) == 0 && other.Call(op::kInsert, {}, 0, 16, Record(99, "NAME25")) == 0 ? 0 : 1);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_EQ(WEXITSTATUS(wstatus), 0);
    ASSERT_EQ(file.Call(op::kGetGreaterOrEqual, "NAME25    ", 1), 0);
    EXPECT_EQ(Number(), 99);
    ASSERT_EQ(file.Call(op::kGetNext, {}, 1), 0);
    EXPECT_EQ(Name(), "NAME26    ");
    ASSERT_EQ(file.Call(op::kGetEqual, "NAME24    ", 1), 0);
    ASSERT_EQ(file.Call(op::kGetNext, {}, 1), 0);
    EXPECT_EQ(Number(), 99);
}

// A walk in a snapshot over more records than are ever read ahead at once
// sees each record once, in order: past a record another process deletes,
// and past a search along another key made halfway that it comes back from.
TEST_F(RecordManagerTest, ALongWalkInASnapshotSeesEveryRecordOnce) {
    constexpr int kCount = 12000;
    ASSERT_EQ(file.Call(op::kBeginTransaction), 0);
    for (int n = 1; n <= kCount; ++n) Insert(n, "N" + std::to_string(n % 7));
    ASSERT_EQ(file.Call(op::kCommit), 0);
    RecordFile other;
    ASSERT_EQ(other.Call(op::kOpen, path), 0);
    ASSERT_EQ(file.Call(op::kBeginSnapshot), 0);
    std::vector<int> seen;
    for (int st = file.Call(op::kGetFirst); st == 0; st = file.Call(op::kGetNext)) {
        seen.push_back(Number());
        if (Number() == 2500) {
            ASSERT_EQ(other.Call(op::kGetEqual, NumberKey(5000)), 0);
            ASSERT_EQ(other.Call(op::kDelete), 0);
        }
        if (Number() == 8000) {
            ASSERT_EQ(file.Call(op::kGetEqual, "N3        ", 1), 0);
            ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(8000)), 0);
        }
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCount));
    for (int n = 1; n <= kCount; ++n) ASSERT_EQ(seen[static_cast<std::size_t>(n - 1)], n);
    ASSERT_EQ(file.Call(op::kEndSnapshot), 0);
    EXPECT_EQ(file.Call(op::kGetEqual, NumberKey(5000)), status::kKeyNotFound);
}

// Records inserted many at once leave the file as that many inserts one
// after the other would: the same status, the same record refused, the same
// records at the same positions, the last one stored current.
TEST_F(RecordManagerTest, InsertingManyAtOnceLeavesWhatInsertsOneByOneLeave) {
    const std::string shortRecord = Record(4, "D").substr(0, 15);
    struct {
        const char* what;
        std::vector<std::string> records;
        bool transaction;
        std::int16_t status;
        std::size_t stored;
    } cases[] = {
        {"all new", {Record(1, "A"), Record(2, "B"), Record(3, "C"), Record(4, "D")}, true, 0, 4},
        {"a key a stored record has", {Record(1, "A"), Record(2, "B"), Record(7, "G"), Record(3, "C")}, true, 5, 2},
        {"a key one before it has", {Record(1, "A"), Record(2, "B"), Record(1, "Z"), Record(3, "C")}, true, 5, 2},
        {"a record of the wrong length", {Record(1, "A"), Record(2, "B"), shortRecord, Record(3, "C")}, true, 23, 2},
        {"outside a transaction", {Record(1, "A"), Record(7, "G"), Record(3, "C")}, false, 5, 1},
    };
    // Every record with its position, in key order.
    auto stored = [](RecordFile& f) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int st = f.Call(op::kGetFirst); st == 0; st = f.Call(op::kGetNext)) {
            const std::string record = f.record;
            EXPECT_EQ(f.Call(op::kGetPosition, {}, 0, 4), 0);
            rows.emplace_back(f.record, record);
        }
        return rows;
    };
    int made = 0;
    for (const auto& c : cases) {
        RecordFile one, many;
        const std::string onePath = dir.SystemDir() + "one" + std::to_string(made) + ".dat";
        const std::string manyPath = dir.SystemDir() + "many" + std::to_string(made++) + ".dat";
        for (auto [f, at] : {std::pair{&one, onePath}, std::pair{&many, manyPath}}) {
            ASSERT_EQ(f->Call(op::kCreate, at, -1, 1536, spec), 0);
            ASSERT_EQ(f->Call(op::kOpen, at), 0);
            ASSERT_EQ(f->Call(op::kInsert, {}, 0, 16, Record(7, "G")), 0);
            if (c.transaction) {
                ASSERT_EQ(f->Call(op::kBeginTransaction), 0);
            }
        }
        std::int16_t oneStatus = 0;
        std::size_t oneStored = 0;
        for (const std::string& r : c.records) {
            if ((oneStatus = one.Call(op::kInsert, {}, 0, static_cast<std::uint32_t>(r.size()), r)) != 0) break;
            ++oneStored;
        }
        std::size_t manyStored = 99;
        const std::int16_t manyStatus = InsertRecords(many.block, c.records, manyStored);
        EXPECT_EQ(manyStatus, c.status) << c.what;
        EXPECT_EQ(manyStatus, oneStatus) << c.what;
        EXPECT_EQ(manyStored, c.stored) << c.what;
        EXPECT_EQ(manyStored, oneStored) << c.what;
        ASSERT_EQ(many.Call(op::kGetPosition, {}, 0, 4), 0) << c.what;
        ASSERT_EQ(one.Call(op::kGetPosition, {}, 0, 4), 0) << c.what;
        EXPECT_EQ(many.record, one.record) << c.what;
        if (c.transaction) {
            ASSERT_EQ(one.Call(op::kCommit), 0);
            ASSERT_EQ(many.Call(op::kCommit), 0);
        }
        EXPECT_EQ(stored(many), stored(one)) << c.what;
        EXPECT_EQ(stored(many).size(), c.stored + 1) << c.what;
    }
}

// A child made by fork that calls on its parent's open file is refused, and
// the parent's connection to the server goes on unharmed.
TEST_F(RecordManagerTest, AForkedChildCannotSpeakOnItsParentsConnection) {
    if (test::ServerForTests().empty()) GTEST_SKIP() << "a connection to the server";
    for (int n = 1; n <= 3; ++n) Insert(n, "N");
    pid_t child = fork();
    if (child == 0) _exit(file.Call(op::kGetEqual, NumberKey(2)) != 0 && file.Call(op::kInsert, {}, 0, 16, Record(9, "X")) != 0 ? 0 : 1);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(3)), 0);
    EXPECT_EQ(Number(), 3);
    EXPECT_EQ(file.Call(op::kGetEqual, NumberKey(9)), status::kKeyNotFound);
}

// Searches made during walks while another process inserts and deletes
// around them, inside a snapshot and outside: every search finds the record
// that stands there, whole, and the walk goes on from it in order.
TEST_F(RecordManagerTest, SearchesDuringWalksBesideInsertsAndDeletesFindWhatStands) {
    const pid_t writer = StartInsertingAndDeletingOdds();
    int walks = 0, wstatus = 0;
    bool writing = true;
    while (writing || walks < 4) {
        writing = writing && waitpid(writer, &wstatus, WNOHANG) == 0;
        const bool inSnapshot = walks % 2 == 1;
        if (inSnapshot) {
            ASSERT_EQ(file.Call(op::kBeginSnapshot), 0);
        }
        int last = -1, evens = 0;
        std::int16_t st;
        for (st = file.Call(op::kGetFirst); st == 0; st = file.Call(op::kGetNext)) {
            int n = Number();
            ASSERT_GT(n, last) << "walk " << walks;
            ASSERT_EQ(Name(), RacedName(n)) << "walk " << walks;
            // From an even record, a search for the next even one, which
            // nobody deletes: found, whole, and the walk goes on from it.
            if (n % 2 == 0 && n % 6 == 0 && n < 400) {
                evens += 1;
                ASSERT_EQ(file.Call(op::kGetEqual, NumberKey(n + 2)), 0) << "walk " << walks;
                ASSERT_EQ(Number(), n + 2) << "walk " << walks;
                ASSERT_EQ(Name(), RacedName(n + 2)) << "walk " << walks;
                n += 2;
            }
            evens += n % 2 == 0;
            last = n;
        }
        ASSERT_EQ(st, status::kEndOfFile);
        EXPECT_EQ(evens, 200) << "walk " << walks;
        if (inSnapshot) {
            ASSERT_EQ(file.Call(op::kEndSnapshot), 0);
        }
        ++walks;
    }
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_GE(walks, 5);
}

// The server ends the connection of a handle holding a record's lock (an
// administrator, a restart): the change it then asks for is refused as not
// locked and never made, another reader sees the record as it was, and once
// it reads the record under a new lock its change goes through.
TEST_F(RecordManagerTest, ALockLostWithItsConnectionIsNeverTakenAsHeld) {
    if (test::ServerForTests().empty()) GTEST_SKIP() << "a connection to the server";
    for (int n = 1; n <= 3; ++n) Insert(n, "N");
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(2)), 0);
    const std::string schema = std::filesystem::path(dir.path()).filename().string();
    const test::CommandRun ended = test::RunCommand(
        "psql " + test::ShellQuote(test::ServerForTests()) + " -Atc " +
        test::ShellQuote("SELECT pg_terminate_backend(l.pid) FROM pg_locks l WHERE l.locktype = 'advisory' AND l.granted "
                         "AND l.objsubid = 2 AND l.objid = 2 AND l.classid = (SELECT to_regclass(format('%I.%I', '" + schema +
                         "', 't' || id))::oid FROM \"" + schema + "\".kuv_files WHERE name = 'people.dat')") + " 2>&1");
    ASSERT_EQ(ended.out, "t\n");
    EXPECT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(2, "CHANGED")), status::kLockLost);
    EXPECT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(2, "CHANGED")), status::kLockLost);
    RecordFile other;
    ASSERT_EQ(other.Call(op::kOpen, path), 0);
    ASSERT_EQ(other.Call(op::kGetEqual, NumberKey(2)), 0);
    EXPECT_EQ(Name(other), "N         ");
    ASSERT_EQ(file.Call(op::kGetEqual + op::kLockBias, NumberKey(2)), 0);
    EXPECT_EQ(file.Call(op::kUpdate, {}, 0, 16, Record(2, "CHANGED")), 0);
    ASSERT_EQ(other.Call(op::kGetEqual, NumberKey(2)), 0);
    EXPECT_EQ(Name(other), "CHANGED   ");
}

namespace {

// A file of 64-byte records (key 0: the 4 bytes at 1, unique), five of
// them, each filled with its own letter; and ways to change bytes inside
// one of them behind the record manager's back: in the file itself beside
// the program, with a statement on the server.
class DamagedRecordTest : public ::testing::Test {
protected:
    DamagedRecordTest() {
        path = dir.SystemDir() + "long.dat";
        EXPECT_EQ(file.Call(op::kCreate, path, -1, 1536, test::Spec(64, {recman::Key{{{1, 4, 0}}, false}})), 0);
        EXPECT_EQ(file.Call(op::kOpen, path), 0);
        for (int n = 1; n <= 5; ++n) {
            EXPECT_EQ(file.Call(op::kInsert, {}, 0, 64, Record(n)), 0);
            EXPECT_EQ(file.Call(op::kGetPosition), 0);
            std::uint32_t pos;
            std::memcpy(&pos, file.record.data(), 4);
            positions.push_back(pos);
        }
        EXPECT_EQ(file.Call(op::kClose), 0);
    }
    ~DamagedRecordTest() override {
        RecordFile reset;
        reset.Call(op::kReset);
    }
    static std::string Record(int n) { return "000" + std::to_string(n) + std::string(60, static_cast<char>('a' + n)); }
    static std::string Key(int n) { return Record(n).substr(0, 4); }
    // Writes `bytes` over record n's bytes from `offset`, every handle closed.
    void Change(int n, std::size_t offset, const std::string& bytes) {
        if (!test::ServerForTests().empty()) {
            std::string hex;
            for (unsigned char c : bytes) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
            ASSERT_TRUE(test::ChangeStoredRecords(dir, "long.dat", "",
                                                  "UPDATE records SET data = overlay(data placing '\\x" + hex + "'::bytea from " +
                                                      std::to_string(offset + 1) + ") WHERE pos = " +
                                                      std::to_string(positions[static_cast<std::size_t>(n - 1)])));
            return;
        }
        std::string stored = dir.Read("long.dat");
        const std::size_t at = stored.find(Record(n));
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(stored.find(Record(n), at + 1), std::string::npos);
        stored.replace(at + offset, bytes.size(), bytes);
        std::fstream out(dir.path() + "/long.dat", std::ios::in | std::ios::out | std::ios::binary);
        out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    }

    test::TempDir dir;
    std::string path;
    RecordFile file;
    std::vector<std::int64_t> positions;
};

}  // namespace

// Bytes changed inside one record: every read that meets it gives status 2
// naming its file and position, a walk stops there, the check lists it, and
// every other record still reads.
TEST_F(DamagedRecordTest, ChangedBytesInsideARecordAreNeverReadAsData) {
    const struct {
        const char* what;
        std::size_t offset;
        std::string bytes;
    } cases[] = {
        {"one byte", 30, "Z"},
        {"sixteen bytes", 20, "0123456789ABCDEF"},
        {"the whole record", 0, std::string(64, 'Q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFile damaged;
        ASSERT_EQ(damaged.Call(op::kOpen, path), 0);
        ASSERT_EQ(damaged.Call(op::kGetEqual, Key(3)), 0);
        ASSERT_EQ(damaged.Call(op::kClose), 0);
        Change(3, c.offset, c.bytes);

        const std::int64_t third = positions[2];
        ASSERT_EQ(damaged.Call(op::kOpen, path), 0);
        auto named = [&] {
            EXPECT_EQ(LastDamagedRecord().position, third);
            EXPECT_NE(LastDamagedRecord().file.find("long.dat"), std::string::npos);
            EXPECT_NE(LastErrorText().find("position " + std::to_string(third) + " of "), std::string::npos) << LastErrorText();
        };
        damaged.record.clear();
        EXPECT_EQ(damaged.Call(op::kGetEqual, Key(3)), status::kIoError);
        EXPECT_EQ(damaged.delivered, 0u);
        named();
        // A walk reads up to it and stops there, whichever way it comes.
        EXPECT_EQ(damaged.Call(op::kGetFirst), 0);
        EXPECT_EQ(damaged.Call(op::kGetNext), 0);
        EXPECT_EQ(damaged.Call(op::kGetNext), status::kIoError);
        named();
        EXPECT_EQ(damaged.Call(op::kGetNext), status::kIoError);
        EXPECT_EQ(damaged.Call(op::kGetLast), 0);
        EXPECT_EQ(damaged.Call(op::kGetPrevious), 0);
        EXPECT_EQ(damaged.Call(op::kGetPrevious), status::kIoError);
        std::string at(4, '\0');
        std::memcpy(at.data(), &third, 4);
        EXPECT_EQ(damaged.Call(op::kGetDirect, {}, 0, 1536, at), status::kIoError);
        EXPECT_EQ(damaged.Call(op::kGetEqual + op::kLockBias, Key(3)), status::kIoError);
        // The untouched records read as they were.
        for (int n : {1, 2, 4, 5}) {
            ASSERT_EQ(damaged.Call(op::kGetEqual, Key(n)), 0) << n;
            EXPECT_EQ(damaged.record, Record(n));
        }
        // The walk over the whole file lists it, and only it.
        std::vector<std::int64_t> listed;
        ChecksumCount count;
        ASSERT_EQ(VerifyChecksums(damaged.block, [&](std::int64_t p) { listed.push_back(p); }, count), 0);
        EXPECT_EQ(listed, std::vector<std::int64_t>{third});
        EXPECT_EQ(count.records, 5);
        EXPECT_EQ(count.withChecksum, 4);
        EXPECT_EQ(count.damaged, 1);
        // Written again whole, it reads again.
        ASSERT_EQ(damaged.Call(op::kGetEqual, Key(2)), 0);
        EXPECT_EQ(damaged.Call(op::kGetNext), status::kIoError);
        ASSERT_EQ(damaged.Call(op::kClose), 0);
        ASSERT_TRUE(test::ChangeStoredRecords(dir, "long.dat", "DELETE FROM records WHERE pos = " + std::to_string(third),
                                              "DELETE FROM records WHERE pos = " + std::to_string(third)));
        ASSERT_EQ(damaged.Call(op::kOpen, path), 0);
        ASSERT_EQ(damaged.Call(op::kInsert, {}, 0, 64, Record(3)), 0);
        ASSERT_EQ(damaged.Call(op::kGetPosition), 0);
        std::uint32_t pos;
        std::memcpy(&pos, damaged.record.data(), 4);
        positions[2] = pos;
        ASSERT_EQ(damaged.Call(op::kGetEqual, Key(3)), 0);
        EXPECT_EQ(damaged.record, Record(3));
        ASSERT_EQ(damaged.Call(op::kClose), 0);
    }
}

// A file made before records carried checksums: its records read as they
// are, each gains its checksum when written, the rest when asked; from then
// on a changed byte is caught.
TEST_F(DamagedRecordTest, RecordsWithoutAChecksumReadAsTheyAreAndGainOne) {
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "long.dat", "ALTER TABLE records DROP COLUMN checksum",
                                          "ALTER TABLE records DROP COLUMN checksum"));
    RecordFile old;
    ASSERT_EQ(old.Call(op::kOpen, path), 0);
    ChecksumCount count;
    std::vector<std::int64_t> listed;
    auto list = [&](std::int64_t p) { listed.push_back(p); };
    ASSERT_EQ(VerifyChecksums(old.block, list, count), 0);
    EXPECT_EQ(count.records, 5);
    EXPECT_EQ(count.withChecksum, 0);
    for (int n = 1; n <= 5; ++n) {
        ASSERT_EQ(old.Call(op::kGetEqual, Key(n)), 0);
        EXPECT_EQ(old.record, Record(n));
    }
    ASSERT_EQ(old.Call(op::kGetEqual, Key(2)), 0);
    ASSERT_EQ(old.Call(op::kUpdate, {}, 0, 64, Record(2)), 0);
    ASSERT_EQ(VerifyChecksums(old.block, list, count), 0);
    EXPECT_EQ(count.withChecksum, 1);
    ASSERT_EQ(AddMissingChecksums(old.block, count), 0);
    EXPECT_EQ(count.records, 5);
    EXPECT_EQ(count.added, 4);
    EXPECT_EQ(count.withChecksum, 1);
    ASSERT_EQ(AddMissingChecksums(old.block, count), 0);
    EXPECT_EQ(count.added, 0);
    EXPECT_EQ(count.withChecksum, 5);
    ASSERT_EQ(old.Call(op::kClose), 0);
    Change(4, 10, "X");
    ASSERT_EQ(old.Call(op::kOpen, path), 0);
    EXPECT_EQ(old.Call(op::kGetEqual, Key(4)), status::kIoError);
    ASSERT_EQ(VerifyChecksums(old.block, list, count), 0);
    EXPECT_EQ(listed, std::vector<std::int64_t>{positions[3]});
    ASSERT_EQ(AddMissingChecksums(old.block, count), 0);
    EXPECT_EQ(count.damaged, 1);
    EXPECT_EQ(count.added, 0);
}

// Creating a file on a full disk (a small memory file system, filled): the
// record manager says the disk is full, with the system's error number for
// the user's message, and leaves nothing half made.
TEST(FullDisk, CreatingAFileOnAFullDiskSaysTheDiskIsFull) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "the files beside the program";
    if (!test::TestsRunAsRoot()) GTEST_SKIP() << "mounting a small file system to fill needs root";
    test::TempDir dir;
    const std::string disk = dir.path() + "/disk";
    std::filesystem::create_directories(disk);
    if (std::system(("mount -t tmpfs -o size=128k tmpfs " + disk).c_str()) != 0) GTEST_SKIP() << "cannot mount a file system here";
    {
        std::ofstream fill(disk + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
    }
    RecordFile file;
    const std::int16_t st = file.Call(op::kCreate, disk + "/people.dat", -1, 1536, test::Spec(16, {recman::Key{{{1, 2, flag::kBinary}}, false}}));
    const int error = LastSystemError();
    const std::string said = LastErrorText();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk)) left.push_back(entry.path().filename().string());
    std::system(("umount " + disk).c_str());
    EXPECT_EQ(st, status::kIoError);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_NE(said.find("the disk is full"), std::string::npos) << said;
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".new") || n == "people.dat"; }), 0);
}
