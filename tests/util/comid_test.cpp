/*
 * Checks the conversion of a millisecond time to a 12-character base-36 key and from such a key to
 * a storage path. The time is first written as 18 decimal digits, two each for year, month, day,
 * hour, minute and second plus six for the milliseconds, and that number is turned into base 36.
 * The path function reverses the conversion and cuts the digits into directories, so both
 * directions must agree on the digit layout.
 */
#include "util/comid.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ptime.h"

namespace {

// 2024-03-05 06:07:08.009 UTC
const int64_t kMarch5 = 1709618828009LL;

TEST(ComId, KeyOfAKnownTime) {
    // comMakeTimeKey reads the platform clock, so the clock is pinned first; comMakeTimeKeyAt
    // below takes the time as an argument and must give the same key.
    platform::SetClockForTest(kMarch5);
    char key[13];
    char dec[32];
    ASSERT_EQ(0, comMakeTimeKey(key, dec));
    platform::ResetClockForTest();
    EXPECT_STREQ("1tq518vgqmmh", key);
    EXPECT_STREQ("240305060708000009", dec);

    char path[1023];
    ASSERT_EQ(0, comIdToStoragePath(key, path));
    EXPECT_STREQ("2403/05/0607/1/1tq518vgqmmh", path);

    // Without the optional decimal text.
    ASSERT_EQ(0, comMakeTimeKeyAt(kMarch5, key, nullptr));
    EXPECT_STREQ("1tq518vgqmmh", key);
}

TEST(ComId, SmallTimesArePaddedToTwelve) {
    // 2000-01-01 00:00:00.001: the decimal 000101000000000001 needs 9 base-36 digits.
    char key[13];
    char dec[32];
    // 101000000000001 is below 36^9 = 101559956668416, hence nine digits and three zeros in front.
    ASSERT_EQ(0, comMakeTimeKeyAt(946684800001LL, key, dec));
    EXPECT_STREQ("000101000000000001", dec);
    EXPECT_STREQ("000zsurc99fl", key);
    char path[1023];
    ASSERT_EQ(0, comIdToStoragePath(key, path));
    EXPECT_STREQ("0001/01/0000/1/000zsurc99fl", path);
    // A short key is read as the left-padded decimal.
    ASSERT_EQ(0, comIdToStoragePath("1", path));
    // Only the decimal is padded; the last path part repeats the key as it was passed in.
    EXPECT_STREQ("0000/00/0000/1/1", path);
}

// The slot is second / 12 + 1 in integer division: 11 gives 1, 12 gives 2 and 59 gives 5.
TEST(ComId, SlotIsOnePerTwelveSeconds) {
    struct Case {
        int second;
        char slot;
    } cases[] = {{0, '1'}, {11, '1'}, {12, '2'}, {23, '2'}, {24, '3'}, {47, '4'}, {48, '5'}, {59, '5'}};
    for (const Case& c : cases) {
        char key[13];
        char path[1023];
        // Subtracting 8009 ms moves 06:07:08.009 back to 06:07:00.000, so c.second is the second
        // of the minute.
        ASSERT_EQ(0, comMakeTimeKeyAt(kMarch5 - 8009 + c.second * 1000LL, key, nullptr));
        ASSERT_EQ(0, comIdToStoragePath(key, path));
        std::string want = std::string("2403/05/0607/") + c.slot + "/" + key;
        EXPECT_EQ(want, path) << c.second;
    }
}

TEST(ComId, KeysSortByTime) {
    const int64_t times[] = {kMarch5, kMarch5 + 1, kMarch5 + 999, kMarch5 + 1000, kMarch5 + 86400000LL,
                             kMarch5 + 365LL * 86400000};
    std::string prev;
    for (int64_t t : times) {
        char key[13];
        ASSERT_EQ(0, comMakeTimeKeyAt(t, key, nullptr));
        EXPECT_EQ(12u, std::string(key).size());
        // Text order matches time order because the keys have equal length and digits sort before
        // lower-case letters in ASCII. The empty prev of the first round is less than any key.
        EXPECT_LT(prev, key);
        prev = key;
    }
}

TEST(ComId, BaseConversions) {
    struct Case {
        const char* dec;
        const char* b36;
    } cases[] = {
        {"35", "z"}, {"36", "10"}, {"0", "0"}, {"240305060708000009", "1tq518vgqmmh"},
        {"999999999999999999", "7lieexzx4kxr"}, {"4738381338321616895", "zzzzzzzzzzzz"},
    };
    char out[160];
    for (const Case& c : cases) {
        ASSERT_EQ(0, comDecimalToBase36(c.dec, out));
        EXPECT_STREQ(c.b36, out);
        ASSERT_EQ(0, comBase36ToDecimal(c.b36, out));
        EXPECT_STREQ(c.dec, out);
    }
    // Empty input differs by direction: base 36 to decimal gives "0", decimal to base 36 gives an
    // empty text.
    ASSERT_EQ(0, comBase36ToDecimal("", out));
    EXPECT_STREQ("0", out);
    ASSERT_EQ(0, comDecimalToBase36("", out));
    EXPECT_STREQ("", out);
    ASSERT_EQ(0, comDecimalToBase36("0036", out));
    EXPECT_STREQ("10", out);
}

TEST(ComId, ConversionErrors) {
    char out[160];
    EXPECT_EQ(-1099, comBase36ToDecimal("A", out));
    EXPECT_EQ(-1099, comBase36ToDecimal("1-", out));
    EXPECT_EQ(-1099, comBase36ToDecimal(nullptr, out));
    // The digits before a bad character are still converted.
    EXPECT_EQ(-1099, comDecimalToBase36("12x", out));
    EXPECT_STREQ("c", out);
    EXPECT_EQ(-1099, comDecimalToBase36(nullptr, out));
    // 127 decimal digits are the longest input accepted; one more is an error.
    std::string long127(127, '9');
    EXPECT_EQ(0, comDecimalToBase36(long127.c_str(), out));
    EXPECT_EQ(-1099, comDecimalToBase36((long127 + "9").c_str(), out));
}

TEST(ComId, StoragePathRefusesBadKeys) {
    char path[1023];
    EXPECT_EQ(-1099, comIdToStoragePath(nullptr, path));
    EXPECT_EQ(-1099, comIdToStoragePath("1TQ518VGQMMH", path));
    // "zzzzzzzzzzzz" is 19 decimal digits: no time of a key.
    EXPECT_EQ(-1099, comIdToStoragePath("zzzzzzzzzzzz", path));
    // The fields are not checked against the calendar: second 99 gives slot 99 / 12 + 1 = 9.
    EXPECT_EQ(0, comIdToStoragePath("7lieexzx4kxr", path));  // 18 nines
    EXPECT_STREQ("9999/99/9999/9/7lieexzx4kxr", path);
}

}  // namespace
