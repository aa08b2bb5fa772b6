/*
 * Checks two password holders that keep a plain and a stored text and convert between them on
 * request. comPwdEx enciphers with a pass phrase fetched from an installed source function and
 * gives the same stored text each time, while the base class comPwd scrambles with random choices
 * and needs no pass phrase. Setters check the length, Encode fills the stored text from the plain
 * one, and Decode goes the other way. A comPwdEx built from a plain text encodes at once and
 * reports through Result.
 */
#include "util/comcipher.h"
#include "util/compwd.h"

#include <gtest/gtest.h>

#include <string>

#include "support/storedform.h"

namespace {

// Test pass phrases, not configured ones.
const char* Pass16() { return "0123456789abcdef"; }
// One character short of the 16 that the cipher accepts here.
const char* Pass15() { return "0123456789abcde"; }
const char* PassNone() { return nullptr; }

// The pass source is global, so it is installed before each test and removed after it.
class ComPwdEx : public ::testing::Test {
protected:
    void SetUp() override { comSetStoredPwdPassSource(Pass16); }
    void TearDown() override { comSetStoredPwdPassSource(nullptr); }
};

TEST_F(ComPwdEx, StoredFormOfHello) {
    comPwdEx pwd("hello");
    EXPECT_EQ(pwd.Result(), 0);
    EXPECT_STREQ(pwd.GetPlain(), "hello");
    // 22 characters are the base64 text of 16 bytes, which would be 24 with its two trailing '='.
    EXPECT_STREQ(pwd.GetStored(), "SFehvp2sQPT/N5lhC1k8rA");

    comPwdEx back;
    ASSERT_EQ(back.SetStored("SFehvp2sQPT/N5lhC1k8rA"), 0);
    EXPECT_EQ(back.Decode(), 0);
    EXPECT_STREQ(back.GetPlain(), "hello");
}

TEST_F(ComPwdEx, RoundTripsThroughTheStoredForm) {
    // Includes a text of exactly 16 bytes, the AES block size, bytes outside ASCII, and the
    // longest plain text allowed, 255 bytes.
    const std::string texts[] = {"a", "0123456789abcdef", "p@ss w0rd!",
                                 "\xE3\x83\x91\xE3\x82\xB9", std::string(255, 'z')};
    for (const std::string& t : texts) {
        comPwdEx pwd(t.c_str());
        ASSERT_EQ(pwd.Result(), 0) << t;
        std::string stored = pwd.GetStored();
        EXPECT_FALSE(stored.empty());
        EXPECT_NE(stored.back(), '=') << "trailing '=' are cut";
        EXPECT_EQ(comPwdEx(t.c_str()).GetStored(), stored) << "stored forms compare as texts";

        comPwdEx back;
        ASSERT_EQ(back.SetStored(stored.c_str()), 0);
        EXPECT_EQ(back.Decode(), 0) << t;
        EXPECT_EQ(back.GetPlain(), t);
    }
}

// Empty text skips the cipher in both directions: null counts as empty, and the result is 0 with
// an empty stored form. An empty stored form therefore means that no password is set.
TEST_F(ComPwdEx, EmptyAndNullStayEmpty) {
    comPwdEx empty("");
    EXPECT_EQ(empty.Result(), 0);
    EXPECT_STREQ(empty.GetStored(), "");
    comPwdEx none(nullptr);
    EXPECT_EQ(none.Result(), 0);
    EXPECT_STREQ(none.GetPlain(), "");
    EXPECT_STREQ(none.GetStored(), "");

    comPwdEx pwd;
    EXPECT_EQ(pwd.Encode(), 0);
    EXPECT_STREQ(pwd.GetStored(), "");
    EXPECT_EQ(pwd.Decode(), 0);
    EXPECT_STREQ(pwd.GetPlain(), "");
}

TEST_F(ComPwdEx, PlainOf256BytesIsRefused) {
    std::string longText(256, 'x');
    comPwdEx pwd(longText.c_str());
    EXPECT_EQ(pwd.Result(), comPwd::kTooLong);
    EXPECT_STREQ(pwd.GetPlain(), "");
    EXPECT_STREQ(pwd.GetStored(), "");
    EXPECT_EQ(pwd.SetPlain(longText.c_str()), comPwd::kTooLong);

    // A stored form that deciphers to 256 bytes is refused too.
    std::string enc;
    // Calls the cipher directly, since SetPlain would refuse 256 bytes. The stored form is within
    // the limit of SetStored, so the refusal has to come from Decode.
    ASSERT_EQ(comAesEncryptBase64(Pass16(), longText.c_str(), &enc), 0);
    // Cuts the trailing '=' as the class does for its own stored forms.
    enc.erase(enc.find_last_not_of('=') + 1);
    comPwdEx back;
    ASSERT_EQ(back.SetStored(enc.c_str()), 0);
    EXPECT_EQ(back.Decode(), -1);
    EXPECT_STREQ(back.GetPlain(), "");
}

// Covers no source, a source that returns null, and a pass phrase of the wrong length. The error
// code matters because an empty stored form with result 0 would look like an empty password.
TEST_F(ComPwdEx, CipherFailureNeverGivesAnEmptyStoredForm) {
    const ComSecretSource bad[] = {nullptr, PassNone, Pass15};
    for (ComSecretSource source : bad) {
        // Must come before the object is built, because the constructor already enciphers.
        comSetStoredPwdPassSource(source);
        comPwdEx pwd("secret");
        EXPECT_EQ(pwd.Result(), -1);
        EXPECT_STREQ(pwd.GetStored(), "");
        EXPECT_EQ(pwd.Encode(), -1);

        comPwdEx back;
        // This form deciphers under Pass16, so the failure comes from the pass phrase alone.
        ASSERT_EQ(back.SetStored("SFehvp2sQPT/N5lhC1k8rA"), 0);
        EXPECT_EQ(back.Decode(), -1);
        EXPECT_STREQ(back.GetPlain(), "");
    }
}

TEST_F(ComPwdEx, DamagedStoredFormFails) {
    // In order: one changed character; 8 characters, which give 6 bytes and no full 16-byte block;
    // a text too short for a block; and a character outside the base64 alphabet.
    for (const char* stored : {"SFehvp2sQPT/N5lhC1k9rA", "QUJDREVG", "SFe", "*"}) {
        comPwdEx back;
        ASSERT_EQ(back.SetStored(stored), 0);
        EXPECT_EQ(back.Decode(), -1) << stored;
        EXPECT_STREQ(back.GetPlain(), "");
    }
}

// A stored form whose deciphered bytes hold a zero byte, or that deciphers
// to nothing, is no password: taken up to the zero it would accept a
// shorter one, the empty one among them.
TEST_F(ComPwdEx, DecipheredBytesThatAreNoPasswordFail) {
    // The lengths are given explicitly because a string built from a plain literal would end at
    // the first zero byte.
    const struct {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"a zero byte first", std::string("\0Secret#123", 11), -1},
        {"a zero byte inside", std::string("abc\0Secret", 10), -1},
        {"a zero byte last", std::string("Secret#123\0", 11), -1},
        {"nothing", "", -1},
        {"a sound one", "Secret#123", 0},
    };
    for (const auto& c : cases) {
        const std::string stored = qvtest::StoredFormOfBytes(Pass16(), c.bytes);
        // Even the case of no bytes has a non-empty stored form, which sets it apart from the
        // empty stored form that Decode accepts with 0.
        ASSERT_FALSE(stored.empty()) << c.what;
        comPwdEx back;
        ASSERT_EQ(back.SetStored(stored.c_str()), 0) << c.what;
        EXPECT_EQ(back.Decode(), c.code) << c.what;
        EXPECT_EQ(back.GetPlain(), c.code == 0 ? c.bytes : std::string()) << c.what;
    }
}

TEST_F(ComPwdEx, WorksThroughTheBase) {
    comPwdEx ex;
    comPwd& base = ex;
    ASSERT_EQ(base.SetPlain("hello"), 0);
    EXPECT_EQ(base.Encode(), 0);
    EXPECT_STREQ(base.GetStored(), "SFehvp2sQPT/N5lhC1k8rA");
    // Clears the plain text but leaves the stored one, so the "hello" read afterwards must come
    // from Decode. The calls go through a comPwd reference and must still reach the cipher.
    base.SetPlain("");
    EXPECT_EQ(base.Decode(), 0);
    EXPECT_STREQ(base.GetPlain(), "hello");
}

TEST(ComPwd, ScramblerRoundTrips) {
    std::string every;
    // Every byte value except zero, which would end the C string; these 255 bytes also fill the
    // plain limit exactly.
    for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
    for (const std::string& t : {std::string(), std::string("hello"), every}) {
        for (int i = 0; i < 20; ++i) {  // random rotations and fillers
            comPwd pwd;
            ASSERT_EQ(pwd.SetPlain(t.c_str()), 0);
            ASSERT_EQ(pwd.Encode(), 0);
            std::string stored = pwd.GetStored();
            EXPECT_GE(stored.size(), 2 * t.size());
            // At most three stored bytes per plain byte: 3 * 255 = 765, which stays within the 767
            // that SetStored accepts.
            EXPECT_LE(stored.size(), 3 * t.size());
            // An empty text is found in any string, so the search would fail for it.
            if (!t.empty()) {
                EXPECT_EQ(stored.find(t), std::string::npos) << "not kept in clear";
            }

            comPwd back;
            ASSERT_EQ(back.SetStored(stored.c_str()), 0);
            ASSERT_EQ(back.Decode(), 0);
            EXPECT_EQ(back.GetPlain(), t);
        }
    }
}

// SetStored looks at the length only; malformed text is detected by Decode, which then leaves the
// plain text empty.
TEST(ComPwd, ScramblerRejectsMalformedText) {
    for (const char* stored : {"A", "\x40", "zz", "\x40\x60\x50"}) {
        comPwd pwd;
        ASSERT_EQ(pwd.SetStored(stored), 0);
        EXPECT_EQ(pwd.Decode(), -1) << stored;
        EXPECT_STREQ(pwd.GetPlain(), "");
    }
}

// The longest texts are 255 bytes plain and 767 stored. A plain text that is too long leaves the
// previous value in place, while a null stored text is accepted and clears it.
TEST(ComPwd, SettersKeepTheLimits) {
    comPwd pwd;
    EXPECT_EQ(pwd.SetPlain(std::string(255, 'a').c_str()), 0);
    EXPECT_EQ(pwd.SetPlain(std::string(256, 'b').c_str()), comPwd::kTooLong);
    EXPECT_EQ(std::string(pwd.GetPlain()), std::string(255, 'a')) << "kept unchanged";
    EXPECT_EQ(pwd.SetStored(std::string(767, 'c').c_str()), 0);
    EXPECT_EQ(pwd.SetStored(std::string(768, 'd').c_str()), comPwd::kTooLong);
    EXPECT_EQ(pwd.SetStored(nullptr), 0);
    EXPECT_STREQ(pwd.GetStored(), "");
}

}  // namespace
