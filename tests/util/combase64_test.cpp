#include "util/combase64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) {
    std::vector<char> out(comBase64EncodedSize(static_cast<int>(bytes.size())));
    int n = comBase64Encode(static_cast<int>(bytes.size()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), out.data());
    EXPECT_EQ(static_cast<size_t>(n), std::string(out.data()).size());
    return std::string(out.data(), n);
}

// Decodes one piece; the carry-over is left as the call leaves it.
std::string Decode(const std::string& text, int* count = nullptr) {
    std::vector<unsigned char> out(comBase64DecodeBufferSize(static_cast<int>(text.size())), 0xAA);
    int n = comBase64Decode(static_cast<int>(text.size()), text.c_str(), out.data());
    EXPECT_EQ(out[n], 0) << "decoded bytes are zero-terminated";
    if (count != nullptr) *count = n;
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

class Base64 : public ::testing::Test {
protected:
    void SetUp() override { comBase64ClearCarry(); }
    void TearDown() override { comBase64ClearCarry(); }
};

TEST_F(Base64, EncodeMatchesRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
        {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(Encode(bytes), want) << want;
}

TEST_F(Base64, EncodeWithoutInputWritesEmptyText) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(comBase64Encode(3, nullptr, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(comBase64Encode(-1, reinterpret_cast<const unsigned char*>("abc"), out), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(Base64, DecodeCases) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYg==", "foob"},
        {"  QUJD", "ABC"},                     // leading blanks are skipped
        {" \t QUJD", "ABC"},                   // and TABs
        {"", ""},
        {"  \t ", ""},                          // nothing but blanks
        {"QUJD\nREVG", "ABC"},                  // a line feed at a group start ends it
        {"\nQUJD", ""},
        {"QQ==QUJD", "A"},                      // "=" in the third place stops decoding
        {"QUI=QUJD", "AB"},                     // "=" in the fourth place stops decoding
        {"AP/+", std::string("\x00\xff\xfe", 3)},
        // Not rejected: '*' takes the value 255 in the arithmetic.
        {"QU*D", std::string("A\x4f\xc3", 3)},
    };
    for (const auto& c : cases) {
        comBase64ClearCarry();
        EXPECT_EQ(Decode(c.text), c.want) << "[" << c.text << "]";
    }
}

TEST_F(Base64, DecodeReadsNoFurtherThanCount) {
    const char text[] = "QUJDREVG";
    unsigned char out[16];
    EXPECT_EQ(comBase64Decode(4, text, out), 3);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "ABC");
    // The cut was at a group boundary: nothing is carried into the next text.
    EXPECT_EQ(Decode("REVG"), "DEF");
    // A count inside a group carries the group's start instead of reading on.
    EXPECT_EQ(comBase64Decode(6, text, out), 3);
    EXPECT_EQ(Decode("VG"), "DEF");
}

TEST_F(Base64, UnfinishedGroupIsCarriedToTheNextCall) {
    int n = -1;
    EXPECT_EQ(Decode("QUJ", &n), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Decode("D"), "ABC");
    EXPECT_EQ(Decode("QUJD"), "ABC") << "the carry-over was used up";

    // Pieces of one, two and three characters join up.
    EXPECT_EQ(Decode("Q"), "");
    EXPECT_EQ(Decode("UJ"), "");
    EXPECT_EQ(Decode("DRE"), "ABC");
    EXPECT_EQ(Decode("VG"), "DEF");
}

TEST_F(Base64, ClearCarryDropsTheUnfinishedGroup) {
    EXPECT_EQ(Decode("QUJ"), "");
    comBase64ClearCarry();
    EXPECT_EQ(Decode("REVG"), "DEF");
}

TEST_F(Base64, BlankTextKeepsTheCarry) {
    EXPECT_EQ(Decode("QU"), "");
    EXPECT_EQ(Decode("   "), "");
    EXPECT_EQ(Decode("JD"), "ABC");
}

TEST_F(Base64, RoundTripOfEveryLengthAndByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (size_t len = 0; len <= all.size(); len += 1) {
        std::string bytes = all.substr(all.size() - len);
        comBase64ClearCarry();
        std::string text = Encode(bytes);
        EXPECT_EQ(text.size(), (len + 2) / 3 * 4);
        EXPECT_EQ(Decode(text), bytes) << len;
    }
}

}  // namespace
