/*
 * Checks that NativePath turns backslashes into slashes, makes the text UTF-8 and matches names on
 * disk regardless of case, and that FileExists matches the same way.
 */
#include <gtest/gtest.h>

#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::platform;

TEST(NativePath, BackslashesBecomeSlashesAndTextBecomesUtf8) {
    EXPECT_EQ(NativePath("DADES\\THRebut.dat"), "DADES/THRebut.dat");
    // The literal is split after the escape because \x takes every hex digit that follows it, and
    // A is one.
    EXPECT_EQ(NativePath("ADRE\x80" "A.txt"), "ADREÇA.txt");
}

TEST(NativePath, FindsANameThatDiffersOnlyInCase) {
    test::TempDir dir;
    dir.Write("Dades/THREBUT.DAT", "x");
    EXPECT_EQ(NativePath(dir.SystemDir() + "DADES\\THRebut.dat"), dir.path() + "/Dades/THREBUT.DAT");
    // An exact match is taken as it is; a missing name keeps its spelling.
    EXPECT_EQ(NativePath(dir.SystemDir() + "Dades\\THREBUT.DAT"), dir.path() + "/Dades/THREBUT.DAT");
    // The directory part is still matched to Dades on disk even though the file itself is missing.
    EXPECT_EQ(NativePath(dir.SystemDir() + "DADES\\Missing.dat"), dir.path() + "/Dades/Missing.dat");
}

TEST(NativePath, CaseBlindMatchCoversAccentedLetters) {
    test::TempDir dir;
    dir.Write("adreça.ini", "x");
    EXPECT_TRUE(FileExists(dir.SystemDir() + "ADRE\x80" "A.INI"));
}
