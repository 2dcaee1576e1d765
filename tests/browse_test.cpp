// The browse list on the in-memory terminal, over a small data file.
#include "console/browse.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console/form_driver.h"
#include "console/state.h"
#include "data/data_files.h"
#include "locale/forms.h"
#include "platform/key_decoder.h"
#include "recman/codes.h"
#include "support/console_fixture.h"
#include "support/recman_fixture.h"

using namespace kuv;
using namespace kuv::console;
namespace k = kuv::platform::keys;

namespace {

// Records of 20 bytes: a code of 4 (key 0) and a name of 16. Browse list 1
// lists them in a window whose inside is 12 wide and 3 high; list 2 is list
// 1 behind a form of one field; list 3 is linked to list 1 on F4.
class BrowseTest : public test::ConsoleTest {
protected:
    BrowseTest() {
        data::ResetDataState();
        locale::ResetFormSet();
        Hooks = FormHooks{};
        session::Session.RootDir = dir.SystemDir();
        spec = test::Spec(20, {recman::Key{{{1, 4, 0}}, false}});
        dir.Write("ddf/Codes.xdf", std::string{static_cast<char>(spec.size()), 0} + spec);
        dir.Write("DADES/.keep", "");
        locale::LoadFormsFromText(
            "1,1\r\n\"d,1b\",1,0,0,0,0,0\r\n2,2,\"Code \",4,0,0,0,0,0,\r\n"
            "4\r\n"
            "7,0,5,10,9,23,0,\"Codi_Nom   Adreça\",0\r\n"
            "7,0,5,10,9,23,1,\"Codi_Nom   Adreça\",0\r\n"
            "7,0,5,10,9,23,0,\"Codi_Nom   Adreça\",1\r\n"
            "8,0,5,10,9,23,0,\"Codi_Nom   Adreça\",0\r\n");
        data::DataState.endProgram = [](int) { throw std::runtime_error("access error"); };
        Hooks.BrowseLine = [this](int) {
            return std::string(reinterpret_cast<const char*>(buffer.data()), 4) + " " +
                   std::string(reinterpret_cast<const char*>(buffer.data()) + 4, 16);
        };
    }
    ~BrowseTest() override {
        std::int16_t status;
        data::CloseAllDataFiles(status);
        Hooks = FormHooks{};
    }
    // The file with `count` records C001 NAME 1 ... and open under id 7.
    void Fill(int count) {
        test::RecordFile f;
        const std::string path = dir.SystemDir() + "DADES\\Codes.dat";
        ASSERT_EQ(f.Call(recman::op::kCreate, path, -1, 1536, spec), 0);
        ASSERT_EQ(f.Call(recman::op::kOpen, path), 0);
        for (int i = 1; i <= count; ++i) {
            char record[21];
            std::snprintf(record, sizeof record, "C%03dNAME NUMBER %-4d", i, i);
            ASSERT_EQ(f.Call(recman::op::kInsert, {}, 0, 20, std::string(record, 20)), 0);
        }
        f.Call(recman::op::kClose);
        std::int16_t status = -1;
        data::OpenDataFile(7, dir.SystemDir() + "DADES\\Codes", buffer, status);
        ASSERT_EQ(status, 0);
    }
    // Runs list `number` over the keys; `check` sees the screen before the last key.
    std::int16_t Run(std::int16_t number, std::vector<std::int16_t> keys, std::function<void()> check = {}) {
        const std::int16_t last = keys.back();
        keys.pop_back();
        for (auto key : keys) term->PushKey(key);
        term->onEmpty = [&](platform::MemoryTerminal& t) {
            if (check) check();
            t.onEmpty = nullptr;
            t.PushKey(last);
        };
        std::int16_t result = 99;
        Browse(number, result);
        return result;
    }
    std::string Shown(int line) { return Cells(5 + line, 11, 22); }
    std::string Code() const { return std::string(reinterpret_cast<const char*>(buffer.data()), 4); }

    std::string spec;
    std::array<std::uint8_t, 64> buffer{};
};

}  // namespace

TEST_F(BrowseTest, TheHeadingScrollsWithTheLinesInTheTopBorder) {
    Fill(5);
    Run(1, {k::kEsc}, [&] {
        EXPECT_EQ(Cells(5, 10, 23), "\xC9" "Codi Nom\xCD\xCD\xCD" "A\x10");  // ╔Codi Nom═══A►
        EXPECT_EQ(Shown(1), "C001 NAME NU");
        EXPECT_EQ(term->ReadCell(6, 11).colour, 0x70);  // the highlighted line
    });
    Run(1, {k::kRight, k::kEsc}, [&] {
        EXPECT_EQ(static_cast<unsigned char>(Cells(5, 10, 10)[0]), 0x11);  // ◄
        EXPECT_EQ(Shown(1), "E NUMBER 1  ");  // from the 9th character
    });
    EXPECT_EQ(Row(6).find_first_not_of(' '), std::string::npos);  // the screen comes back
    EXPECT_EQ(ConsoleState.WindowDepth, 0);
}

TEST_F(BrowseTest, DownOnTheLastLineScrollsByOneAndPgDnStopsAtTheLastRecord) {
    Fill(5);
    Run(1, {k::kDown, k::kDown, k::kDown, k::kEsc}, [&] {
        EXPECT_EQ(Shown(1), "C002 NAME NU");
        EXPECT_EQ(Shown(3), "C004 NAME NU");
        EXPECT_EQ(term->ReadCell(8, 11).colour, 0x70);
    });
    Run(1, {k::kDown, k::kDown, k::kPgDn, k::kEsc}, [&] {
        EXPECT_EQ(Shown(1), "C004 NAME NU");
        EXPECT_EQ(Shown(2), "C005 NAME NU");
        EXPECT_EQ(Shown(3), "            ");
        EXPECT_EQ(term->ReadCell(7, 11).colour, 0x70);  // on the last record
    });
    // Back up without reading the file again: PgUp, then Up at the start does nothing.
    Run(1, {k::kPgDn, k::kPgUp, k::kUp, k::kEsc}, [&] { EXPECT_EQ(Shown(1), "C001 NAME NU"); });
}

TEST_F(BrowseTest, EnterMakesTheChosenRecordCurrent) {
    Fill(5);
    EXPECT_EQ(Run(1, {k::kDown, k::kDown, k::kDown, k::kEnter}), 0);
    EXPECT_EQ(Code(), "C004");
    std::int16_t status = -1;
    data::ReadStep(7, 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Code(), "C005");
    EXPECT_EQ(Run(1, {k::kDown, 'x'}), -1);  // any other key leaves
}

TEST_F(BrowseTest, TheWorkFileHoldsTheLinesReadAndGoesAway) {
    Fill(5);
    std::int16_t status;
    data::SetLockMode(7, "A", status);
    Run(1, {k::kPgDn, k::kEsc}, [&] {
        const std::string work = dir.Read("Browse.tmp");
        std::size_t at = 0;
        std::uint32_t previousStart = 0, start = 0;
        for (int i = 1; i <= 5; ++i) {
            std::uint32_t previous, position;
            std::uint16_t length;
            std::memcpy(&previous, work.data() + at, 4);
            std::memcpy(&position, work.data() + at + 4, 4);
            std::memcpy(&length, work.data() + at + 8, 2);
            EXPECT_EQ(previous, i == 1 ? 0 : previousStart) << i;
            EXPECT_EQ(position, static_cast<std::uint32_t>(i)) << i;
            EXPECT_EQ(work.substr(at + 10, length), "C00" + std::to_string(i) + " NAME NUMBER " + std::to_string(i)) << i;
            previousStart = start = static_cast<std::uint32_t>(at);
            at += 10 + length;
        }
        (void)start;
        EXPECT_EQ(at, work.size());
    });
    EXPECT_FALSE(dir.Exists("Browse.tmp"));
    EXPECT_EQ(data::DataState.slots[40].lockMode, 1);  // the saved lock mode is back
}

TEST_F(BrowseTest, EmptyListsAndTheFormBeforeTheList) {
    Fill(3);
    // Esc in the form before the list: nothing is drawn.
    EXPECT_EQ(Run(2, {k::kEsc}, [&] { EXPECT_EQ(Cells(5, 10, 10), " "); }), -1);
    EXPECT_EQ(Row(5).find_first_not_of(' '), std::string::npos);
    // A start the module refuses ends the list with its answer.
    Hooks.BrowseStart = [](int, std::string&, std::string&) { return 7; };
    EXPECT_EQ(Run(1, {k::kEnter}), 7);
    // A prefix no record has: an empty list.
    Hooks.BrowseStart = [](int, std::string& start, std::string& prefix) {
        start = prefix = "D";
        return 0;
    };
    EXPECT_EQ(Run(1, {k::kEnter}), -1);
    // A file the data layer cannot read is no empty list: the access message,
    // then back to the field with the status.
    Hooks.BrowseStart = nullptr;
    std::string shown;
    EXPECT_EQ(Run(4, {k::kEnter}, [&] {
                  for (int row = 1; row <= 25; ++row) shown += Row(row) + "\n";
              }),
              3);
    EXPECT_NE(shown.find(data::AccessErrorText()), std::string::npos) << shown;
    EXPECT_NE(shown.find(" (3)"), std::string::npos) << shown;
    EXPECT_EQ(console::ConsoleState.WindowDepth, 0);
}

TEST_F(BrowseTest, F4OpensTheLinkedListAndItsPickGoesToTheField) {
    Fill(3);
    std::vector<int> picked;
    Hooks.BrowsePick = [&](std::int16_t& list, int form, std::int16_t& field) {
        picked.push_back(list * 100 + form * 10 + field);
    };
    ConsoleState.EditingForm = 1;
    ConsoleState.EditingField = 4;
    // List 3, F4, then list 1: Down and Enter.
    EXPECT_EQ(Run(3, {0x3E00, k::kDown, k::kEnter}), -1);
    EXPECT_EQ(picked, std::vector<int>{114});
    EXPECT_EQ(Code(), "C002");
}

// A pop-up opened over the list (Alt+C, Alt+X) leaves the list as it was:
// what the pop-up would type goes nowhere.
TEST_F(BrowseTest, APopUpOverTheListLeavesItOpen) {
    Fill(5);
    ConsoleState.Calendar = [] { return std::string("7/12/2026"); };
    EXPECT_EQ(Run(1, {k::kDown, k::kAltC, k::kDown, k::kEnter}), 0);
    EXPECT_EQ(Code(), "C003");
    EXPECT_TRUE(ConsoleState.TypeAhead.empty());
}

// A link planted as the work file is not followed: the list works from memory
// and the file it points to stays as it was.
TEST_F(BrowseTest, APlantedWorkFileLinkIsNeverWrittenThrough) {
    Fill(5);
    const std::string target = dir.Write("user/precious.txt", "mine\n");
    for (const char* planted : {"Browse.tmp", "BROWSE.TMP"}) {
        SCOPED_TRACE(planted);
        ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/" + planted).c_str()), 0);
        // Down past the window and back up reads lines back from where they are kept.
        EXPECT_EQ(Run(1, {k::kDown, k::kDown, k::kDown, k::kUp, k::kUp, k::kUp, k::kDown, k::kDown, k::kDown, k::kEnter},
                      [&] { EXPECT_EQ(Shown(1), "C002 NAME NU"); }),
                  0);
        EXPECT_EQ(Code(), "C004");
        EXPECT_EQ(dir.Read("user/precious.txt"), "mine\n");
        struct stat st;
        EXPECT_EQ(::lstat((dir.path() + "/" + planted).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ::unlink((dir.path() + "/" + planted).c_str());
    }
}
