#include "console/help_viewer.h"

#include <unistd.h>

#include <cstdio>

#include "platform/key_decoder.h"
#include "support/console_fixture.h"

using namespace kuv;
namespace k = kuv::platform::keys;

namespace {

class HelpViewerTest : public test::ConsoleTest {
protected:
    HelpViewerTest() {
        old_ = ::get_current_dir_name();
        EXPECT_EQ(::chdir(dir.path().c_str()), 0);
        session::Session.Platform = "DOS";
    }
    ~HelpViewerTest() override {
        EXPECT_EQ(::chdir(old_), 0);
        std::free(old_);
    }
    void WriteHelp(const std::string& topic, int lines) {
        std::string data;
        for (int i = 1; i <= lines; ++i) {
            char line[81];
            std::snprintf(line, sizeof line, "%-80s", ("LINE " + std::to_string(i)).c_str());
            data += line;
        }
        dir.Write("AJUDA/" + topic + ".HLP", data);
    }
    // The help line shown on an inside row, from the text column on.
    std::string Shown(int insideRow) { return test::ConsoleTest::Cells(4 + insideRow, 3, 10); }
    // Runs the viewer over the keys given, checking the screen before the Esc.
    void Run(const std::string& topic, std::vector<std::int16_t> keys, std::function<void()> check) {
        for (auto key : keys) term->PushKey(key);
        term->onEmpty = [check](platform::MemoryTerminal& t) {
            check();
            t.onEmpty = nullptr;
            t.PushKey(27);
        };
        console::ShowHelp(topic);
    }
    char* old_;
};

}  // namespace

TEST_F(HelpViewerTest, PagesThroughAThirtyLineFile) {
    WriteHelp("T01", 30);
    Run("T01", {}, [&] {
        EXPECT_EQ(Shown(1), "LINE 1  ");
        EXPECT_EQ(Shown(17), "LINE 17 ");
    });
    Run("T01", {k::kEnd}, [&] {
        EXPECT_EQ(Shown(1), "LINE 14 ");
        EXPECT_EQ(Shown(17), "LINE 30 ");
    });
    Run("T01", {k::kEnd, k::kPgUp}, [&] {
        EXPECT_EQ(Shown(1), "LINE 1  ");
        EXPECT_EQ(Shown(17), "LINE 17 ");
    });
    Run("T01", {k::kEnd, k::kDown, k::kUp, k::kUp}, [&] {
        EXPECT_EQ(Shown(1), "LINE 12 ");
        EXPECT_EQ(Shown(17), "LINE 28 ");
    });
    Run("T01", {k::kPgDn, k::kPgDn, k::kHome, k::kDown}, [&] { EXPECT_EQ(Shown(1), "LINE 2  "); });
    // The screen below comes back, and the work file is gone.
    EXPECT_EQ(Row(10), std::string(80, ' '));
    EXPECT_FALSE(dir.Exists("WinPush.tmp"));
}

TEST_F(HelpViewerTest, SwitchBytesChangeTheColourKind) {
    std::string record = std::string("a\x1e" "b\x1e" "c\x1f" "d\x1f" "e\x10" "f\x10" "g");
    record.resize(80, ' ');
    dir.Write("AJUDA/T02.HLP", record);
    Run("T02", {}, [&] {
        EXPECT_EQ(Cells(5, 3, 9), "abcdefg");
        EXPECT_EQ(term->ReadCell(5, 3).colour, 0x07);  // normal
        EXPECT_EQ(term->ReadCell(5, 4).colour, 0x0F);  // highlighted
        EXPECT_EQ(term->ReadCell(5, 6).colour, 0x70);  // underlined: the input kind
        EXPECT_EQ(term->ReadCell(5, 8).colour, 0x70);  // reverse
        EXPECT_EQ(term->ReadCell(5, 9).colour, 0x07);
    });
}

TEST_F(HelpViewerTest, MissingShortAndRaggedFilesShowWhatThereIs) {
    Run("NONE", {k::kDown, k::kEnd}, [&] {
        EXPECT_EQ(Shown(1), "NO HI HA");
        EXPECT_EQ(Shown(2), std::string(8, ' '));
    });
    dir.Write("AJUDA/RAG.HLP", "SHORT");  // not a whole record
    Run("RAG", {k::kDown}, [&] { EXPECT_EQ(Shown(1), "SHORT   "); });
    dir.Write("AJUDA/EMPTY.HLP", "");
    Run("EMPTY", {k::kPgDn}, [&] { EXPECT_EQ(Shown(1), "NO HI HA"); });
}

TEST_F(HelpViewerTest, F1OpensTheHelpAboutHelpButNotFromItself) {
    WriteHelp("T01", 3);
    WriteHelp("PELKORAN", 2);
    int f1Screens = 0;
    term->PushKey(k::kF1);
    term->PushKey(k::kF1);  // inside PELKORAN: nothing
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        ++f1Screens;
        EXPECT_EQ(console::ConsoleState.WindowDepth, 2);
        t.onEmpty = [&](platform::MemoryTerminal& t2) {
            EXPECT_EQ(console::ConsoleState.WindowDepth, 1);
            t2.onEmpty = nullptr;
            t2.PushKey(27);
        };
        t.PushKey(27);
    };
    console::ShowHelp("T01");
    EXPECT_EQ(f1Screens, 1);
    EXPECT_EQ(console::ConsoleState.WindowDepth, 0);
}

TEST_F(HelpViewerTest, OnWindowsTheLauncherIsRunAndNothingIsDrawn) {
    session::Session.Platform = "WIN";
    const std::string script = dir.Write("comspec.sh", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    ::chmod(script.c_str(), 0755);
    test::ScopedEnv comspec("COMSPEC", script.c_str());
    console::ShowHelp("T01");
    EXPECT_EQ(dir.Read("args.txt"), "/C ZUNKAR AJUDA\\T01.HTM\n");
    EXPECT_EQ(term->eventsRead, 0);
    EXPECT_EQ(Row(4), std::string(80, ' '));
    EXPECT_EQ(term->suspensions, 1);
}

// Help records are 80 bytes whatever the terminal's width, and the window
// is as wide as one; the push file's two-digit coordinates hold on a large
// terminal, so the screen comes back as it was.
TEST_F(HelpViewerTest, WideAndTallTerminalsShowThe80ByteRecords) {
    for (auto [rows, cols] : {std::pair{30, 120}, std::pair{60, 200}}) {
        term->Resize(rows, cols);
        term->Clear();
        term->MoveCursor(2, 1);
        term->Write("UNDER THE HELP");
        WriteHelp("T02", 100);
        Run("T02", {k::kDown}, [&] {
            EXPECT_EQ(Shown(1), "LINE 2  ");
            EXPECT_EQ(term->ReadCell(4, 80).ch, 0xBB);  // ╗: the window ends at column 80
            EXPECT_EQ(term->ReadCell(rows - 3, 1).ch, 0xC8);  // ╚: as tall as the screen allows
        });
        EXPECT_EQ(Row(2).substr(0, 14), "UNDER THE HELP");
        EXPECT_EQ(Row(5).find_first_not_of(' '), std::string::npos) << rows << "x" << cols;
        EXPECT_EQ(console::ConsoleState.WindowDepth, 0);
    }
}

TEST_F(HelpViewerTest, ThePageOfTheSessionsLanguageWhenThereIsOne) {
    WriteHelp("T03", 3);
    dir.Write("AJUDA/SPA/T03.HLP", std::string("AYUDA") + std::string(75, ' '));
    session::Session.Idioma = "SPA";
    Run("T03", {}, [&] { EXPECT_EQ(Shown(1), "AYUDA   "); });
    session::Session.Idioma = "GLG";  // none of its own: the Catalan page
    Run("T03", {}, [&] { EXPECT_EQ(Shown(1), "LINE 1  "); });
}

// A terminal made smaller while the help is open: the window is laid out
// for it again, whole, and the screen under it still comes back.
TEST_F(HelpViewerTest, TheWindowFollowsTheTerminalsSize) {
    term->Resize(60, 120);
    term->MoveCursor(2, 1);
    term->Write("UNDER THE HELP");
    WriteHelp("T04", 100);
    term->PushKey(k::kPgDn);
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        if (t.Rows() == 60) {
            EXPECT_EQ(t.ReadCell(57, 1).ch, 0xC8);  // ╚ on row 57
            t.Resize(25, 80, true);
            return;
        }
        EXPECT_EQ(t.ReadCell(22, 1).ch, 0xC8);  // ╚: the whole window on the smaller screen
        EXPECT_EQ(t.ReadCell(22, 80).ch, 0xBC);
        EXPECT_EQ(Shown(1), "LINE 49 ");  // the page that was shown stays
        t.onEmpty = nullptr;
        t.PushKey(27);
    };
    console::ShowHelp("T04");
    EXPECT_EQ(Row(2).substr(0, 14), "UNDER THE HELP");
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(Row(row).find_first_not_of(' '), std::string::npos) << row;
    term->Resize(60, 120);
    for (int row = 26; row <= 60; ++row) EXPECT_EQ(Row(row).find_first_not_of(' '), std::string::npos) << row;
}

// Where the command interpreter is missing or does not run, the help is shown
// in the viewer; where there is no help file either, the viewer says so in
// the session's language.
TEST_F(HelpViewerTest, WithoutACommandInterpreterTheViewerShowsTheHelp) {
    session::Session.Platform = "WIN";
    WriteHelp("T01", 3);
    for (const char* comspec : {"", "/no/such/interpreter", "/bin/false"}) {
        SCOPED_TRACE(comspec);
        test::ScopedEnv variable("COMSPEC", comspec);
        Run("T01", {}, [&] { EXPECT_EQ(Shown(1), "LINE 1  "); });
        EXPECT_EQ(console::ConsoleState.WindowDepth, 0);
    }
    struct {
        const char* language;
        std::string text;
    } noHelp[] = {
        {"CAT", "NO HI HA AJUDA PER A AQUESTA PANTALLA"},
        {"SPA", "NO HAY AYUDA PARA ESTA PANTALLA"},
        {"GLG", "NON HAI AXUDA PARA ESTA PANTALLA"},
        {"OCI", "NON I A AJUDA ENT\xB7 AGUESTA PANTALHA"},
    };
    test::ScopedEnv variable("COMSPEC", nullptr);
    for (const auto& c : noHelp) {
        session::Session.Idioma = c.language;
        Run("T99", {}, [&] { EXPECT_EQ(Cells(5, 3, 2 + static_cast<int>(c.text.size())), c.text) << c.language; });
    }
}
