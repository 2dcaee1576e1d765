// The calculator: what keys do, the tape, the value it types, its state file.
#include "console/calculator.h"

#include <sys/stat.h>
#include <unistd.h>

#include "console/state.h"
#include "platform/key_decoder.h"
#include "support/console_fixture.h"

using namespace kuv;
using namespace kuv::console;
namespace k = kuv::platform::keys;

namespace {

CalculatorRun Press(const std::string& keys, CalculatorState start = {}) {
    CalculatorRun run;
    run.state = start;
    for (char c : keys) run.Key(c == '\n' ? k::kEnter : c == '\b' ? k::kBackspace : static_cast<std::int16_t>(c));
    return run;
}

// The tape's lines from the oldest shown, as value and operator.
std::vector<std::string> Tape(const CalculatorRun& run) {
    std::vector<std::string> lines;
    for (int i = run.state.topTape; i >= 1 && i <= 22; ++i) {
        const auto& line = run.state.tape[static_cast<std::size_t>(i)];
        char text[64];
        std::snprintf(text, sizeof text, "%.*f%s", line.decimals, line.value, line.op.c_str());
        lines.push_back(text);
    }
    return lines;
}

class CalculatorTest : public test::ConsoleTest {};

}  // namespace

TEST_F(CalculatorTest, KeysDisplayTapeAndResult) {
    struct {
        const char* keys;
        double display;
        int decimals;
        std::vector<std::string> tape;
        const char* result;
    } cases[] = {
        {"100+10%", 10, 0, {"100+", "10%"}, ""},
        {"100+10%=", 110, 0, {"100+", "10%", "10=", "110T"}, ""},
        {"7/2=R", 3.5, 2, {"7/", "2=", "3.5T", "3.50R"}, ""},
        {"0.125R", 0.12, 2, {"0.12R"}, ""},
        {"0.375R", 0.38, 2, {"0.38R"}, ""},
        {"50+123C", 50, 0, {"50+"}, ""},        // the entry dropped, "+" still pending:
        {"50+123C7=", 57, 0, {"50+", "7=", "57T"}, ""},
        {"12.5F", 12.5, 1, {}, "1250"},
        {"0.07F", 0.07, 2, {}, "7"},
        {"1.234F", 1.234, 3, {}, "123.4"},
        {"12\b3", 13, 0, {}, ""},
        {"1.25\b", 1.2, 1, {}, ""},
        {"5T*3=", -15, 0, {"-5*", "3=", "-15T"}, ""},
        {"3*4+F", 12, 0, {"3*", "4+"}, "1200"},  // not entering: the running result
        {"100+10%5=", 105, 0, {"100+", "10%", "5=", "105T"}, ""},  // a digit after % starts anew
        {"200+15%F", 30, 0, {"200+", "15%"}, "3000"},               // the percent is what F takes
        {"100+10%C5=", 105, 0, {"100+", "10%", "5=", "105T"}, ""},  // C drops it; "+" still pending
        {"12.5+3C", 12.5, 1, {"12.5+"}, ""},    // the running result shows with its decimals
        {"12.5+3CF", 12.5, 1, {"12.5+"}, "1250"},
    };
    for (const auto& c : cases) {
        const CalculatorRun run = Press(c.keys);
        EXPECT_NEAR(run.state.display, c.display, 1e-12) << c.keys;
        EXPECT_EQ(run.state.decimals, c.decimals) << c.keys;
        EXPECT_EQ(run.state.decimalMode, c.decimals > 0) << c.keys;
        EXPECT_EQ(Tape(run), c.tape) << c.keys;
        EXPECT_EQ(run.result, c.result) << c.keys;
    }
}

TEST_F(CalculatorTest, ClearAbandonsAnEntryThenClearsThenEmptiesTheTape) {
    CalculatorRun run = Press("50+123C");
    EXPECT_EQ(run.state.pending, "+");
    run.Key('C');
    EXPECT_EQ(run.state.display, 0);
    EXPECT_EQ(run.state.accumulator, 0);
    EXPECT_TRUE(run.state.cleared);
    EXPECT_EQ(Tape(run).size(), 1u);
    run.Key('c');
    EXPECT_TRUE(Tape(run).empty());
    EXPECT_EQ(run.state.topTape, 23);
}

TEST_F(CalculatorTest, TheTapeKeepsItsLast22Lines) {
    std::string keys;
    for (int i = 1; i <= 23; ++i) keys += std::to_string(i) + "+";
    const CalculatorRun run = Press(keys);
    EXPECT_EQ(run.state.topTape, 2);
    EXPECT_EQ(run.state.tape[1].value, 2);  // 1+ dropped off
    EXPECT_EQ(run.state.tape[22].value, 23);
    EXPECT_EQ(run.state.accumulator, 276);
}

TEST_F(CalculatorTest, ADivisionByZeroShowsAnErrorSignUntilAClear) {
    CalculatorRun run = Press("8/0=");
    EXPECT_TRUE(run.error);
    const std::string shown = run.DisplayText();
    EXPECT_EQ(shown.size(), 22u);
    EXPECT_EQ(shown.back(), 'E');
    EXPECT_EQ(shown.find_first_of("0123456789ainf"), std::string::npos) << shown;
    run.Key('5');  // nothing but a clear goes on
    EXPECT_TRUE(run.error);
    run.Key('C');
    EXPECT_FALSE(run.error);
    run.Key('4');
    run.Key('+');
    run.Key('1');
    run.Key('=');
    EXPECT_EQ(run.state.display, 5);
}

TEST_F(CalculatorTest, TheStateFileReadsBackByteForByteAndDamageGivesAnEmptyCalculator) {
    CalculatorRun run = Press("12.5+7.25%0.5*3R");
    run.state.column = 40;
    const std::string text = run.state.Serialise();
    CalculatorState back;
    ASSERT_TRUE(CalculatorState::Parse(text, back));
    EXPECT_EQ(back.Serialise(), text);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "40,19,3,3");  // four tape lines; R puts 3 in both
    // The largest values come back as they were; an unused line may have no operator.
    run.state.display = 1e308;
    run.state.tape[1].op = "";
    ASSERT_TRUE(CalculatorState::Parse(run.state.Serialise(), back));
    EXPECT_EQ(back.display, 1e308);
    EXPECT_EQ(back.tape[1].op, " ");
    for (const std::string& damaged : {text.substr(0, text.size() / 2), std::string("99,23,0,0\r\n"),
                                       std::string("x,y,z\r\n"), std::string(), text + "garbage"}) {
        CalculatorState s;
        s.display = 7;
        const bool whole = damaged == text + "garbage";  // what follows the state is never read
        EXPECT_EQ(CalculatorState::Parse(damaged, s), whole) << damaged.substr(0, 20);
        EXPECT_EQ(s.display, whole ? 3 : 0);
    }
}

// The state file as every program of the suite writes it: column, top tape
// line, display, accumulator; the three flags (-1 true, 0 false) and the
// decimals; the last key and the pending operator in quotes; 22 tape lines.
TEST_F(CalculatorTest, AStateFileIsWrittenInTheSuitesLayout) {
    session::Session.TermDir = dir.SystemDir();
    term->PushText("12.5+3=");
    term->PushKey(k::kEsc);
    Calculator();
    std::string expected = "55,20,15.5,15.5\r\n0,0,-1,1\r\n\"\",\"\"\r\n";
    for (int i = 1; i <= 19; ++i) expected += "0,0,0,\" \"\r\n";
    expected += "12.5,-1,1,\"+\"\r\n3,0,0,\"=\"\r\n15.5,-1,1,\"T\"\r\n";
    EXPECT_EQ(dir.Read("KUVCALC.TMP"), expected);
}

namespace {

// A state file with the given first lines and newest tape line; the other
// tape lines unused.
std::string StateFile(const std::string& first, const std::string& second, const std::string& newest) {
    std::string text = first + "\r\n" + second + "\r\n\"+\",\"+\"\r\n";
    for (int i = 1; i <= 21; ++i) text += "0,0,0,\" \"\r\n";
    return text + newest + "\r\n";
}

}  // namespace

// What another program of the suite may have left: read as what it means,
// and written back with its tape.
TEST_F(CalculatorTest, StateFilesOfOtherProgramsAreReadAsTheyMean) {
    struct {
        const char *first, *second, *newest;
        int column, topTape;
        bool cleared, entering, decimalMode, tapeDecimalMode;
    } cases[] = {
        {"40,22,12.5,12.5", "0,0,-1,1", "12.5,-1,1,\"+\"", 40, 22, false, false, true, true},
        {"40,22,12.5,12.5", "0,0,1,1", "12.5,1,1,\"+\"", 40, 22, false, false, true, true},
        {"40,22,12,12", "-1,-1,0,0", "12,0,0,\"+\"", 40, 22, true, true, false, false},
        {"1,22,12,12", "0,0,0,0", "12,0,0,\"+\"", 1, 22, false, false, false, false},
        {"55,22,12,12", "0,0,0,0", "12,0,0,\"+\"", 55, 22, false, false, false, false},
        {"56,22,12,12", "0,0,0,0", "12,0,0,\"+\"", 55, 22, false, false, false, false},
        {"80,22,12,12", "0,0,0,0", "12,0,0,\"+\"", 55, 22, false, false, false, false},
        {"0,22,12,12", "0,0,0,0", "12,0,0,\"+\"", 55, 22, false, false, false, false},
        {" 40 , 22 , 12.5 , 12.5 ", " -1 , 0 , -1 , 1 ", " 12.5 , -1 , 1 , \"+\" ", 40, 22, true, false, true, true},
        {"40,2,12.5,12.5", "0,0,-1,1", "12.5,-1,1,\"+\"", 40, 2, false, false, true, true},
    };
    for (const auto& c : cases) {
        const std::string text = StateFile(c.first, c.second, c.newest);
        CalculatorState s;
        ASSERT_TRUE(CalculatorState::Parse(text, s)) << c.first << " / " << c.second;
        EXPECT_EQ(s.column, c.column) << c.first;
        EXPECT_EQ(s.topTape, c.topTape) << c.first;
        EXPECT_EQ(s.cleared, c.cleared) << c.second;
        EXPECT_EQ(s.entering, c.entering) << c.second;
        EXPECT_EQ(s.decimalMode, c.decimalMode) << c.second;
        EXPECT_EQ(s.pending, "+");
        EXPECT_EQ(s.tape[22].decimalMode, c.tapeDecimalMode) << c.newest;
        EXPECT_EQ(s.tape[22].op, "+") << c.newest;
        EXPECT_DOUBLE_EQ(s.tape[22].value, c.tapeDecimalMode ? 12.5 : 12) << c.newest;
        // Written back, the tape is all there, in the suite's flags.
        const std::string written = s.Serialise();
        EXPECT_NE(written.find(c.tapeDecimalMode ? "\r\n12.5,-1,1,\"+\"\r\n" : "\r\n12,0,0,\"+\"\r\n"), std::string::npos)
            << written;
        CalculatorState again;
        ASSERT_TRUE(CalculatorState::Parse(written, again));
        EXPECT_EQ(again.Serialise(), written);
    }
}

// Opened on another program's state and left with Esc, the calculator keeps
// that program's display, accumulator and tape; only its column comes into
// the box's range.
TEST_F(CalculatorTest, EscOnAnotherProgramsStateKeepsItsTape) {
    session::Session.TermDir = dir.SystemDir();
    const std::string theirs = StateFile("56,22,12.5,12.5", "0,0,-1,1", "12.5,-1,1,\"+\"");
    dir.Write("KUVCALC.TMP", theirs);
    term->PushKey(k::kEsc);
    EXPECT_EQ(Calculator(), "");
    EXPECT_EQ(dir.Read("KUVCALC.TMP"), "55" + theirs.substr(2));
}

// A quote, a comma or a line end in a text field comes back as it was.
TEST_F(CalculatorTest, QuotedFieldsComeBackAsTheyWere) {
    for (const std::string text : {"\"", "\"\"", ",", "\r", "=\""}) {
        CalculatorState s;
        s.column = 40;
        s.topTape = 22;
        s.lastKey = text;
        s.pending = text.substr(0, 1);
        s.tape[22].op = text.substr(0, 1);
        const std::string written = s.Serialise();
        CalculatorState back;
        ASSERT_TRUE(CalculatorState::Parse(written, back)) << written;
        EXPECT_EQ(back.lastKey, text);
        EXPECT_EQ(back.pending, text.substr(0, 1));
        EXPECT_EQ(back.tape[22].op, text.substr(0, 1));
        EXPECT_EQ(back.Serialise(), written);
    }
    // A quote inside quotes is written twice.
    CalculatorState s;
    s.lastKey = "=\"";
    const std::string written = s.Serialise();
    EXPECT_EQ(written.substr(written.find("\r\n", written.find("\r\n") + 2) + 2, 10), "\"=\"\"\",\"\"\r\n");
}

// The box: opened on the keys, the tape of an earlier use, and the screen
// under it given back.
TEST_F(CalculatorTest, TheBoxShowsTheTapeOfTheLastUseAndGivesTheScreenBack) {
    session::Session.TermDir = dir.SystemDir();
    term->PushText("12.5+3=");
    term->PushKey(k::kEsc);
    EXPECT_EQ(Calculator(), "");
    EXPECT_TRUE(dir.Exists("KUVCALC.TMP"));
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        // The tape of the last use above the display, the box at the right edge.
        EXPECT_EQ(Cells(18, 55, 80), "\xDA" + std::string(24, '\xC4') + "\xBF");  // ┌────┐
        EXPECT_EQ(Cells(19, 55, 80), "\xB3" + std::string(18, ' ') + "12'5 +\xB3");
        EXPECT_EQ(Cells(20, 55, 80), "\xB3" + std::string(21, ' ') + "3 =\xB3");
        EXPECT_EQ(Cells(21, 55, 80), "\xB3" + std::string(18, ' ') + "15'5 T\xB3");
        EXPECT_EQ(Cells(23, 55, 80), "\xB3" + std::string(18, ' ') + "15'5  \xB3");
        t.onEmpty = nullptr;
        t.PushKey('F');
    };
    EXPECT_EQ(Calculator(), "1550");  // not entering: the total
    EXPECT_EQ(Row(21).find_first_not_of(' '), std::string::npos);  // the screen under it is back
    EXPECT_EQ(ConsoleState.WindowDepth, 0);
}

// The state file is the user's alone; a link planted under its name is
// replaced, never written through.
TEST_F(CalculatorTest, APlantedStateFileLinkIsReplacedNotFollowed) {
    session::Session.TermDir = dir.SystemDir();
    const std::string target = dir.Write("user/precious.txt", "mine\n");
    ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/KUVCALC.TMP").c_str()), 0);
    term->PushText("7*6=");
    term->PushKey(k::kEsc);
    Calculator();
    EXPECT_EQ(dir.Read("user/precious.txt"), "mine\n");
    struct stat st;
    ASSERT_EQ(::lstat((dir.path() + "/KUVCALC.TMP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
