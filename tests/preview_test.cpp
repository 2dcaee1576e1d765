// The screen device reads the spool between keys: a key that comes while a
// long spool is still being read is acted on before the rest is read, and
// with no key the whole spool is read and its pages counted.
#include <gtest/gtest.h>

#include <string>

#include "devices.h"
#include "platform/key_decoder.h"
#include "print/spool.h"
#include "print/spool_reader.h"
#include "platform/files.h"
#include "support/console_fixture.h"

using namespace kuv;
namespace k = platform::keys;

namespace {

constexpr int kPages = 600;

class PreviewTest : public test::ConsoleTest {
protected:
    PreviewTest() {
        EXPECT_TRUE(print::SpoolOpen("PANTALLA"));
        for (int page = 1; page <= kPages; ++page) {
            print::SpoolPage(66);
            for (int line = 1; line <= 60; ++line) print::SpoolLine(1, "P" + std::to_string(page) + " L" + std::to_string(line), 1);
        }
        EXPECT_TRUE(print::SpoolClose());
        platform::WorkFileStatus status;
        spool = std::make_unique<print::SpoolFile>(platform::OpenWorkFileToRead(print::SpoolFileName(), status));
        print::SpoolError error;
        EXPECT_TRUE(spool->ReadPages(1, error));
    }
    // Reads the spool a few pages a step, counting the steps.
    tools::ReadMore StepReader() {
        return [this](std::string&, bool& done) {
            ++steps;
            print::SpoolError error;
            if (!spool->ReadPages(spool->Layout().PagesDone() + 50, error)) return false;
            done = spool->Layout().Finished();
            return true;
        };
    }
    std::unique_ptr<print::SpoolFile> spool;
    int steps = 0;
};

}  // namespace

TEST_F(PreviewTest, AKeyIsActedOnBeforeTheRestOfTheSpoolIsRead) {
    // Two steps of reading, then Page Down; Esc once its screen is drawn.
    int asked = 0;
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        if (++asked == 3) t.PushKey(k::kPgDn);
        else if (asked > 3) t.PushKey(27);
    };
    std::string error;
    ASSERT_TRUE(tools::ShowPages(spool->Layout().Document(), StepReader(), error)) << error;
    EXPECT_EQ(steps, 2);
    EXPECT_LT(spool->Layout().PagesDone(), static_cast<std::size_t>(kPages));
    // A screenful further down the first page; the number of pages still unknown.
    EXPECT_EQ(Row(1).substr(0, 6), "P1 L25");
    EXPECT_NE(Row(25).find("1/..."), std::string::npos) << Row(25);
}

TEST_F(PreviewTest, WithoutAKeyTheWholeSpoolIsReadAndCounted) {
    std::string error;
    // No key comes while reading; the first one asked for after it is Esc.
    ASSERT_TRUE(tools::ShowPages(spool->Layout().Document(), StepReader(), error)) << error;
    EXPECT_EQ(spool->Layout().PagesDone(), static_cast<std::size_t>(kPages));
    EXPECT_GE(steps, kPages / 50);
    EXPECT_NE(Row(25).find("1/" + std::to_string(kPages)), std::string::npos) << Row(25);
}
