// The screen device over a long spool: keys are acted on while the rest of
// the spool is still being read.
#include <fcntl.h>

#include "devices.h"
#include "platform/key_decoder.h"
#include "print/spool_reader.h"
#include "support/console_fixture.h"

using namespace kuv;
namespace k = kuv::platform::keys;

namespace {

class ScreenPagesTest : public test::ConsoleTest {
protected:
    // A spool of `pages` pages of one line each, opened and read up to its
    // first page, as the print program opens it for the screen.
    void OpenLongSpool(int pages) {
        std::string text = "DEVICEPANTALLA\r\n";
        for (int page = 1; page <= pages; ++page)
            text += "PAGE 66 \r\n 1 ,PAGE " + std::to_string(page) + " OF A LONG REPORT, 1 \r\n";
        const std::string path = dir.Write("long.tmp", text);
        spool = std::make_unique<print::SpoolFile>(::open(path.c_str(), O_RDONLY));
        print::SpoolError error;
        ASSERT_TRUE(spool->ReadPages(1, error));
    }
    // The screen's way of reading the rest, a few pages a step, counted.
    bool Show() {
        const tools::ReadStep readSpool = tools::ReadInSteps(*spool, spoolError, 16);
        std::string error;
        return tools::ShowPages(spool->Layout().Document(), [&](std::string& why) {
            ++steps;
            return readSpool(why);
        }, error);
    }
    print::SpoolError spoolError;
    std::unique_ptr<print::SpoolFile> spool;
    int steps = 0;
};

}  // namespace

// Keys typed at once: each is acted on as soon as the screen is drawn,
// long before the spool's last page is read; what the keys ask for past
// the pages read so far is read first.
TEST_F(ScreenPagesTest, KeysAreActedOnWhileTheRestIsRead) {
    OpenLongSpool(3000);
    term->PushKey('+');
    term->PushKey('+');
    int asked = 0;
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        if (++asked == 1) {
            EXPECT_EQ(Row(1).substr(0, 23), "PAGE 3 OF A LONG REPORT");
            EXPECT_NE(Row(25).find("3/..."), std::string::npos) << Row(25);
            EXPECT_LT(spool->Layout().PagesDone(), 100u);
            t.PushKey(k::kEnd);  // the last page: the whole spool is read for it
        } else if (asked == 2) {
            EXPECT_EQ(Row(1).substr(0, 26), "PAGE 3000 OF A LONG REPORT");
            EXPECT_NE(Row(25).find("3000/3000"), std::string::npos) << Row(25);
        }
    };
    EXPECT_TRUE(Show());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(spool->Layout().Finished());
}

// Left alone, the screen reads the whole spool and then gives the count.
TEST_F(ScreenPagesTest, LeftAloneTheWholeSpoolIsReadAndCounted) {
    OpenLongSpool(500);
    int checked = 0;
    term->onEmpty = [&](platform::MemoryTerminal&) {
        // Asked for a key between steps, then once all is read.
        if (!spool->Layout().Finished() || checked++ > 0) return;
        EXPECT_NE(Row(25).find("1/500"), std::string::npos) << Row(25);
    };
    EXPECT_TRUE(Show());
    EXPECT_EQ(checked, 1);
    EXPECT_GT(steps, 10);
}
