#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>

#include "../TestFiles.h"
#include "files/MethodFile.h"
#include "files/SafeWrite.h"

using namespace corvella;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// The names in a folder other than . and ..
int Entries(const std::string& folder) {
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        closedir(d);
    }
    return n;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

} // namespace

// Whatever step of a save fails, the file that was there is there still,
// whole, and nothing is left beside it.
TEST(ReplaceFile, AFailureAtAnyStepKeepsTheOldFile) {
    for (WriteStep step : {WriteStep::Create, WriteStep::Write, WriteStep::Sync, WriteStep::Close,
                           WriteStep::Rename}) {
        TempFile file("the old method\r\n", "m.cvl");
        chmod(file.path().c_str(), 0640);
        FailNextWriteAt(step);
        EXPECT_FALSE(ReplaceFile(file.path(), "the new method\r\n")) << static_cast<int>(step);
        EXPECT_EQ(ReadFile(file.path()), "the old method\r\n") << static_cast<int>(step);
        EXPECT_EQ(Entries(FolderOf(file.path())), 1) << static_cast<int>(step);
    }
    // Once the new file has its name, a failure to flush the folder cannot
    // bring the old one back: the save stands.
    TempFile file("old", "m.cvl");
    chmod(file.path().c_str(), 0640);
    FailNextWriteAt(WriteStep::SyncFolder);
    EXPECT_TRUE(ReplaceFile(file.path(), "new"));
    EXPECT_EQ(ReadFile(file.path()), "new");
    struct stat st {};
    ASSERT_EQ(stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u); // the replaced file's permissions
    // And the failure is used up: the next save goes through.
    EXPECT_TRUE(ReplaceFile(file.path(), "newer"));
    EXPECT_EQ(ReadFile(file.path()), "newer");
}

TEST(ReplaceFile, RefusesToReplaceAFolder) {
    TempFile file("", "x");
    const std::string folder = FolderOf(file.path()) + "/sub";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(ReplaceFile(folder, "bytes"));
    struct stat st {};
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Entries(FolderOf(file.path())), 2); // x and sub, no temporary
    rmdir(folder.c_str());
}

TEST(ReplaceFile, AMethodSaveThatCannotReachTheDiskSaysSoAndKeepsTheOldMethod) {
    TempFile old("Corvella 1.10 Method File\r\nthe user's work\r\n", "m.cvl");
    Workspace ws;
    RecordingMessages messages;
    ws.messages = &messages;
    FailNextWriteAt(WriteStep::Sync);
    EXPECT_FALSE(SaveMethodFile(ws, old.path(), false));
    EXPECT_EQ(ReadFile(old.path()), "Corvella 1.10 Method File\r\nthe user's work\r\n");
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "Failed to open file");
    EXPECT_EQ(messages.entries[0].caption, "Save Error");
    EXPECT_TRUE(SaveMethodFile(ws, old.path(), false));
    EXPECT_EQ(ReadFile(old.path()).substr(0, 27), "Corvella 1.10 Method File\r\n");
}
