#include "recman/record_manager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recman/codes.h"
#include "support/recman_fixture.h"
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
    dir.Write("text.dat", "this is not a data file at all, just some text");
    EXPECT_EQ(other.Call(op::kOpen, dir.SystemDir() + "text.dat"), status::kNotADataFile);
    EXPECT_EQ(other.Call(op::kOpen, dir.SystemDir()), status::kNotADataFile);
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
    EXPECT_FALSE(dir.Exists("bad.dat"));
    EXPECT_EQ(other.Call(op::kCreate, dir.SystemDir() + "nodir\\x.dat", -1, 1536, spec), status::kIoError);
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

    ASSERT_EQ(file.Call(op::kLockFile), 0);
    EXPECT_EQ(other.Call(op::kGetFirst), status::kFileLocked);
    RecordFile third;
    EXPECT_EQ(third.Call(op::kOpen, path), status::kFileLocked);
    ASSERT_EQ(file.Call(op::kUnlockFile), 0);
    EXPECT_EQ(other.Call(op::kGetFirst), 0);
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
