/*
 * Exercises the data-file layer from the program's side: naming files below the root, opening them
 * into a record buffer (creating a missing file from its definition), keyed reads and steps, lock
 * modes and lock waits, the access error that ends the program, sort keys, record positions and
 * read snapshots. The fixture builds a root with the definition of DADES\People and an empty DADES
 * folder, and replaces the program's end, its sleeps and its random numbers with hooks the tests
 * can see. Fill stores records through a separate RecordFile handle before Open, and Buffer reads
 * the record back from the shared buffer. Tests that need a second holder or a race fork children
 * and talk to them over pipes.
 */
#include "data/data_files.h"

#include "console/data_notices_on_screen.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <tuple>
#include <iostream>

#include "data/definition.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "recman/codes.h"
#include "support/console_fixture.h"
#include "support/recman_fixture.h"
#include "support/stored_data.h"

using namespace kuv;
using namespace kuv::data;
namespace st = kuv::data::status;

namespace {

// Thrown by the replaced endProgram, so a test can catch the point where the program would have
// ended and check the exit code it was given.
struct ProgramEnded {
    int code;
};

// A root with the definition of "DADES\People": 16-byte records, key 0 the
// 4 bytes at 1 (unique), key 1 a binary number of 2 bytes at 5 followed by a
// case-blind name of 10 at 7 (duplicates).
class DataFilesTest : public test::ConsoleTest {
protected:
    // Resetting first keeps open slots and hooks from an earlier test out of this one; the
    // on-screen notices make every message draw on the memory terminal.
    DataFilesTest() {
        ResetDataState();
        DataState.notices = console::DataNoticesOnScreen();
        session::Session.RootDir = dir.SystemDir();
        session::Session.Idioma = "CAT";
        recman::Key code{{{1, 4, 0}}, false};
        recman::Key name{{{5, 2, recman::flag::kBinary}, {7, 10, recman::flag::kAlternate}}, true};
        spec = test::Spec(16, {code, name}, true);
        // The definition file starts with the spec's length as two bytes, low byte first (a
        // 300-byte spec gives 0x2C, 0x01), followed by the spec itself and, here, bytes the reader
        // must skip.
        std::string xdf = {static_cast<char>(spec.size() & 0xFF), static_cast<char>(spec.size() >> 8)};
        dir.Write("ddf/People.xdf", xdf + spec + "trailing bytes are ignored");
        // Makes the data folder exist, so opening a missing file only has to create the file.
        dir.Write("DADES/.keep", "");
        // Throwing instead of exiting keeps the test process alive and lets the code be checked.
        DataState.endProgram = [](int code) { throw ProgramEnded{code}; };
        // Sleeps are recorded rather than slept, so lock waits cost no time and can be counted.
        platform::Clock.sleepOverride = [this](int ms) { sleeps.push_back(ms); };
        // Makes any random value the code draws the same on every run.
        platform::Clock.randomOverride = [] { return 0.5; };
    }
    // Closing every file here leaves the table empty for the next test; the status is not checked.
    ~DataFilesTest() override {
        std::int16_t status;
        CloseAllDataFiles(status);
    }
    // Status starts at -1 so a call that never sets it fails the assertion; the name has no
    // extension, so the data layer adds ".dat".
    void Open(std::int16_t id = 1) {
        std::int16_t status = -1;
        OpenDataFile(id, dir.SystemDir() + "DADES\\People", buffer, status);
        ASSERT_EQ(status, 0);
    }
    // Builds a 16-byte record as the definition lays it out: code at offsets 0–3, the number low
    // byte first at 4–5 (258 gives 0x02, 0x01), the name from 6, all else spaces.
    static std::string Record(const std::string& code, int number, const std::string& name) {
        std::string r(16, ' ');
        r.replace(0, 4, code);
        r[4] = static_cast<char>(number & 0xFF);
        r[5] = static_cast<char>(number >> 8);
        r.replace(6, name.size(), name);
        return r;
    }
    // Creates the stored file with the spec and inserts the records through an independent handle,
    // closing it so that Open later finds an existing file.
    void Fill(std::initializer_list<std::string> records) {
        test::RecordFile f;
        const std::string path = dir.SystemDir() + "DADES\\People.dat";
        ASSERT_EQ(f.Call(recman::op::kCreate, path, -1, 1536, spec), 0);
        ASSERT_EQ(f.Call(recman::op::kOpen, path), 0);
        for (const std::string& r : records) ASSERT_EQ(f.Call(recman::op::kInsert, {}, 0, 16, r), 0);
        ASSERT_EQ(f.Call(recman::op::kClose), 0);
    }
    // Only the first 16 bytes of the 428-byte buffer belong to a People record.
    std::string Buffer() const { return std::string(buffer.begin(), buffer.begin() + 16); }

    std::string spec;
    std::array<std::uint8_t, 428> buffer{};
    std::vector<int> sleeps;
};

}  // namespace

// ".dat" is added only when the name has no extension of its own; the definition path keeps only
// the base name and puts it under the root's ddf folder, whatever folder or extension the data
// path had.
TEST(DataFileNames, PathsAndDefinitions) {
    test::ResetAllState();
    session::Session.RootDir = "C:\\KUV\\";
    EXPECT_EQ(DataFilePath("THRebut"), "THRebut.dat");
    EXPECT_EQ(DataFilePath("C:\\KUV\\DADES\\THRebut"), "C:\\KUV\\DADES\\THRebut.dat");
    EXPECT_EQ(DataFilePath("DADES\\THREBUT.DAT"), "DADES\\THREBUT.DAT");
    EXPECT_EQ(DataFilePath("A:X.Y.Z"), "A:X.Y.Z");
    EXPECT_EQ(DataFilePath("dir/name"), "dir/name.dat");
    EXPECT_EQ(DefinitionFilePath("D:\\OTHER\\DADES\\THRebut"), "C:\\KUV\\ddf\\THRebut.xdf");
    EXPECT_EQ(DefinitionFilePath("THRebut.DAT"), "C:\\KUV\\ddf\\THRebut.xdf");
}

// Key 1 is 12 bytes long (2 binary plus 10 name bytes); a key number past the last gives length 0,
// and a file id that is not open gives record length 0.
TEST_F(DataFilesTest, MissingFileIsCreatedFromItsDefinition) {
    Open();
    EXPECT_TRUE(test::StoredFileExists(dir, "DADES/People.dat"));
    std::int32_t keyLength = 0, recordLength = 0;
    GetKeyInfo(1, 0, keyLength, recordLength);
    EXPECT_EQ(keyLength, 4);
    EXPECT_EQ(recordLength, 16);
    GetKeyInfo(1, 1, keyLength, recordLength);
    EXPECT_EQ(keyLength, 12);
    GetKeyInfo(1, 2, keyLength, recordLength);
    EXPECT_EQ(keyLength, 0);
    GetKeyInfo(9, 0, keyLength, recordLength);
    EXPECT_EQ(recordLength, 0);
}

// File 7 plus ids 100 to 138 makes forty open files, after which any further open, id 0 included,
// reports the table full.
TEST_F(DataFilesTest, TableLimitsAndFileIdZero) {
    Open(7);
    std::int16_t status = -1;
    OpenDataFile(7, dir.SystemDir() + "DADES\\People", buffer, status);
    EXPECT_EQ(status, st::kAlreadyOpen);
    OpenDataFile(0, dir.SystemDir() + "DADES\\People", buffer, status);
    EXPECT_EQ(status, st::kAlreadyOpen);
    for (std::int16_t id = 100; id < 139; ++id) Open(id);
    OpenDataFile(200, dir.SystemDir() + "DADES\\People", buffer, status);
    EXPECT_EQ(status, st::kTableFull);
    OpenDataFile(0, dir.SystemDir() + "DADES\\People", buffer, status);
    EXPECT_EQ(status, st::kTableFull);
    // The first open is untouched: its reads still work.
    ReadByKey(7, 0, "", 1, status);
    EXPECT_EQ(status, recman::status::kEndOfFile);
    CloseAllDataFiles(status);
    EXPECT_EQ(status, 0);
    ReadByKey(7, 0, "", 1, status);
    EXPECT_EQ(status, st::kNotOpen);
}

// Direction 0 asks for an exact match, 1 for the first key at or after, -1 for the last before;
// "Z" with -1 gives DDDD, the last code.
TEST_F(DataFilesTest, ReadsByKeyAndSteps) {
    Fill({Record("AAAA", 1, "zeta"), Record("BBBB", 2, "beta"), Record("CCCC", 1, "Alfa"), Record("DDDD", 2, "alfa")});
    Open();
    std::int16_t status = -1;
    ReadByKey(1, 0, "BBBBXYZ", 0, status);  // cut to the key's 4 bytes
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Buffer(), Record("BBBB", 2, "beta"));
    ReadByKey(1, 0, "B", 1, status);  // padded with zero bytes: the first at or after
    EXPECT_EQ(Buffer(), Record("BBBB", 2, "beta"));
    ReadByKey(1, 0, "Z", -1, status);
    EXPECT_EQ(Buffer(), Record("DDDD", 2, "alfa"));
    ReadByKey(1, 5, "x", 1, status);
    EXPECT_EQ(status, st::kNoSuchKey);
    ReadByKey(99, 0, "x", 1, status);
    EXPECT_EQ(status, st::kNotOpen);

    // Key 1: number (binary), then name without regard to case.
    ReadByKey(1, 1, "", 1, status);
    EXPECT_EQ(Buffer(), Record("CCCC", 1, "Alfa"));
    ReadStep(1, 3, status);  // two moves without copying, then the third delivered
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Buffer(), Record("BBBB", 2, "beta"));
    ReadStep(1, -2, status);
    EXPECT_EQ(Buffer(), Record("AAAA", 1, "zeta"));
    ReadStep(1, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Buffer(), Record("AAAA", 1, "zeta"));

    ReadByKey(1, 0, "DDDD", 0, status);
    // DDDD is last on key 0, so the very first move ends the file and the buffer keeps DDDD.
    ReadStep(1, 3, status);  // the first move already ends the file
    EXPECT_EQ(status, recman::status::kEndOfFile);
    EXPECT_EQ(Buffer(), Record("DDDD", 2, "alfa"));
}

// Modes read as B=2, D=0, A=1, case-blind; "+" saves the current mode before setting the new one
// and "-" brings back the last saved: B, +D, +A, then two pops give D and then B.
TEST_F(DataFilesTest, LockModeStack) {
    Open();
    std::int16_t status;
    SetLockMode(1, "B", status);
    SetLockMode(1, "+d", status);
    EXPECT_EQ(DataState.slots[40].lockMode, 0);
    SetLockMode(1, "+A", status);
    EXPECT_EQ(DataState.slots[40].lockMode, 1);
    SetLockMode(1, "-", status);
    EXPECT_EQ(DataState.slots[40].lockMode, 0);
    SetLockMode(1, "-", status);
    EXPECT_EQ(DataState.slots[40].lockMode, 2);
    SetLockMode(1, "-x?", status);  // nothing saved any more; others ignored
    EXPECT_EQ(DataState.slots[40].lockMode, 2);
    SetLockMode(5, "D", status);
    EXPECT_EQ(status, st::kNotOpen);
}

// A second handle holds AAAA locked while file 1 reads it in mode A, which waits and retries.
TEST_F(DataFilesTest, LockedRecordIsWaitedOutWithAMessage) {
    Fill({Record("AAAA", 1, "x")});
    Open();
    std::int16_t status;
    SetLockMode(1, "A", status);
    test::RecordFile holder;
    ASSERT_EQ(holder.Call(recman::op::kOpen, dir.SystemDir() + "DADES\\People.dat"), 0);
    ASSERT_EQ(holder.Call(recman::op::kGetEqual + recman::op::kLockBias, "AAAA"), 0);

    std::vector<std::string> shown;
    // Each wait records the message row; the third wait lets the lock go, so the fourth try
    // succeeds after exactly three waits.
    platform::Clock.sleepOverride = [&](int ms) {
        sleeps.push_back(ms);
        shown.push_back(Cells(22, 23, 57));
        if (sleeps.size() == 3) holder.Call(recman::op::kUnlockRecord);
    };
    ReadByKey(1, 0, "AAAA", 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sleeps, (std::vector<int>{5001, 5001, 5001}));
    // Nothing before the first wait is over; then the message until it worked.
    EXPECT_EQ(shown[0], std::string(35, ' '));
    EXPECT_EQ(shown[1], "FITXER BLOQUEJAT. ESPEREU UN MOMENT");
    EXPECT_EQ(shown[2], "FITXER BLOQUEJAT. ESPEREU UN MOMENT");
    EXPECT_EQ(Cells(22, 23, 57), std::string(35, ' '));
    EXPECT_EQ(console::ConsoleState.WindowDepth, 0);

    // Mode B gives the lock back as a status.
    SetLockMode(1, "D", status);
    ReadByKey(1, 0, "AAAA", 0, status);  // a read without lock lets the last lock go
    ASSERT_EQ(holder.Call(recman::op::kGetEqual + recman::op::kLockBias, "AAAA"), 0);
    SetLockMode(1, "B", status);
    ReadByKey(1, 0, "AAAA", 0, status);
    EXPECT_EQ(status, recman::status::kRecordLocked);
    // Mode D reads without looking at record locks.
    SetLockMode(1, "D", status);
    ReadByKey(1, 0, "AAAA", 0, status);
    EXPECT_EQ(status, 0);
}

// A child locks the whole file and reports success over the pipe, then pauses until it is killed.
TEST_F(DataFilesTest, AKilledHoldersLockIsGone) {
    Fill({Record("AAAA", 1, "x")});
    Open();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        test::RecordFile holder;
        bool ok = holder.Call(recman::op::kOpen, dir.SystemDir() + "DADES\\People.dat") == 0 &&
                  holder.Call(recman::op::kLockFile) == 0;
        char c = ok ? '1' : '0';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    std::int16_t status;
    SetLockMode(1, "A", status);
    // During the first wait the child is killed and reaped; the loop then tries to open the file
    // for up to 500 × 10 ms, so the retry after that single wait finds the lock gone.
    platform::Clock.sleepOverride = [&](int ms) {
        sleeps.push_back(ms);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // Beside the program the lock is gone with the process; a server
        // ends it once it has seen the connection close.
        for (int wait = 0; wait < 500; ++wait) {
            test::RecordFile probe;
            if (probe.Call(recman::op::kOpen, dir.SystemDir() + "DADES\\People.dat") == 0) {
                probe.Call(recman::op::kClose);
                break;
            }
            ::usleep(10000);
        }
    };
    ReadByKey(1, 0, "AAAA", 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sleeps.size(), 1u);
    close(ready[0]);
    close(ready[1]);
}

// The 'q' waits in the queue before the message; Enter is pushed only once the queue is empty, so
// the test checks that the typed-ahead key is dropped rather than taken as the answer.
TEST_F(DataFilesTest, AccessErrorShowsTheMessageWaitsForAKeyAndEnds) {
    bool closedOthers = false;
    DataState.closeOtherFiles = [&] { closedOthers = true; };
    term->PushKey('q');  // typed ahead: must not answer the message
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        // A one-line box centred on row 12: the text stands on row 10.
        EXPECT_NE(Row(10).find("NO ES POT ACCEDIR AL FITXER Missing (12)"), std::string::npos) << Row(10);
        t.onEmpty = nullptr;
        t.PushKey(13);
    };
    std::int16_t status = -1;
    try {
        OpenDataFile(1, "Missing", buffer, status);
        FAIL() << "the program should have ended";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.code, 1);
    }
    EXPECT_EQ(term->beeps, 1);
    EXPECT_TRUE(closedOthers);
    EXPECT_EQ(Row(10), std::string(80, ' '));
    EXPECT_EQ(recman::OpenFileCount(), 0);
}

// A file the user may not open is the access error at once, with the
// system's reason in the user's language: never "not found", never a wait.
// Each case runs in a child that is the plain user (root opens anything); a
// child still running after half a minute has spun.
TEST_F(DataFilesTest, AFileTheUserMayNotOpenEndsAtOnceWithTheSystemsReason) {
    // On a server the stored files are tables, so file permissions do not apply.
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "on a server the files are tables: its roles say who reads them";
    namespace fs = std::filesystem;
    const std::string data = dir.path() + "/DADES";
    // Each case names itself, says whether it needs root, breaks access in its own way and gives
    // the reason text expected first.
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> refuse;
        std::string reason;
    };
    const Case cases[] = {
        {"the user's own file at mode 000", false,
         [&] { fs::permissions(data + "/People.dat", fs::perms::none); }, "PERMÍS DENEGAT"_cp850},
        {"another user's file at 0600", true,
         [&] {
             ASSERT_EQ(::chown((data + "/People.dat").c_str(), 0, 0), 0);
             fs::permissions(data + "/People.dat", fs::perms::owner_read | fs::perms::owner_write);
         },
         "PERMÍS DENEGAT"_cp850},
        {"its folder at mode 000", false, [&] { fs::permissions(data, fs::perms::none); }, "PERMÍS DENEGAT"_cp850},
        {"its folder a plain file", false,
         [&] {
             fs::remove_all(data);
             dir.Write("DADES", "not a folder");
         },
         "UNA PART DEL CAMÍ NO ÉS UN DIRECTORI"_cp850},
    };
    // Every case starts from a fresh folder with one record, owned by the plain user, before
    // access is taken away.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !test::TestsRunAsRoot()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": making another user's file needs root\n";
            continue;
        }
        fs::remove_all(data);
        fs::create_directories(data);
        Fill({Record("AAAA", 1, "ANNA")});
        test::HandToPlainUser(dir.path());
        c.refuse();
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = fork();
        // The child drops to the plain user and gathers the notice lines instead of drawing them,
        // then reports whether the open ended the program and how many waits it made.
        if (child == 0) {
            ::close(out[0]);
            std::string said = test::BecomePlainUser() ? "" : "could not become the plain user\n";
            DataState.notices = {};
            DataState.notices.stop = [&](const std::vector<std::string>& lines) {
                for (const std::string& line : lines) said += line + "\n";
            };
            std::int16_t status = -1;
            try {
                OpenDataFile(1, dir.SystemDir() + "DADES\\People", buffer, status);
                said += "opened\n";
            } catch (const ProgramEnded&) {
                said += "ended\n";
            }
            said += "waits " + std::to_string(sleeps.size()) + "\n";
            if (::write(out[1], said.data(), said.size()) < 0) _exit(2);
            _exit(0);
        }
        ::close(out[1]);
        std::string said;
        char chunk[512];
        bool closed = false;
        // At most 300 polls of 100 ms, so a child that hangs is killed after 30 seconds instead of
        // blocking the suite.
        for (int waited = 0; waited < 300 && !closed; ++waited) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) == 0) continue;
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            closed = n <= 0;
            if (n > 0) said.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (!closed) {
            ::kill(child, SIGKILL);
            ADD_FAILURE() << "still running after 30 s: " << said;
        }
        int ended = 0;
        ::waitpid(child, &ended, 0);
        // The reason line, then the access text with the path and (2), then the program's end,
        // with no wait before it.
        EXPECT_NE(said.find(c.reason + "\n" + AccessErrorText() + dir.SystemDir() + "DADES\\People (2)\nended\nwaits 0\n"),
                  std::string::npos) << said;
        EXPECT_EQ(said.find("(12)"), std::string::npos) << said;
        // Gives the owner full rights on the folder again so the next case, and the fixture's
        // cleanup, can remove it.
        fs::permissions(data, fs::perms::owner_all, fs::perm_options::add);
    }
}

// A root whose data are kept on a database server that cannot be reached, or
// that refuses the login: the access error comes with the server's name and
// the cause, in the session's language, and the program ends.
TEST_F(DataFilesTest, AServerThatFailsIsNamedWithTheCause) {
    struct Case {
        const char* language;
        std::string connection;
        std::string server;
        std::string cause;
    };
    // A socket folder that does not exist, with a short timeout, so the connection fails quickly.
    const std::string unreachable = "host=/nonexistent-kuv-server port=5 dbname=x user=x connect_timeout=3";
    std::vector<Case> cases = {
        {"CAT", unreachable, "/nonexistent-kuv-server:5", "NO ES POT CONNECTAR AMB EL SERVIDOR DE DADES "_cp850},
        {"SPA", unreachable, "/nonexistent-kuv-server:5", "NO SE PUEDE CONECTAR CON EL SERVIDOR DE DATOS "_cp850},
        {"GLG", unreachable, "/nonexistent-kuv-server:5", "NON SE PODE CONECTAR CO SERVIDOR DE DATOS "_cp850},
        {"OCI", unreachable, "/nonexistent-kuv-server:5", "NON SE PÒT CONNECTAR DAMB ETH SERVIDOR DE DADES "_cp850},
    };
    if (!test::ServerForTests().empty()) {
        // The test server, asked for a role it does not have.
        const std::string refused = test::ServerForTests() + " user=nobody_here";
        // The host is the text after the first five characters up to the first space, for example
        // "db" from "host=db port=…"; the server is then named with port 5432.
        const std::string host = test::ServerForTests().substr(5, test::ServerForTests().find(' ') - 5);
        cases.push_back({"CAT", refused, host + ":5432", "EL SERVIDOR DE DADES REFUSA L'USUARI O LA CONTRASENYA: "_cp850});
        cases.push_back({"SPA", refused, host + ":5432", "EL SERVIDOR DE DATOS RECHAZA EL USUARIO O LA CONTRASEÑA: "_cp850});
    }
    for (const Case& c : cases) {
        session::Session.Idioma = c.language;
        recman::ServeRootFromServer(dir.path() + "/", {c.connection, "kuv"});
        // The screen, and the texts of its message boxes, each box's lines joined.
        std::string screen, boxes;
        // Captures each row of the screen and, for rows with box sides, the text between the first
        // and last side, trimmed; rows joined by spaces make one string per box, other rows a line
        // break.
        term->onEmpty = [&](platform::MemoryTerminal& t) {
            for (int row = 0; row < 25; ++row) {
                const std::string text = Row(row);
                screen += text + "\n";
                const std::size_t left = text.find('\xB3'), right = text.rfind('\xB3');
                if (left != std::string::npos && right > left) {
                    std::string inside = text.substr(left + 1, right - left - 1);
                    inside.erase(0, inside.find_first_not_of(' '));
                    inside.erase(inside.find_last_not_of(' ') + 1);
                    boxes += inside + " ";
                } else {
                    boxes += "\n";
                }
            }
            t.onEmpty = nullptr;
            t.PushKey(13);
        };
        std::int16_t status = -1;
        EXPECT_THROW(OpenDataFile(1, dir.SystemDir() + "DADES\\People", buffer, status), ProgramEnded);
        const std::string& shown = screen;
        EXPECT_NE(boxes.find(c.cause + c.server), std::string::npos) << c.language << "\n" << screen;
        // The file by its name below the root, never a local path, and the
        // server's own reason on a line of its own.
        EXPECT_NE(shown.find(AccessErrorText() + "DADES\\People (2)"), std::string::npos) << screen;
        EXPECT_EQ(shown.find(dir.path()), std::string::npos) << screen;
        // The refused role's name for a refusal, the system's own text for the missing socket
        // folder.
        EXPECT_NE(boxes.find(c.connection.find("nobody") != std::string::npos ? "nobody_here" : "No such file or directory"),
                  std::string::npos) << screen;
        EXPECT_EQ(console::ConsoleState.WindowDepth, 0);
        // The program's end leaves the data state as it was at that point, so it is reset and its
        // hooks set again before the next case.
        ResetDataState();
        DataState.notices = console::DataNoticesOnScreen();
        DataState.endProgram = [](int code) { throw ProgramEnded{code}; };
    }
}

TEST_F(DataFilesTest, AccessErrorTextsInEveryLanguage) {
    const std::pair<const char*, std::string> cases[] = {
        {"SPA", "NO SE PUEDE ACCEDER AL FICHERO "_cp850}, {"GLG", "NOM SE PODE ACEDER AO FICHEIRO "_cp850},
        {"OCI", "NON SE PÒT ACCEDIR ATH FICHÈR "_cp850},  {"XYZ", "NO ES POT ACCEDIR AL FITXER "_cp850}};
    // An unknown language falls back to the Catalan text.
    for (const auto& [language, text] : cases) {
        session::Session.Idioma = language;
        EXPECT_EQ(AccessErrorText(), text);
    }
    session::Session.Idioma = "OCI";
    EXPECT_EQ(FileLockedMessage(), "FICHÈR BLOQUEJAT. ESPERATZ UN MOMENT."_cp850);
    // The system's reasons a user can act on, in the user's language.
    const std::tuple<const char*, int, std::string> reasons[] = {
        {"CAT", ENOSPC, "EL DISC ÉS PLE"_cp850},          {"SPA", EACCES, "PERMISO DENEGADO"},
        {"GLG", ENOTDIR, "UNHA PARTE DO CAMIÑO NON É UN DIRECTORIO"_cp850}, {"OCI", EROFS, "ETH DISC SONQUE SE POT LÉGER"_cp850},
        {"CAT", 0, ""}};
    // Error 0 has no text.
    for (const auto& [language, error, text] : reasons) {
        session::Session.Idioma = language;
        EXPECT_EQ(SystemErrorText(error), text) << language << " " << error;
    }
}

// With numbers 258 and 1, key 1 puts BBBB first; the sort key turns the stored 0x02, 0x01 of 258
// into 0x01, 0x02 and upper-cases the name.
TEST_F(DataFilesTest, SortKeysAndPositions) {
    Fill({Record("AAAA", 258, "alfa"), Record("BBBB", 1, "beta")});
    Open();
    std::int16_t status;
    EXPECT_EQ(SortKey("ABCD", 1), "ABCD");  // key 0 has plain bytes
    ReadByKey(1, 1, "", 1, status);
    EXPECT_EQ(Buffer(), Record("BBBB", 1, "beta"));
    // The current record's key 1: number 1 as 0x00, 0x01, then the name padded with spaces to its
    // 10 bytes.
    EXPECT_EQ(CurrentSortKey(1), std::string("\0\x01", 2) + "BETA      ");
    EXPECT_EQ(SortKey(std::string("\x02\x01", 2) + "al", 1), std::string("\x01\x02", 2) + "AL");
    // A file that is not open has no current key, and a sort key for it returns the bytes as
    // given.
    EXPECT_EQ(CurrentSortKey(9), "");
    EXPECT_EQ(SortKey("x", 9), "x");

    // Position 0 asks for the current record's position; a non-zero position reads that record
    // into the buffer and returns 0.
    const std::int32_t beta = RecordPosition(1, 0);
    ReadStep(1, 1, status);
    EXPECT_EQ(Buffer(), Record("AAAA", 258, "alfa"));
    const std::int32_t alfa = RecordPosition(1, 0);
    EXPECT_NE(alfa, beta);
    EXPECT_EQ(RecordPosition(1, beta), 0);
    EXPECT_EQ(Buffer(), Record("BBBB", 1, "beta"));
    // A position that no longer holds a record: the status, and the buffer as it was.
    test::RecordFile other;
    ASSERT_EQ(other.Call(recman::op::kOpen, dir.SystemDir() + "DADES\\People.dat"), 0);
    ASSERT_EQ(other.Call(recman::op::kGetEqual, "AAAA"), 0);
    ASSERT_EQ(other.Call(recman::op::kDelete), 0);
    EXPECT_EQ(RecordPosition(1, alfa), recman::status::kNoRecordAtPosition);
    EXPECT_EQ(Buffer(), Record("BBBB", 1, "beta"));
}

// Two processes opening the same missing file at the same moment: exactly
// one makes it, both open it, and neither gets the access error.
TEST_F(DataFilesTest, TwoProcessesOpeningAMissingFileBothGetIt) {
    // Thirty rounds give the two opens many chances to meet at the same moment.
    for (int round = 0; round < 30; ++round) {
        test::RemoveStoredFile(dir, "DADES/People.dat");
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = fork();
            if (child == 0) {
                close(go[1]);
                char c;
                // Read returns 0 only when every write end is closed, which the parent does once
                // both children exist; exit 3 means a stray byte, 2 the access error, 1 a bad
                // status.
                if (read(go[0], &c, 1) != 0) _exit(3);  // both start when the pipe closes
                ResetDataState();
                DataState.endProgram = [](int code) { throw ProgramEnded{code}; };
                std::int16_t status = -1;
                try {
                    OpenDataFile(1, dir.SystemDir() + "DADES\\People", buffer, status);
                } catch (const ProgramEnded&) {
                    _exit(2);
                }
                _exit(status == 0 ? 0 : 1);
            }
        }
        close(go[0]);
        close(go[1]);
        for (pid_t child : children) {
            int wstatus = 0;
            waitpid(child, &wstatus, 0);
            ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "round " << round;
        }
    }
    // The test process itself can still open the file the children made.
    Open();
}

// A record stored shorter than the layout (written by another tool, or
// damaged) is completed from the layout's empty record, never from the
// bytes of the record read before it.
TEST_F(DataFilesTest, AShortRecordIsCompletedFromTheEmptyRecord) {
    // The same layout as the fixture's, now with fields, so the empty record can be built from it.
    Definition definition;
    std::string error;
    ASSERT_TRUE(ParseDefinition("record 16\nalternate PLAIN850\nkey 0: 0+4\nkey 1 duplicates: 4+2 binary, 6+10 alternate\n"
                                "field code 0 4 text\nfield number 4 2 int16\nfield name 6 10 text\n",
                                definition, error))
        << error;
    spec = definition.spec.Serialise();
    // The definition file holds the empty record; or, made without it, the
    // readable definition beside it gives the fields.
    const std::string withEmptyRecord = DefinitionFileBytes(definition);
    // The definition cut after its spec has no empty record; for that round a readable definition
    // is written beside it to give the fields.
    const std::string specOnly = withEmptyRecord.substr(0, 2 + spec.size());
    for (const std::string& xdf : {withEmptyRecord, specOnly}) {
        dir.Write("ddf/People.xdf", xdf);
        if (xdf == specOnly)
            dir.Write("ddf/People.def", "record 16\nkey 0: 0+4\nfield code 0 4 text\nfield number 4 2 int16\n"
                                        "field name 6 10 text\n");
        test::RemoveStoredFile(dir, "DADES/People.dat");
        Fill({Record("AAAA", 0x0102, "full"), Record("BBBB", 0x0304, "short")});
        // Cuts the second stored record to its first five bytes and drops its checksum, so it
        // reads back short.
        ASSERT_TRUE(test::ChangeStoredRecords(dir, "DADES/People.dat",
                                              "UPDATE records SET data = substr(data, 1, 5), checksum = NULL WHERE pos = 2",
                                              "UPDATE records SET data = substr(data, 1, 5), checksum = NULL WHERE pos = 2"));
        Open();
        std::int16_t status = -1;
        ReadByKey(1, 0, "AAAA", 0, status);
        ASSERT_EQ(status, 0);
        ReadStep(1, 1, status);
        ASSERT_EQ(status, 0);
        // Byte 5 and the name come from the empty record (zero for the int16, spaces for the
        // text), not from AAAA's 0x01 and "full", which were in the buffer just before.
        EXPECT_EQ(Buffer(), std::string("BBBB\x04", 5) + '\0' + std::string(10, ' '));
        CloseAllDataFiles(status);
    }
}

// A snapshot reads every open file as it was when it began; without one each
// read sees the latest committed data.
TEST_F(DataFilesTest, ASnapshotDoesNotSeeLaterCommits) {
    Fill({Record("AAAA", 1, "a"), Record("CCCC", 1, "c")});
    Open();
    // A forked child inserts through its own handle and exits 0 only when the open and the insert
    // both succeed.
    auto insertElsewhere = [&](const std::string& record) {
        pid_t child = fork();
        if (child == 0) {
            test::RecordFile other;
            _exit(other.Call(recman::op::kOpen, dir.SystemDir() + "DADES\\People.dat") == 0 &&
                          other.Call(recman::op::kInsert, {}, 0, 16, record) == 0
                      ? 0
                      : 1);
        }
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        ASSERT_EQ(WEXITSTATUS(wstatus), 0);
    };
    std::int16_t status = -1, failed = -1;
    BeginReadSnapshot(status, failed);
    ASSERT_EQ(status, 0);
    ReadByKey(1, 0, "AAAA", 0, status);
    insertElsewhere(Record("BBBB", 1, "b"));
    // Inside the snapshot the step from AAAA skips the BBBB committed after it began and lands on
    // CCCC.
    ReadStep(1, 1, status);
    EXPECT_EQ(Buffer().substr(0, 4), "CCCC");
    ReadByKey(1, 0, "BBBB", 0, status);
    EXPECT_EQ(status, recman::status::kKeyNotFound);
    EndReadSnapshot();
    ReadByKey(1, 0, "BBBB", 0, status);
    EXPECT_EQ(status, 0);
    // Without a snapshot a commit made afterwards is seen at once.
    insertElsewhere(Record("DDDD", 1, "d"));
    ReadByKey(1, 0, "DDDD", 0, status);
    EXPECT_EQ(status, 0);
}
