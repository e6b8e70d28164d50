#include "data/CompoundFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <set>

#include "data/Messages.h"
#include "data/CfbTestWriter.h"

using corvella::CompoundFile;
using corvella::RecordingMessages;
using namespace cfbtest;

namespace {

std::vector<std::string> Names(const std::vector<CompoundFile::Entry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

CompoundFile OpenBytes(std::vector<uint8_t> bytes, RecordingMessages* msgs = nullptr) {
    CompoundFile cf;
    cf.messages = msgs;
    cf.OpenImage(std::move(bytes));
    return cf;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

TEST(CompoundFile, ReadsStreamsEitherSideOfTheMiniCutoff) {
    Writer w;
    auto small = Pattern(4095, 1), big = Pattern(4096, 2), tiny = Pattern(1, 3);
    w.Stream(0, "Small", small);
    w.Stream(0, "Big", big);
    w.Stream(0, "Tiny", tiny);
    auto image = w.Build();
    {
        CompoundFile cf = OpenBytes(image);
        EXPECT_EQ(cf.ReadStream("Small"), small);
        EXPECT_EQ(cf.ReadStream("Big"), big);
        EXPECT_EQ(cf.ReadStream("Tiny"), tiny);
    }
    // Without a mini stream only the 4096-byte stream can still be read, and
    // every small read says why it failed.
    Put32(image, w.EntryOffset(0) + 0x74, static_cast<uint32_t>(-1));
    RecordingMessages msgs;
    CompoundFile cf = OpenBytes(image, &msgs);
    EXPECT_TRUE(cf.ReadStream("Small").empty());
    EXPECT_TRUE(cf.ReadStream("Tiny").empty());
    EXPECT_EQ(cf.ReadStream("Big"), big);
    ASSERT_EQ(msgs.entries.size(), 1u);  // once for the file, not once per stream
    EXPECT_EQ(msgs.entries[0].text, "No small block defined");
    EXPECT_EQ(msgs.entries[0].caption, "OLE Error");
}

TEST(CompoundFile, ReadsThroughOneAndSeveralDifatSectors) {
    // 7.5 MB needs one DIFAT sector, 16 MB three; the directory and the mini
    // stream sit behind the big stream, so finding them needs the DIFAT too.
    for (size_t size : {size_t{7500000}, size_t{16000000}}) {
        Writer w;
        auto big = Pattern(size, 7);
        int store = w.Storage(0, "Store");
        w.Stream(store, "Big", big);
        std::vector<std::vector<uint8_t>> smalls;
        for (int i = 0; i < 20; ++i) {
            smalls.push_back(Pattern(static_cast<size_t>(50 + i * 37), static_cast<uint32_t>(i)));
            w.Stream(store, "Small" + std::string(1, static_cast<char>('A' + i)), smalls.back());
        }
        auto image = w.Build();
        ASSERT_GE(w.difatSectors.size(), size > 10000000 ? 2u : 1u);
        CompoundFile cf = OpenBytes(image);
        EXPECT_TRUE(cf.ReadStream("Big") == big);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(cf.ReadStream("Small" + std::string(1, static_cast<char>('A' + i))), smalls[i]);
        std::vector<CompoundFile::Entry> list;
        cf.ListEntries("Small", list);
        EXPECT_EQ(list.size(), 20u);
    }
}

TEST(CompoundFile, ControlCharacterNamesAreFoundWithUnderscore) {
    Writer w;
    Entry curve;
    curve.name = u"\x0001" u"Curve7";
    curve.type = Storage;
    int c = w.AddUnder(0, curve.name, Storage);
    w.Stream(c, "Segment", Bytes("points"));
    // Only the low byte of the first unit counts: U+0101 is not a control
    // character turned into "_".
    w.AddUnder(0, u"\x0101" u"Curve8", Storage);
    CompoundFile cf = OpenBytes(w.Build());
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("_Curve", list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "_Curve7");
    EXPECT_EQ(list[0].entry, c);
    EXPECT_EQ(cf.ReadStreamIn(list[0].entry, "Segment"), Bytes("points"));
    list.clear();
    cf.ListEntries("\x01" "Curve", list);
    EXPECT_TRUE(list.empty());
    cf.ListEntries("\xC5\x9F" "Curve", list);  // U+015F in program text
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "\xC5\x9F" "Curve8");
}

TEST(CompoundFile, NamesMatchAsPrefixes) {
    Writer w;
    int a = w.Storage(0, "A");
    w.Stream(a, "Segment", std::vector<uint8_t>{});  // empty: does not end a search
    w.Stream(a, "Segment1", Bytes("one"));
    w.Stream(a, "Seg", Bytes("short"));
    CompoundFile cf = OpenBytes(w.Build());
    EXPECT_EQ(cf.ReadStream("Segment"), Bytes("one"));
    EXPECT_EQ(cf.ReadStream("Segment1"), Bytes("one"));
    EXPECT_TRUE(cf.ReadStream("Segment12").empty());
    EXPECT_TRUE(cf.ReadStream("segment").empty());  // case matters
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("Seg", list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Segment", "Segment1", "Seg"}));
    list.clear();
    cf.ListEntries("", list);
    EXPECT_EQ(list.size(), 5u);  // every entry, the root included
    EXPECT_TRUE(cf.ReadStream(std::string(40, 'S')).empty());
}

TEST(CompoundFile, SearchesRightThenLeftThenChild) {
    Writer w;
    // root -> A; A.right = B, A.left = C, A.child = D; B.child = E.
    auto mk = [&](const std::string& name, uint8_t type, const std::string& data) {
        Entry e;
        e.name = U16(name);
        e.type = type;
        e.data = Bytes(data);
        return w.Add(e);
    };
    int A = mk("XA", Storage, ""), B = mk("XB", Storage, ""), C = mk("XC", Stream, "c"),
        D = mk("XD", Stream, "d"), E = mk("XE", Stream, "e");
    w.entries[0].child = A;
    w.entries[A].right = B;
    w.entries[A].left = C;
    w.entries[A].child = D;
    w.entries[B].child = E;
    CompoundFile cf = OpenBytes(w.Build());
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("X", list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"XA", "XB", "XE", "XC", "XD"}));
    // Storages match but have no bytes; the first stream in that order wins,
    // even though it is two levels down.
    EXPECT_EQ(cf.ReadStream("X"), Bytes("e"));

    list.clear();
    cf.ListEntriesIn(A, "X", list);  // below A's child only: D
    EXPECT_EQ(Names(list), (std::vector<std::string>{"XD"}));
    EXPECT_EQ(cf.ReadStreamIn(A, "X"), Bytes("d"));
    EXPECT_EQ(cf.ReadStreamIn(0, "XC"), Bytes("c"));
    EXPECT_TRUE(cf.ReadStreamIn(C, "X").empty());   // a stream without a child
    EXPECT_TRUE(cf.ReadStreamIn(999, "X").empty()); // no such entry
}

TEST(CompoundFile, UnknownEntryTypeEndsTheWalkThere) {
    Writer w;
    int a = w.Storage(0, "A");
    w.Stream(a, "Inside", Bytes("x"));
    w.Stream(0, "After", Bytes("y"));
    auto image = w.Build();
    image[w.EntryOffset(a) + 0x42] = 7;
    CompoundFile cf = OpenBytes(image);
    EXPECT_TRUE(cf.ReadStream("Inside").empty());
    EXPECT_TRUE(cf.ReadStream("After").empty());  // reached only through A
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("A", list);
    EXPECT_EQ(list.size(), 1u);  // A itself still matches
}

TEST(CompoundFile, AFileThatCannotBeReadAnswersNothing) {
    CompoundFile cf;
    cf.Open("/nonexistent/dir/none.blr");
    EXPECT_TRUE(cf.Empty());
    EXPECT_TRUE(cf.ReadStream("").empty());
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("", list);
    EXPECT_TRUE(list.empty());

    // Reopening replaces the previous image.
    Writer w;
    w.Stream(0, "S", Bytes("abc"));
    std::string path = std::string(CORVELLA_BINARY_DIR) + "/cfb_reopen_test.bin";
    auto image = w.Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    cf.Open(path);
    EXPECT_EQ(cf.ReadStream("S"), Bytes("abc"));
    cf.Open("/nonexistent/dir/none.blr");
    EXPECT_TRUE(cf.ReadStream("S").empty());
    std::remove(path.c_str());
}

std::vector<uint8_t> Join(const std::vector<CompoundFile::Piece>& pieces) {
    std::vector<uint8_t> out;
    for (const auto& p : pieces) out.insert(out.end(), p.data, p.data + p.size);
    return out;
}

// The pieces of a stream are its bytes where they lie: sectors in file order
// make one piece, a chain laid out backwards one piece per sector, and a
// reader of borrowed bytes points into them.
TEST(CompoundFile, StreamPiecesAreTheBytesInPlace) {
    auto big = Pattern(5000, 5), small = Pattern(300, 6);
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "backward chains" : "chains in order");
        Writer w;
        w.reverseChains = reverse;
        int s = w.Storage(0, "Store");
        int bigEntry = w.Stream(s, "Big", big);
        int smallEntry = w.Stream(s, "Small", small);
        const auto image = w.Build();
        CompoundFile cf;
        cf.OpenView(image.data(), image.size());
        for (auto [entry, want, sector] : {std::tuple{bigEntry, &big, size_t{512}},
                                           std::tuple{smallEntry, &small, size_t{64}}}) {
            std::vector<CompoundFile::Piece> pieces{{nullptr, 0}};  // appended to, not replaced
            ASSERT_TRUE(cf.StreamPieces(entry, pieces));
            ASSERT_GE(pieces.size(), 2u);
            pieces.erase(pieces.begin());
            EXPECT_EQ(Join(pieces), *want);
            size_t sectors = (want->size() + sector - 1) / sector;
            EXPECT_EQ(pieces.size(), reverse ? sectors : 1u);
            for (size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_GE(pieces[i].data, image.data());
                EXPECT_LE(pieces[i].data + pieces[i].size, image.data() + image.size());
                if (i + 1 < pieces.size()) EXPECT_EQ(pieces[i].size % sector, 0u);
            }
        }
        std::vector<CompoundFile::Piece> pieces;
        EXPECT_EQ(cf.FindStreamIn(s, "Sma", pieces), smallEntry);
        EXPECT_EQ(Join(pieces), small);
        pieces.clear();
        EXPECT_FALSE(cf.StreamPieces(s, pieces));  // a storage holds no bytes
        EXPECT_FALSE(cf.StreamPieces(9999, pieces));
        EXPECT_EQ(cf.FindStreamIn(s, "None", pieces), -1);
        EXPECT_EQ(cf.FindStreamIn(bigEntry, "", pieces), -1);  // a stream without children
        EXPECT_TRUE(pieces.empty());
    }
}

// Streams that fill their last sector exactly and follow each other in the
// file stay apart when their pieces go into one list, and a failed read
// leaves what the list held before untouched.
TEST(CompoundFile, PiecesOfNeighbouringStreamsStayApart) {
    Writer w;
    w.reverseChains = false;
    std::vector<int> entries;
    std::vector<std::vector<uint8_t>> data;
    for (size_t size : {size_t{4096}, size_t{4096}, size_t{128}, size_t{128}}) {
        data.push_back(Pattern(size, static_cast<uint32_t>(entries.size() + 20)));
        entries.push_back(w.Stream(0, "S" + std::to_string(entries.size()), data.back()));
    }
    auto image = w.Build();
    CompoundFile cf = OpenBytes(image);
    std::vector<CompoundFile::Piece> pieces;
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t before = pieces.size();
        ASSERT_TRUE(cf.StreamPieces(entries[i], pieces));
        EXPECT_EQ(Join({pieces.begin() + static_cast<long>(before), pieces.end()}), data[i]) << i;
    }
    ASSERT_EQ(pieces.size(), 4u);
    // The neighbours really are neighbours, or the test proves nothing.
    EXPECT_EQ(pieces[0].data + pieces[0].size, pieces[1].data);
    EXPECT_EQ(pieces[2].data + pieces[2].size, pieces[3].data);

    Put32(image, w.EntryOffset(entries[1]) + 0x78, 4096 + 512 * 1000);  // runs off the end
    Put32(image, w.EntryOffset(entries[3]) + 0x78, 129);  // one mini sector too many
    CompoundFile damaged = OpenBytes(image);
    for (int second : {1, 3}) {
        pieces.clear();
        ASSERT_TRUE(damaged.StreamPieces(entries[second - 1], pieces));
        EXPECT_FALSE(damaged.StreamPieces(entries[second], pieces));
        EXPECT_EQ(Join(pieces), data[second - 1]) << second;
    }
}

// FindStreamIn passes over a match it cannot read, as ReadStreamIn does.
TEST(CompoundFile, FindStreamSkipsAnUnreadableMatch) {
    Writer w;
    int s = w.Storage(0, "Store");
    int first = w.Stream(s, "Data1", Pattern(6000, 1));
    int second = w.Stream(s, "Data2", Pattern(700, 2));
    auto image = w.Build();
    Put32(image, w.EntryOffset(first) + 0x74, 0x7FFFFF00);  // its start lies past the end
    CompoundFile cf = OpenBytes(image);
    std::vector<CompoundFile::Piece> pieces;
    EXPECT_EQ(cf.FindStreamIn(s, "Data", pieces), second);
    EXPECT_EQ(Join(pieces), cf.ReadStreamIn(s, "Data"));
    EXPECT_EQ(Join(pieces), Pattern(700, 2));
}

// A copy of a reader that owns its bytes keeps working after the original
// is gone; one moved from answers nothing.
TEST(CompoundFile, CopiesOwnTheirImage) {
    Writer w;
    w.Stream(0, "Data", Pattern(5000, 3));
    auto image = w.Build();
    auto original = std::make_unique<CompoundFile>(OpenBytes(image));
    CompoundFile copy = *original;
    original.reset();
    EXPECT_EQ(copy.ReadStream("Data"), Pattern(5000, 3));
    CompoundFile moved = std::move(copy);
    EXPECT_EQ(moved.ReadStream("Data"), Pattern(5000, 3));
    EXPECT_TRUE(copy.Empty());  // NOLINT: the moved-from state is part of the contract
    EXPECT_TRUE(copy.ReadStream("Data").empty());
    copy = moved;
    EXPECT_EQ(copy.ReadStream("Data"), Pattern(5000, 3));
    CompoundFile view;
    view.OpenView(image.data(), image.size());
    CompoundFile viewCopy = view;
    EXPECT_EQ(viewCopy.ReadStream("Data"), Pattern(5000, 3));
}

// --- Damaged files -------------------------------------------------------

struct Damaged : ::testing::Test {
    Writer w;
    std::vector<uint8_t> big = Pattern(5000, 9), small = Pattern(300, 4);
    int bigEntry = 0, smallEntry = 0;
    std::vector<uint8_t> image;
    void SetUp() override {
        int s = w.Storage(0, "Store");
        bigEntry = w.Stream(s, "Big", big);
        smallEntry = w.Stream(s, "Small", small);
        image = w.Build();
    }
    CompoundFile Open() { return OpenBytes(image); }
};

TEST_F(Damaged, LoopingFatChainReadsNothing) {
    int32_t s0 = w.startSector[bigEntry];
    int32_t s1 = w.fat[s0];
    Put32(image, w.FatSlotOffset(s1), static_cast<uint32_t>(s0));  // s0 -> s1 -> s0
    CompoundFile cf = Open();
    EXPECT_TRUE(cf.ReadStream("Big").empty());
    EXPECT_EQ(cf.ReadStream("Small"), small);
}

TEST_F(Damaged, LoopingMiniChainReadsNothing) {
    int32_t m0 = w.startSector[smallEntry];
    // The mini FAT is one sector: slot m0 points back at m0.
    size_t miniFat = Writer::SectorOffset(w.miniFatStart);
    Put32(image, miniFat + 4 * m0, static_cast<uint32_t>(m0));
    CompoundFile cf = Open();
    EXPECT_TRUE(cf.ReadStream("Small").empty());
    EXPECT_EQ(cf.ReadStream("Big"), big);
}

TEST_F(Damaged, LoopingDirectoryChainStillReadsItsEntries) {
    // A one-sector directory whose chain points back at itself.
    Put32(image, w.FatSlotOffset(w.dirSectors[0]), static_cast<uint32_t>(w.dirSectors[0]));
    CompoundFile cf = Open();
    EXPECT_EQ(cf.ReadStream("Small"), small);
}

TEST_F(Damaged, DirectoryLinksThatFormACycleEndTheWalk) {
    // Store.child = Big, Big.right = Small; make Small.right = Store,
    // Small.child = root and Big.left = Big.
    int store = w.entries[0].child;
    Put32(image, w.EntryOffset(smallEntry) + 0x48, static_cast<uint32_t>(store));
    Put32(image, w.EntryOffset(smallEntry) + 0x4C, 0);
    Put32(image, w.EntryOffset(bigEntry) + 0x44, static_cast<uint32_t>(bigEntry));
    CompoundFile cf = Open();
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("", list);
    EXPECT_EQ(list.size(), 4u);  // each entry once
    EXPECT_TRUE(cf.ReadStream("Missing").empty());
    list.clear();
    cf.ListEntriesIn(store, "", list);
    EXPECT_EQ(list.size(), 4u);
}

TEST(CompoundFile, SharedSubtreesAreVisitedOnce) {
    // A ladder of entries whose left and right links both lead to the next:
    // a walk that does not remember visited entries takes 2^60 steps.
    Writer w;
    const int n = 60;
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) {
        Entry e;
        e.name = U16("L" + std::to_string(i));
        e.type = Storage;
        ids.push_back(w.Add(e));
    }
    w.entries[0].child = ids[0];
    for (int i = 0; i + 1 < n; ++i) w.entries[ids[i]].left = w.entries[ids[i]].right = ids[i + 1];
    CompoundFile cf = OpenBytes(w.Build());
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("L", list);
    EXPECT_EQ(list.size(), static_cast<size_t>(n));
    EXPECT_TRUE(cf.ReadStream("L").empty());
}

TEST(CompoundFile, LongSiblingListsDoNotExhaustTheStack) {
    Writer w;
    for (int i = 0; i < 40000; ++i) w.Stream(0, "E", std::vector<uint8_t>{});
    w.Stream(0, "Last", Bytes("end"));
    CompoundFile cf = OpenBytes(w.Build());
    EXPECT_EQ(cf.ReadStream("Last"), Bytes("end"));
    std::vector<CompoundFile::Entry> list;
    cf.ListEntries("E", list);
    EXPECT_EQ(list.size(), 40000u);
}

TEST_F(Damaged, SectorNumbersPastTheEndReadNothing) {
    {
        auto img = image;
        Put32(img, w.EntryOffset(bigEntry) + 0x74, 0x7FFFFFF0);
        CompoundFile cf = OpenBytes(img);
        EXPECT_TRUE(cf.ReadStream("Big").empty());
        EXPECT_EQ(cf.ReadStream("Small"), small);
    }
    {
        auto img = image;  // the chain's second link runs off the end
        Put32(img, w.FatSlotOffset(w.startSector[bigEntry]), 100000);
        EXPECT_TRUE(OpenBytes(img).ReadStream("Big").empty());
    }
    {
        auto img = image;  // the FAT sector itself lies past the end
        Put32(img, 0x4C, 0x40000000);
        CompoundFile cf = OpenBytes(img);
        EXPECT_TRUE(cf.ReadStream("Big").empty());
        EXPECT_EQ(cf.ReadStream("Small"), small);  // needs no FAT lookup
    }
    {
        auto img = image;  // no directory at all
        Put32(img, 0x30, 0x12345678);
        CompoundFile cf = OpenBytes(img);
        std::vector<CompoundFile::Entry> list;
        cf.ListEntries("", list);
        EXPECT_TRUE(list.empty());
    }
    {
        auto img = image;  // a child link to an entry beyond the directory
        Put32(img, w.EntryOffset(0) + 0x4C, 0x7FFFFFFF);
        std::vector<CompoundFile::Entry> list;
        OpenBytes(img).ListEntries("", list);
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST_F(Damaged, MiniStreamOutsideTheFileReadsNothingQuietly) {
    Put32(image, w.EntryOffset(0) + 0x74, 0x00FFFFFF);
    RecordingMessages msgs;
    CompoundFile cf = OpenBytes(image, &msgs);
    EXPECT_TRUE(cf.ReadStream("Small").empty());
    EXPECT_EQ(cf.ReadStream("Big"), big);
    EXPECT_TRUE(msgs.entries.empty());
}

TEST_F(Damaged, SizesLargerThanTheChainReadNothing) {
    for (uint32_t size : {5000u + 512u, 0xFFFFFFFFu, 0x80000000u}) {
        auto img = image;
        Put32(img, w.EntryOffset(bigEntry) + 0x78, size);
        EXPECT_TRUE(OpenBytes(img).ReadStream("Big").empty()) << size;
    }
    for (uint32_t size : {300u + 64u, 4095u}) {
        auto img = image;
        Put32(img, w.EntryOffset(smallEntry) + 0x78, size);
        EXPECT_TRUE(OpenBytes(img).ReadStream("Small").empty()) << size;
    }
    // A smaller size reads the start of the stream.
    Put32(image, w.EntryOffset(smallEntry) + 0x78, 100);
    EXPECT_EQ(Open().ReadStream("Small"), std::vector<uint8_t>(small.begin(), small.begin() + 100));
}

TEST_F(Damaged, TruncatedAndTinyFilesAreSafe) {
    for (size_t keep : {size_t{0}, size_t{7}, size_t{100}, size_t{512}, size_t{1024}, image.size() / 2,
                        image.size() - 1}) {
        std::vector<uint8_t> img(image.begin(), image.begin() + static_cast<long>(keep));
        CompoundFile cf = OpenBytes(img);
        std::vector<CompoundFile::Entry> list;
        cf.ListEntries("", list);
        auto b = cf.ReadStream("Big");
        EXPECT_TRUE(b.empty() || b == big);
        auto s = cf.ReadStream("Small");
        EXPECT_TRUE(s.empty() || s == small);
    }
}

TEST(CompoundFile, RandomDamageNeverCrashesOrHangs) {
    Writer w;
    int cyc = w.AddUnder(0, u"\x0001" u"Cycle1", Storage);
    for (int c = 0; c < 4; ++c) {
        int curve = w.AddUnder(cyc, u"\x0001" u"Curve" + U16(std::to_string(c)), Storage);
        w.Stream(curve, "Segment", Pattern(static_cast<size_t>(200 + 1500 * c), static_cast<uint32_t>(c)));
        w.Stream(curve, "Labels", Bytes("Fc=2"));
    }
    w.Stream(0, "EventLog", Pattern(6000, 77));
    const auto valid = w.Build();
    std::mt19937 rng(12345);
    std::vector<size_t> hot = {0x30, 0x3C, 0x44, 0x48, 0x4C};
    for (int32_t d : w.dirSectors) hot.push_back(Writer::SectorOffset(d));
    for (int32_t f : w.fatSectors) hot.push_back(Writer::SectorOffset(f));
    hot.push_back(Writer::SectorOffset(w.miniFatStart));
    for (int iter = 0; iter < 1500; ++iter) {
        auto img = valid;
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < edits; ++k) {
            size_t off;
            if (rng() % 4 == 0) off = rng() % img.size();
            else off = (hot[rng() % hot.size()] + rng() % 512) % img.size();
            switch (rng() % 3) {
            case 0: img[off] = static_cast<uint8_t>(rng()); break;
            case 1: img[off] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            default:
                Put32(img, off - off % 4, static_cast<uint32_t>(rng() % 3 == 0 ? rng() : rng() % 64));
            }
        }
        if (rng() % 10 == 0) img.resize(rng() % img.size());
        RecordingMessages msgs;
        CompoundFile cf = OpenBytes(img, &msgs);
        CompoundFile view;
        view.OpenView(img.data(), img.size());
        std::vector<CompoundFile::Entry> list, viewList;
        cf.ListEntries("", list);
        view.ListEntries("", viewList);
        ASSERT_EQ(Names(list), Names(viewList));
        ASSERT_LE(list.size(), img.size() / 128 + 1);
        for (const auto& e : list) {
            auto bytes = cf.ReadStream(e.name);
            ASSERT_LE(bytes.size(), img.size());
            ASSERT_EQ(view.ReadStream(e.name), bytes);
            // In place or copied, a stream's bytes are the same.
            std::vector<CompoundFile::Piece> pieces;
            int found = view.FindStreamIn(e.entry, "", pieces);
            ASSERT_EQ(Join(pieces), cf.ReadStreamIn(e.entry, ""));
            if (found >= 0) {
                for (const auto& p : pieces) {
                    ASSERT_GE(p.data, img.data());
                    ASSERT_LE(p.data + p.size, img.data() + img.size());
                }
            }
            auto inner = cf.ReadStreamIn(e.entry, "");
            ASSERT_LE(inner.size(), img.size());
            std::vector<CompoundFile::Entry> sub;
            cf.ListEntriesIn(e.entry, "", sub);
            ASSERT_LE(sub.size(), list.size());
        }
    }
}
