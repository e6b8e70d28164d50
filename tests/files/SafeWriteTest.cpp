#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>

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
    // Both ways of making the temporary file: unnamed, and named as on a
    // file system without unnamed files.
    for (bool unnamed : {true, false}) {
        AllowUnnamedTemporaries(unnamed);
        for (WriteStep step : {WriteStep::Create, WriteStep::Write, WriteStep::Sync,
                               WriteStep::Link, WriteStep::Close, WriteStep::Rename}) {
            TempFile file("the old method\r\n", "m.cvl");
            chmod(file.path().c_str(), 0640);
            FailNextWriteAt(step);
            WriteFailure failure;
            const bool replaced = ReplaceFile(file.path(), "the new method\r\n", failure);
            // A named temporary file has no link step to fail.
            if (!unnamed && step == WriteStep::Link) {
                FailNextWriteAt(WriteStep::None);
                EXPECT_TRUE(replaced);
                continue;
            }
            EXPECT_FALSE(replaced) << static_cast<int>(step);
            EXPECT_EQ(failure.step, step);
            EXPECT_EQ(ReadFile(file.path()), "the old method\r\n") << static_cast<int>(step);
            EXPECT_EQ(Entries(FolderOf(file.path())), 1) << static_cast<int>(step);
        }
    }
    AllowUnnamedTemporaries(true);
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
    EXPECT_EQ(messages.entries[0].text,
              "Failed to open file\n" + old.path() + "\nNo space left on device");
    EXPECT_EQ(messages.entries[0].caption, "Save Error");
    EXPECT_TRUE(SaveMethodFile(ws, old.path(), false));
    EXPECT_EQ(ReadFile(old.path()).substr(0, 27), "Corvella 1.10 Method File\r\n");
}

// The reason a save failed reaches the user with the file's name: a missing
// folder, a full disk, a refused permission, memory that ran out.
TEST(ReplaceFile, FailuresSayWhichFileAndWhy) {
    WriteFailure failure;
    EXPECT_FALSE(ReplaceFile("/nonexistent-folder/m.cvl", "x", failure));
    EXPECT_EQ(SaveFailureText("/nonexistent-folder/m.cvl", failure),
              "Failed to open file\n/nonexistent-folder/m.cvl\nNo such folder");
    TempFile file("old", "m.cvl");
    FailNextWriteAt(WriteStep::Create);
    EXPECT_FALSE(ReplaceFile(file.path(), "new", failure));
    EXPECT_EQ(FailureReason(failure), "Permission denied");
    FailNextWriteAt(WriteStep::Write);
    EXPECT_FALSE(ReplaceFile(file.path(), "new", failure));
    EXPECT_EQ(FailureReason(failure), "No space left on device");
    EXPECT_FALSE(ReplaceFileWith(
        file.path(), [](std::ostream& out) { out << "half"; throw std::bad_alloc(); }, failure));
    EXPECT_EQ(FailureReason(failure), "Cannot allocate memory");
    EXPECT_EQ(ReadFile(file.path()), "old");
    EXPECT_EQ(Entries(file.dir()), 1);
}

// A file whose owner may not write it is the user's way of saying "keep
// this": no save replaces it, not even one run by root, who could.
TEST(ReplaceFile, ReadOnlyFilesAreNeverReplacedNotEvenByRoot) {
    TempFile file("Corvella 1.10 Method File\r\nkept\r\n", "m.cvl");
    ASSERT_EQ(chmod(file.path().c_str(), 0444), 0);
    if (geteuid() == 0) {
        // Root may write it as far as the system is concerned.
        EXPECT_EQ(access(file.path().c_str(), W_OK), 0);
    }
    WriteFailure failure;
    EXPECT_FALSE(ReplaceFile(file.path(), "new", failure));
    EXPECT_EQ(FailureReason(failure), "The file is read-only");
    EXPECT_EQ(ReadFile(file.path()), "Corvella 1.10 Method File\r\nkept\r\n");
    EXPECT_EQ(Entries(file.dir()), 1);

    Workspace ws;
    RecordingMessages messages;
    messages.answer = true;
    ws.messages = &messages;
    EXPECT_FALSE(SaveMethodFile(ws, file.path(), false));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_FALSE(messages.entries[0].question);
    EXPECT_EQ(messages.entries[0].caption, "Save Error");
    EXPECT_EQ(messages.entries[0].text,
              "Failed to open file\n" + file.path() + "\nThe file is read-only");
    EXPECT_EQ(ReadFile(file.path()), "Corvella 1.10 Method File\r\nkept\r\n");
    chmod(file.path().c_str(), 0644);
}

// A save replaces a method file without more ado, and anything else only
// when the user says Yes to a question that names the file.
TEST(MayReplace, AsksBeforeAnythingButAMethodIsReplaced) {
    TempFile method("Corvella 1.10 Method File\r\n", "old.cvl");
    TempFile run("raw run bytes", "run.blr");
    RecordingMessages messages;
    EXPECT_TRUE(MayReplace(method.path(), SaveKind::Method, &messages));
    EXPECT_TRUE(MayReplace(run.dir() + "/new.cvl", SaveKind::Method, &messages));
    EXPECT_TRUE(MayReplace(run.dir() + "/new.txt", SaveKind::Export, &messages));
    EXPECT_TRUE(messages.entries.empty());

    messages.answer = false;
    EXPECT_FALSE(MayReplace(run.path(), SaveKind::Method, &messages));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_TRUE(messages.entries[0].question);
    EXPECT_EQ(messages.entries[0].caption, kReplaceCaption);
    EXPECT_EQ(messages.entries[0].text, "The file\n" + run.path() +
                                            "\nis not a method file.\nDo you want to replace it "
                                            "with the method?");
    messages.answer = true;
    EXPECT_TRUE(MayReplace(run.path(), SaveKind::Method, &messages));
    // Without anyone to answer, nothing is replaced.
    EXPECT_FALSE(MayReplace(run.path(), SaveKind::Method, nullptr));

    // An export or a report asks before replacing any file, a method too.
    messages.entries.clear();
    EXPECT_TRUE(MayReplace(method.path(), SaveKind::Export, &messages));
    EXPECT_TRUE(MayReplace(run.path(), SaveKind::Report, &messages));
    ASSERT_EQ(messages.entries.size(), 2u);
    EXPECT_EQ(messages.entries[0].text, "The file\n" + method.path() +
                                            "\nalready exists and is a method file.\nDo you "
                                            "want to replace it?");
    EXPECT_EQ(messages.entries[1].text, "The file\n" + run.path() +
                                            "\nalready exists and is not a method file.\nDo "
                                            "you want to replace it?");

    // A folder is refused outright, with the reason.
    messages.entries.clear();
    EXPECT_FALSE(MayReplace(run.dir(), SaveKind::Export, &messages));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_FALSE(messages.entries[0].question);
    EXPECT_EQ(messages.entries[0].text,
              "Failed to open file\n" + run.dir() + "\nIt is a folder, not a file");
}

TEST(MayReplace, AMethodSaveAnsweredNoLeavesTheRunFileAlone) {
    TempFile run("raw run bytes", "run.blr");
    Workspace ws;
    RecordingMessages messages;
    ws.messages = &messages;
    EXPECT_FALSE(SaveMethodFile(ws, run.path(), false));
    EXPECT_EQ(ReadFile(run.path()), "raw run bytes");
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_TRUE(messages.entries[0].question);
    messages.answer = true;
    EXPECT_TRUE(SaveMethodFile(ws, run.path(), false));
    EXPECT_EQ(ReadFile(run.path()).substr(0, 8), "Corvella");
}

TEST(MayReplace, TheProposedMethodNameIsTheRunsWithCvl) {
    Workspace ws;
    EXPECT_EQ(ProposedMethodName(ws), "");
    ws.dataFileName = "/data/2026/run.blr";
    EXPECT_EQ(ProposedMethodName(ws), "run.cvl");
    ws.dataFileName = "C:\\runs\\chip.4.txt";
    EXPECT_EQ(ProposedMethodName(ws), "chip.4.cvl");
}

namespace {

bool UnnamedFilesWork(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

} // namespace

// While a large file is written its temporary file has no name, so a save
// killed on the way leaves nothing beside the old file.
TEST(ReplaceFile, ASaveKilledWhileWritingLeavesNothingBehind) {
    TempFile file("the old file", "m.cvl");
    if (!UnnamedFilesWork(file.dir())) GTEST_SKIP() << "no unnamed temporary files here";
    for (bool unnamed : {true, false}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AllowUnnamedTemporaries(unnamed);
            WriteFailure failure;
            ReplaceFileWith(
                file.path(),
                [](std::ostream& out) {
                    out << std::string(1 << 20, 'x');
                    out.flush();
                    _exit(0); // killed: no destructor, no clean-up
                },
                failure);
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(ReadFile(file.path()), "the old file");
        // Only the named way leaves a stray file, as it always did.
        EXPECT_EQ(Entries(file.dir()), unnamed ? 1 : 2) << unnamed;
        if (!unnamed)
            if (DIR* d = opendir(file.dir().c_str())) {
                while (dirent* e = readdir(d))
                    if (std::string(e->d_name).find(".tmp") != std::string::npos)
                        unlink((file.dir() + "/" + e->d_name).c_str());
                closedir(d);
            }
    }
    // Done whole, the new file takes the old one's name and permissions.
    chmod(file.path().c_str(), 0604);
    WriteFailure failure;
    ASSERT_TRUE(ReplaceFileWith(
        file.path(), [](std::ostream& out) { out << std::string(200000, 'y') << "end"; }, failure));
    EXPECT_EQ(ReadFile(file.path()), std::string(200000, 'y') + "end");
    struct stat st {};
    ASSERT_EQ(stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Entries(file.dir()), 1);
}
