#include "data/RecentLists.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

using corvella::RecentLists;
namespace fs = std::filesystem;

namespace {

class RecentListsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("corvella-recent-" + std::to_string(rd()));
        fs::create_directories(dir_);
        ini_ = (dir_ / "Corvella.ini").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void WriteRaw(const std::string& text) const {
        std::ofstream(ini_, std::ios::binary) << text;
    }
    std::string ReadRaw() const {
        std::ifstream in(ini_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    size_t FilesInDir() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
        return n;
    }

    fs::path dir_;
    std::string ini_;
};

using Strings = std::vector<std::string>;

} // namespace

TEST(RecentListsAdd, FolderAndFileGoOnTop) {
    RecentLists r;
    r.AddRecent("/data/run1.txt");
    r.AddRecent("/other/run2.blr");
    EXPECT_EQ(r.folders, (Strings{"/other/", "/data/"}));
    EXPECT_EQ(r.files, (Strings{"/other/run2.blr", "/data/run1.txt"}));
    // Loading again moves the entries up instead of duplicating them.
    r.AddRecent("/data/run1.txt");
    EXPECT_EQ(r.folders, (Strings{"/data/", "/other/"}));
    EXPECT_EQ(r.files, (Strings{"/data/run1.txt", "/other/run2.blr"}));
}

TEST(RecentListsAdd, EqualIgnoringCaseReplacesTheOldEntry) {
    RecentLists r;
    r.AddRecent("/Data/Run1.TXT");
    r.AddRecent("/data/run1.txt");
    EXPECT_EQ(r.folders, (Strings{"/data/"}));
    EXPECT_EQ(r.files, (Strings{"/data/run1.txt"}));
}

TEST(RecentListsAdd, KeepsFiveOfEach) {
    RecentLists r;
    for (int i = 1; i <= 7; ++i) r.AddRecent("/d" + std::to_string(i) + "/f.txt");
    EXPECT_EQ(r.folders, (Strings{"/d7/", "/d6/", "/d5/", "/d4/", "/d3/"}));
    ASSERT_EQ(r.files.size(), 5u);
    EXPECT_EQ(r.files.front(), "/d7/f.txt");
    EXPECT_EQ(r.files.back(), "/d3/f.txt");
}

TEST(RecentListsAdd, SeparatorsAndOddPaths) {
    RecentLists r;
    r.AddRecent("C:\\runs\\old.txt");
    EXPECT_EQ(r.folders, (Strings{"C:\\runs\\"}));
    r.AddRecent("mixed/dir\\file.txt");
    EXPECT_EQ(r.folders.front(), "mixed/dir\\");
    // A bare name has no folder to remember.
    r.AddRecent("bare.txt");
    EXPECT_EQ(r.folders.size(), 2u);
    EXPECT_EQ(r.files.front(), "bare.txt");
    r.AddRecent("");
    EXPECT_EQ(r.files.size(), 3u);
}

TEST(RecentListsMenu, FoldersSeparatorFiles) {
    RecentLists r;
    r.folders = {"/a/", "/b/"};
    r.files = {"/a/x.txt"};
    const auto items = r.FillRecentMenu();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], std::make_pair(std::string("/a/"), true));
    EXPECT_EQ(items[1], std::make_pair(std::string("/b/"), true));
    EXPECT_EQ(items[2], std::make_pair(std::string("-"), false));
    EXPECT_EQ(items[3], std::make_pair(std::string("/a/x.txt"), false));
    EXPECT_EQ(RecentLists().FillRecentMenu().size(), 1u);
}

TEST_F(RecentListsFile, WriteThenReadGivesTheSameLists) {
    RecentLists r;
    r.AddRecent("/runs/b.txt");
    r.AddRecent("/work/a.cvl");
    ASSERT_TRUE(r.Write(ini_));
    EXPECT_EQ(ReadRaw(), "/work/\n/runs/\n-\n/work/a.cvl\n/runs/b.txt\n");
    RecentLists back;
    back.startFolder = "/program/";
    ASSERT_TRUE(back.Read(ini_));
    EXPECT_EQ(back.folders, r.folders);
    EXPECT_EQ(back.files, r.files);
    EXPECT_EQ(back.startFolder, "/work/");
    EXPECT_EQ(FilesInDir(), 1u);  // no temporary left behind

    // Nothing loaded: the switch line is written all the same.
    ASSERT_TRUE(RecentLists().Write(ini_));
    EXPECT_EQ(ReadRaw(), "-\n");
}

TEST_F(RecentListsFile, WriteReplacesALongerFileWhole) {
    WriteRaw(std::string(10000, 'x') + "\n-\n/old/file.txt\n");
    RecentLists r;
    r.files = {"/n.txt"};
    ASSERT_TRUE(r.Write(ini_));
    EXPECT_EQ(ReadRaw(), "-\n/n.txt\n");
}

TEST_F(RecentListsFile, MissingFileLeavesListsEmpty) {
    RecentLists r;
    r.folders = {"/stale/"};
    r.files = {"/stale/f"};
    r.startFolder = "/program/";
    EXPECT_FALSE(r.Read((dir_ / "absent.ini").string()));
    EXPECT_TRUE(r.folders.empty());
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(r.startFolder, "/program/");
    EXPECT_FALSE(r.Read(dir_.string()));  // a folder, not a file
}

TEST_F(RecentListsFile, WithoutSwitchLineEverythingIsAFolder) {
    WriteRaw("/a/\n/b/\n/c/x.txt\n");
    RecentLists r;
    ASSERT_TRUE(r.Read(ini_));
    EXPECT_EQ(r.folders, (Strings{"/a/", "/b/", "/c/x.txt"}));
    EXPECT_TRUE(r.files.empty());
}

TEST_F(RecentListsFile, BlankLinesSkippedAndDashPrefixSwitches) {
    WriteRaw("\n/a/\n\n\n-files follow\n\n/a/x.txt\n\n");
    RecentLists r;
    r.startFolder = "/program/";
    ASSERT_TRUE(r.Read(ini_));
    EXPECT_EQ(r.folders, (Strings{"/a/"}));
    EXPECT_EQ(r.files, (Strings{"/a/x.txt"}));
    EXPECT_EQ(r.startFolder, "/a/");

    // Without folders the open dialog keeps starting in the program folder.
    WriteRaw("-\n/a/x.txt\n");
    r.startFolder = "/program/";
    ASSERT_TRUE(r.Read(ini_));
    EXPECT_EQ(r.startFolder, "/program/");
}

TEST_F(RecentListsFile, LineEndsAndTheLastLine) {
    // CRLF from another system; the last line has no line feed and must keep
    // its last character; a one-character line is an entry like any other.
    WriteRaw("/a/\r\nb\r\n-\r\n/a/x.txt\n/a/y.txt");
    RecentLists r;
    ASSERT_TRUE(r.Read(ini_));
    EXPECT_EQ(r.folders, (Strings{"/a/", "b"}));
    EXPECT_EQ(r.files, (Strings{"/a/x.txt", "/a/y.txt"}));
}

TEST_F(RecentListsFile, LongLines) {
    const std::string longPath = "/" + std::string(600, 'p') + "/";
    const std::string hugeLine(20000, 'h');
    WriteRaw(longPath + "\n" + hugeLine + "\n/after/\n-\n/after/f.txt\n");
    RecentLists r;
    ASSERT_TRUE(r.Read(ini_));
    // A path past the old 500-character buffer is kept whole; a line no path
    // can be is dropped, and the lines after it still count.
    EXPECT_EQ(r.folders, (Strings{longPath, "/after/"}));
    EXPECT_EQ(r.files, (Strings{"/after/f.txt"}));
}

TEST_F(RecentListsFile, OverfullOrRepeatedFileIsTrimmed) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += "/d" + std::to_string(i) + "/\n";
    text += "/D0/\n-\n/f\n/F\n/g\n";
    WriteRaw(text);
    RecentLists r;
    ASSERT_TRUE(r.Read(ini_));
    EXPECT_EQ(r.folders, (Strings{"/d0/", "/d1/", "/d2/", "/d3/", "/d4/"}));
    EXPECT_EQ(r.files, (Strings{"/f", "/g"}));
}

TEST_F(RecentListsFile, EntriesTheFormatCannotCarryAreNotWritten) {
    RecentLists r;
    r.folders = {"-odd/", "/ok/", ""};
    r.files = {"/bad\nname.txt", "/ok/f.txt"};
    ASSERT_TRUE(r.Write(ini_));
    EXPECT_EQ(ReadRaw(), "/ok/\n-\n/ok/f.txt\n");
}

TEST_F(RecentListsFile, FailedWriteKeepsTheOldFile) {
    WriteRaw("/old/\n-\n/old/f\n");
    RecentLists r;
    r.files = {"/new/f"};
    // No such folder: nothing written, nothing created.
    EXPECT_FALSE(r.Write((dir_ / "missing" / "Corvella.ini").string()));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    // A folder standing where the file should be cannot be replaced.
    fs::create_directory(dir_ / "blocked.ini");
    EXPECT_FALSE(r.Write((dir_ / "blocked.ini").string()));
    EXPECT_TRUE(fs::is_directory(dir_ / "blocked.ini"));
    EXPECT_EQ(ReadRaw(), "/old/\n-\n/old/f\n");
    EXPECT_EQ(FilesInDir(), 2u);  // the old file and the folder, no temporary
}

TEST_F(RecentListsFile, WriteThroughASymlinkKeepsTheLink) {
    const fs::path real = dir_ / "real.ini";
    std::ofstream(real) << "-\n";
    const fs::path link = dir_ / "link.ini";
    fs::create_symlink(real, link);
    RecentLists r;
    r.files = {"/x"};
    ASSERT_TRUE(r.Write(link.string()));
    EXPECT_TRUE(fs::is_symlink(link));
    std::ifstream in(real);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "-\n/x\n");
}

// Only a regular file is ever written: a link is followed to a regular file
// and to nothing else, and a pipe, a device or a link to one stays as it
// is. A pipe in the file's place must not hang the start either.
TEST_F(RecentListsFile, OnlyRegularFilesAreWrittenAndAPipeDoesNotHang) {
    RecentLists r;
    r.files = {"/x"};
    const std::string pipe = (dir_ / "pipe.ini").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(r.Read(pipe)); // would block in the open if it tried
    EXPECT_FALSE(r.Write(pipe));
    EXPECT_TRUE(fs::is_fifo(pipe));

    // A device of our own making, as /dev/zero is one: the link to it
    // must not be followed (not even by root, who could replace it).
    std::vector<std::string> targets = {pipe, (dir_ / "nowhere").string()};
    const std::string device = (dir_ / "zero").string();
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) targets.push_back(device);
    for (const std::string& target : targets) {
        const fs::path link = dir_ / "Corvella.ini";
        fs::remove(link);
        fs::create_symlink(target, link);
        EXPECT_FALSE(r.Write(link.string())) << target;
        EXPECT_TRUE(fs::is_symlink(link)) << target;
        EXPECT_FALSE(r.Read(link.string())) << target;
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    if (targets.size() == 3) EXPECT_TRUE(fs::is_character_file(device));
    // Nothing else came into the folder: pipe, link and maybe the device.
    EXPECT_EQ(FilesInDir(), targets.size());
}

TEST_F(RecentListsFile, JunkBytesNeverCrash) {
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        std::string junk(static_cast<size_t>(rng() % 3000), '\0');
        for (char& c : junk) c = static_cast<char>(rng() % 7 == 0 ? '\n' : rng());
        WriteRaw(junk);
        RecentLists r;
        ASSERT_TRUE(r.Read(ini_));
        EXPECT_LE(r.folders.size(), RecentLists::kMaxEntries);
        EXPECT_LE(r.files.size(), RecentLists::kMaxEntries);
        for (const auto& f : r.folders) EXPECT_EQ(f.find('\n'), std::string::npos);
    }
}

TEST_F(RecentListsFile, IniPathProgramFolderElseConfigFolder) {
    EXPECT_EQ(RecentLists::IniPath(dir_.string() + "/"), dir_.string() + "/Corvella.ini");
    EXPECT_EQ(RecentLists::IniPath(dir_.string()), dir_.string() + "/Corvella.ini");

    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    const fs::path config = dir_ / "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // A program folder that does not exist cannot be written.
    const std::string path = RecentLists::IniPath((dir_ / "no-such-program-dir/").string());
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(path, (config / "Corvella" / "Corvella.ini").string());
    EXPECT_TRUE(fs::is_directory(config / "Corvella"));
}
