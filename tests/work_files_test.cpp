// Work files are used only when they are plain files of this user: a link, a
// pipe or another user's file under the name is refused without waiting on it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/temp_dir.h"

using namespace kuv;
using platform::WorkFileStatus;

namespace {

// Name builds the path in the form the platform calls take (the work directory plus the file),
// while Path builds the plain POSIX path used for direct system calls such as symlink, mkfifo,
// chown and lstat.
class WorkFilesTest : public ::testing::Test {
protected:
    std::string Name(const std::string& file) const { return dir.SystemDir() + file; }
    std::string Path(const std::string& file) const { return dir.path() + "/" + file; }
    // Uses lstat, so a link reports its own mode rather than its target's; if the call fails, st
    // stays zeroed and the mode reads as 0.
    mode_t Mode(const std::string& file) const {
        struct stat st {};
        ::lstat(Path(file).c_str(), &st);
        return st.st_mode;
    }
    test::TempDir dir;
};

}  // namespace

TEST_F(WorkFilesTest, OnlyAPlainFileOfThisUserIsUsed) {
    dir.Write("target", "the user's own\n");
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);  // an open would wait for a writer
    dir.Write("mine", "mine\n");
    struct Case {
        const char* name;
        WorkFileStatus status;
    } cases[] = {
        {"missing", WorkFileStatus::Ok}, {"mine", WorkFileStatus::Ok}, {"link", WorkFileStatus::Link},
        {"pipe", WorkFileStatus::NotOurs},
    };
    // Each case is checked three ways: CheckWorkFile, OpenWorkFile asked to create, and
    // ReadWorkFile.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::CheckWorkFile(Name(c.name)), c.status);
        WorkFileStatus status;
        const int fd = platform::OpenWorkFile(Name(c.name), true, status);
        EXPECT_EQ(status, c.status);
        // A descriptor is expected exactly when the status is Ok, so the link and the pipe must
        // come back negative.
        EXPECT_EQ(fd >= 0, c.status == WorkFileStatus::Ok);
        if (fd >= 0) ::close(fd);
        ::unlink(Path("missing").c_str());
        dir.Write("mine", "mine\n");
        // Only "mine" yields content: "missing" was just unlinked, and the link and the pipe are
        // refused as above.
        EXPECT_EQ(platform::ReadWorkFile(Name(c.name), status).has_value(), c.name == std::string("mine"));
    }
    // The target's unchanged bytes show that nothing was written through the link.
    EXPECT_EQ(dir.Read("target"), "the user's own\n");
    EXPECT_TRUE(S_ISFIFO(Mode("pipe")));
}

TEST_F(WorkFilesTest, AnotherUsersFileIsNeitherReadNorWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    dir.Write("theirs", "someone else's\n");
    ASSERT_EQ(::chown(Path("theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // Mode 0666 lets anyone write the file, so any refusal has to come from its owner, not from
    // its permissions.
    ASSERT_EQ(::chmod(Path("theirs").c_str(), 0666), 0);
    EXPECT_EQ(platform::CheckWorkFile(Name("theirs")), WorkFileStatus::NotOurs);
    WorkFileStatus status;
    EXPECT_LT(platform::OpenWorkFile(Name("theirs"), true, status), 0);
    EXPECT_EQ(status, WorkFileStatus::NotOurs);
    EXPECT_FALSE(platform::ReadWorkFile(Name("theirs"), status));
    EXPECT_EQ(dir.Read("theirs"), "someone else's\n");
}

TEST_F(WorkFilesTest, AFileLeftReadableByOthersBecomesTheUsersAlone) {
    dir.Write("old", "from an earlier version\n");
    ASSERT_EQ(::chmod(Path("old").c_str(), 0644), 0);
    WorkFileStatus status;
    // Opening without the create flag still succeeds here, and it narrows the mode from 0644 to
    // 0600.
    const int fd = platform::OpenWorkFile(Name("old"), false, status);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Mode("old") & 0777, 0600u);
}

TEST_F(WorkFilesTest, AFileLargerThanAskedIsNotRead) {
    dir.Write("large", std::string(70000, 'x'));
    WorkFileStatus status;
    // 70000 bytes against a limit of 65536 gives TooLarge; the same file read with a limit of
    // 70000 returns all of it, so the limit itself is allowed.
    EXPECT_FALSE(platform::ReadWorkFile(Name("large"), status, 65536));
    EXPECT_EQ(status, WorkFileStatus::TooLarge);
    EXPECT_EQ(platform::ReadWorkFile(Name("large"), status, 70000).value_or("").size(), 70000u);
}
