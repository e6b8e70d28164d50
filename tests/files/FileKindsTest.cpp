// Only regular files are read. A pipe blocks whoever opens it for reading
// until something writes to it, so a load of one would hang the program;
// a device feeds bytes without end. Every reader is tried on each kind,
// and none may wait: the test itself would hang if one did.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "data/CompoundFile.h"
#include "data/FileBytes.h"
#include "data/RecentLists.h"
#include "data/TextReaders.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

// A folder with a pipe, a link to it, a link to a regular file and one to
// nothing.
struct Kinds {
    TempFile regular{"Corvella 1.10 Method File\n\n", "m.cvl"};
    std::string fifo = regular.dir() + "/pipe.cvl";
    std::string linkToFifo = regular.dir() + "/to-pipe.cvl";
    std::string linkToFile = regular.dir() + "/to-file.cvl";
    Kinds() {
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(symlink(fifo.c_str(), linkToFifo.c_str()), 0);
        EXPECT_EQ(symlink(regular.path().c_str(), linkToFile.c_str()), 0);
    }
    ~Kinds() {
        unlink(fifo.c_str());
        unlink(linkToFifo.c_str());
        unlink(linkToFile.c_str());
    }
};

} // namespace

TEST(FileKinds, OnlyRegularFilesAndLinksToThemAreOpened) {
    Kinds k;
    OpenFailure why;
    const int fd = OpenRegularFile(k.linkToFile, &why);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    EXPECT_EQ(OpenRegularFile(k.fifo, &why), -1);
    EXPECT_TRUE(why.notRegular);
    EXPECT_EQ(why.reason, "It is a pipe, not a file");
    EXPECT_EQ(OpenRegularFile(k.linkToFifo, &why), -1);
    EXPECT_EQ(why.reason, "It is a pipe, not a file");
    EXPECT_EQ(OpenRegularFile("/dev/null", &why), -1);
    EXPECT_EQ(why.reason, "It is a device, not a file");
    EXPECT_EQ(OpenRegularFile(k.regular.dir(), &why), -1);
    EXPECT_EQ(why.reason, "It is a folder, not a file");
    EXPECT_EQ(OpenRegularFile(k.regular.dir() + "/missing", &why), -1);
    EXPECT_FALSE(why.notRegular);
    EXPECT_EQ(why.reason, "No such file or directory");
}

TEST(FileKinds, EveryReaderRefusesAPipeWithoutWaiting) {
    Kinds k;
    for (const std::string& path : {k.fifo, k.linkToFifo}) {
        Workspace ws;
        RecordingMessages messages;
        ws.messages = &messages;
        EXPECT_FALSE(LoadFile(ws, path, true));
        ASSERT_EQ(messages.entries.size(), 1u);
        EXPECT_EQ(messages.entries[0].text,
                  "Unable to read file\n" + path + "\nIt is a pipe, not a file");
        messages.entries.clear();
        EXPECT_FALSE(ReadMethodFile(ws, path));
        ASSERT_EQ(messages.entries.size(), 1u);
        EXPECT_EQ(messages.entries[0].text,
                  "Method file open failure\n" + path + "\nIt is a pipe, not a file");
        EXPECT_FALSE(LoadCommand(ws, path));

        std::string bytes = "left";
        EXPECT_FALSE(ReadWholeFile(path, bytes));
        FileBytes file;
        EXPECT_FALSE(file.Open(path));
        CompoundFile cf;
        cf.Open(path); // an empty document: nothing in it is found
        RecentLists recent;
        EXPECT_FALSE(recent.Read(path));
    }
    // A link to a method file is the method file.
    Workspace ws;
    EXPECT_TRUE(ReadMethodFile(ws, k.linkToFile));
}
