#include "data/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvella;

namespace {

std::string Utf16(const std::u16string& text, bool little, bool mark) {
    std::string out;
    auto put = [&](char16_t u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    };
    if (mark) put(0xFEFF);
    for (char16_t u : text) put(u);
    return out;
}

std::string Decode(const std::string& bytes) {
    std::string storage;
    return std::string(DecodeText(bytes, storage));
}

const std::u16string kTable16 = u"Time\tResp \u00b5M\n0\t1.5\n1\t2\n";
const std::string kTable8 = "Time\tResp \xC2\xB5M\n0\t1.5\n1\t2\n";

} // namespace

TEST(DecodeText, Utf16WithOrWithoutAMarkIsTheSameUtf8Text) {
    for (bool little : {true, false})
        for (bool mark : {true, false})
            EXPECT_EQ(Decode(Utf16(kTable16, little, mark)), kTable8) << little << mark;
    // A character beyond the 16-bit plane, and a surrogate without its pair.
    EXPECT_EQ(Decode(Utf16(u"A\U0001F600\n", true, true)), "A\xF0\x9F\x98\x80\n");
    EXPECT_EQ(Decode(Utf16(std::u16string(u"A") + char16_t(0xD800) + u"B\n", true, true)),
              "A\xEF\xBF\xBD" "B\n");
}

TEST(DecodeText, MarksLineEndsAndLatin1) {
    EXPECT_EQ(Decode("\xEF\xBB\xBF" "Corvella 1.10 Method File\r\n"), "Corvella 1.10 Method File\r\n");
    // Carriage returns alone end lines; with line feeds they stay for the
    // readers, which drop them.
    EXPECT_EQ(Decode("Time\tResp\r0\t1\r1\t2\r"), "Time\tResp\n0\t1\n1\t2\n");
    EXPECT_EQ(Decode("Time\tResp\r\n0\t1\r\n"), "Time\tResp\r\n0\t1\r\n");
    EXPECT_EQ(Decode(Utf16(u"a\tb\r0\t1\r", true, true)), "a\tb\n0\t1\n");
    // Not UTF-8: Latin-1, as older tools write a micro sign.
    EXPECT_EQ(Decode("Conc\t5 \xB5M\n"), "Conc\t5 \xC2\xB5M\n");
    // Valid UTF-8 and plain ASCII stay as they are, without a copy.
    std::string storage;
    const std::string plain = "Time\tResp\n0\t1\n";
    EXPECT_EQ(DecodeText(plain, storage).data(), plain.data());
    EXPECT_EQ(Decode(kTable8), kTable8);
}

TEST(DecodeText, LeavesTheRunFileAlone) {
    std::string cfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    cfb += std::string(504, '\0') + "\r\xFF";
    std::string storage;
    EXPECT_EQ(DecodeText(cfb, storage).data(), cfb.data());
}

TEST(ValidUtf8, EachStrayByteBecomesAReplacementCharacter) {
    EXPECT_EQ(ValidUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(ValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(ValidUtf8("\xC3"), "\xEF\xBF\xBD");
    // An overlong form and an encoded surrogate: one per byte.
    EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));
    EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));
}

TEST(OneLineName, LineEndsAndTabsBecomeSpaces) {
    EXPECT_EQ(OneLineName("Analyte\t7\r\nbatch\n2"), "Analyte 7  batch 2");
    EXPECT_EQ(OneLineName("plain"), "plain");
}

// Method files are decoded only where they say so themselves (a mark, or
// UTF-16's zero bytes): their grid cells are read back byte by byte, and a
// Latin-1 guess that changed every byte above 127 at each save and reopen
// would never settle.
TEST(DecodeMarkedText, DecodesOnlyWhatTheFileMarks) {
    auto marked = [](const std::string& bytes) {
        std::string storage;
        return std::string(DecodeMarkedText(bytes, storage));
    };
    EXPECT_EQ(marked("\xEF\xBB\xBF" "Corvella\r\n"), "Corvella\r\n");
    EXPECT_EQ(marked(Utf16(u"Corvella\r\n", true, true)), "Corvella\r\n");
    EXPECT_EQ(marked("Corvella\rRows: 2\r"), "Corvella\nRows: 2\n");
    const std::string latin1 = "Corvella\r\n1 0.0 Caf\xE9\t1\r\n";
    EXPECT_EQ(marked(latin1), latin1);
    // UTF-16 marks itself by its zero bytes as well.
    EXPECT_EQ(marked(Utf16(u"Corvella\n", true, false)), "Corvella\n");
    EXPECT_EQ(marked(Utf16(u"Corvella\n", false, false)), "Corvella\n");
}
