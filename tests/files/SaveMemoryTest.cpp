// A method saved with a large run's data goes to the file as it is made:
// the save needs a small buffer, not copies of the whole text, so a run that
// fits in memory can always be saved.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "TestFiles.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The process's address space now, in bytes.
size_t AddressSpace() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kb = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            break;
        }
        status.ignore(1 << 12, '\n');
    }
    return kb * 1024;
}

// A flow-cell pair table of `curves` curves of `points` points each.
std::string LargeRun(int curves, int points) {
    std::string text;
    for (int c = 0; c < curves; ++c) {
        const std::string title = "r Fc=" + std::to_string(c % 4 + 1) + " - " + std::to_string(c / 4 + 1);
        text += (c ? "\t" : "") + title + "_X\t" + title + "_Y";
    }
    text += '\n';
    char cell[64];
    for (int j = 0; j < points; ++j) {
        for (int c = 0; c < curves; ++c) {
            std::snprintf(cell, sizeof cell, "%s%.1f\t%.4f", c ? "\t" : "", j * 0.5, 10.0 + c * 0.01 + j * 1e-4);
            text += cell;
        }
        text += '\n';
    }
    return text;
}

} // namespace

TEST(SaveMemory, AMethodWithItsDataNeedsNoCopyOfItsText) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer reserves address space of its own";
    TempFile run(LargeRun(200, 2500), "large.txt");
    Workspace ws;
    ASSERT_TRUE(LoadFile(ws, run.path(), false));
    const MethodStamp stamp{"01:02:03", "09/12/2026", "261209"};
    const std::string whole = run.dir() + "/whole.cvl", limited = run.dir() + "/limited.cvl";
    ASSERT_TRUE(SaveMethodFile(ws, whole, true, stamp));
    struct stat st {};
    ASSERT_EQ(stat(whole.c_str(), &st), 0);
    const size_t text = static_cast<size_t>(st.st_size);
    ASSERT_GT(text, size_t(4) << 20);

    // The same save with less memory to spare than half the text: a save
    // that held the text in memory even once could not be made.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = AddressSpace() + text / 2;
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        _exit(SaveMethodFile(ws, limited, true, stamp) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the save died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(corvella::test::ReadFile(limited) == corvella::test::ReadFile(whole));
    std::remove(whole.c_str());
    std::remove(limited.c_str());
}
