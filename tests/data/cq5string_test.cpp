// Text values: byte and character limits, UTF-8 counting, the over-limit
// message, login ids and organisation codes.
#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "data/cq5string.h"
#include "data/q5appcontext.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

// This is a reference to the shared list the capture object fills. Tests clear it right before the
// call under test, so a line from an earlier step cannot satisfy LoggedBy.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();

// Marks a detail text that nobody has written. An empty string would not do, because a missing
// message word makes a refusal write an empty detail, as MessageTemplateEdgeCases shows.
const char kNoMessage[] = "(untouched)";

// GoogleTest builds a fresh fixture for each test, so words or details that one test changes do
// not reach the next.
class TextValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The two templates differ in their last word, so the detail text alone tells whether the
        // character limit or the byte limit refused.
        app_.words["comzlength"] = "Enter at most {{limit}} characters.";
        app_.words["comzlengthbyte"] = "Enter at most {{limit}} bytes.";
        app_.detail = kNoMessage;
    }
    bool LoggedBy(const std::string& unit) const { return diag_.LoggedBy(unit); }
    qvtest::WordsAppContext app_;
    qvtest::DiagCapture diag_;
};

// Here n counts copies, not bytes: repeat(kHira, 50) is 50 characters in 150 bytes. Zero or a
// negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

const std::string kHira = "\xE3\x81\x82";        // one character, three bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";   // four bytes, counts as two

// DeletedThroughBase deletes a derived value through a base pointer, which is undefined without a
// virtual destructor. These asserts stop the build before that can happen.
static_assert(std::has_virtual_destructor_v<CQ5String>);
static_assert(std::has_virtual_destructor_v<CXioLCString>);

// ---- character counting ----------------------------------------------------

TEST_F(TextValueTest, CountsUtf8CharactersAndRefusesBrokenSequences) {
    // The want field holds either a count or a refusal code. The literal "ab\xE3" "a" is split
    // because a hex escape takes all hex digits that follow it, so an unsplit "a" would become
    // part of the escape.
    struct Case {
        std::string text;
        int max;
        int want;
    } cases[] = {
        {"abc", 10, 3},
        {"", 10, 0},
        {"\xC3\xA9", 10, 1},
        {kHira + kHira, 10, 2},
        {kEmoji, 10, 2},
        {"\x80", 10, 1},             // lone continuation byte: one character
        {"\xF8\xFF", 10, 2},         // bytes that cannot lead: one each
        {"ab\xE3" "a", 10, q5code::kBrokenUtf8},
        {"ab\xE3\x81", 10, q5code::kBrokenUtf8},   // ends inside a sequence
        {"\xF0\x9F\x98", 10, q5code::kBrokenUtf8},
        {"abcdef", 5, q5code::kTooLong},
        {kEmoji + kEmoji + kEmoji, 5, q5code::kTooLong},
    };
    for (const auto& c : cases) {
        // Three emoji are three code points but count 6, which is over a maximum of 5. This is why
        // the last case is refused.
        EXPECT_EQ(comUtf8CountChars(c.text.c_str(), c.max), c.want) << c.text;
    }
    // A null pointer counts 0 like an empty text, even when the maximum is 0.
    EXPECT_EQ(comUtf8CountChars(nullptr, 0), 0);
}

// ---- character limits ------------------------------------------------------

TEST_F(TextValueTest, ShortStrAcceptsAndRefusesByCharacters) {
    // The cases sit on both sides of 50 characters: 25 emoji count exactly 50, 26 count 52, and 49
    // letters plus one emoji count 51. Fifty three-byte characters take 150 bytes, so bytes are
    // not what decides here.
    struct Case {
        const char* what;
        std::string text;
        int want;
    } cases[] = {
        {"50 ascii", repeat("a", 50), 0},
        {"51 ascii", repeat("a", 51), q5code::kTooLong},
        {"50 three-byte", repeat(kHira, 50), 0},
        {"51 three-byte", repeat(kHira, 51), q5code::kTooLong},
        {"25 four-byte", repeat(kEmoji, 25), 0},
        {"26 four-byte", repeat(kEmoji, 26), q5code::kTooLong},
        {"49 ascii + four-byte", repeat("a", 49) + kEmoji, q5code::kTooLong},
        {"broken lead", "ab\xE3" "a", q5code::kBrokenUtf8},
        {"cut sequence", "ab\xE3\x81", q5code::kBrokenUtf8},
        {"lone continuation", "a\x80z", 0},
        {"byte F8", "a\xF8z", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        CQ5ShortStr v;
        // An earlier value is stored first, so that a refusal can be seen to leave it in place.
        // Without it, the check below could not tell a kept value from a cleared one.
        ASSERT_EQ(v.Set("old"), 0);
        int r = v.Set(c.text.c_str());
        EXPECT_EQ(r, c.want) << c.what;
        EXPECT_EQ(std::string(v.Get()), r == 0 ? c.text : std::string("old")) << c.what;
    }
}

TEST_F(TextValueTest, CharacterRefusalSetsComzlengthMessage) {
    CQ5ShortStr v;
    v.Set("old");
    g_lines.clear();
    EXPECT_EQ(v.Set(repeat("x", 51).c_str()), q5code::kTooLong);
    EXPECT_EQ(app_.detail, "Enter at most 50 characters.");
    EXPECT_STREQ(v.Get(), "old");
    // The unit name in the line shows which layer refused: character refusals come from
    // cxiolcstring, while the byte refusal in the next test comes from cq5string.
    EXPECT_TRUE(LoggedBy("cxiolcstring"));

    // A broken sequence is not a length refusal: no message.
    app_.detail = kNoMessage;
    EXPECT_EQ(v.Set("ab\xE3" "a"), q5code::kBrokenUtf8);
    EXPECT_EQ(app_.detail, kNoMessage);
}

TEST_F(TextValueTest, ByteRefusalSetsComzlengthbyteMessage) {
    CQ5String v;
    // The byte limit includes the terminating zero. A limit of 76 therefore takes 75 bytes and
    // refuses 76, and the message names the usable 75.
    v.SetByteLimit(76);
    EXPECT_EQ(v.Set(repeat("b", 75).c_str()), 0);
    EXPECT_EQ(app_.detail, kNoMessage);
    g_lines.clear();
    EXPECT_EQ(v.Set(repeat("c", 76).c_str()), q5code::kTooLong);
    EXPECT_EQ(std::string(v.Get()), repeat("b", 75));
    EXPECT_EQ(app_.detail, "Enter at most 75 bytes.");
    EXPECT_TRUE(LoggedBy("cq5string"));
}

TEST_F(TextValueTest, MessageTemplateEdgeCases) {
    CQ5String v;
    v.SetByteLimit(4);
    // With a limit of 4 the number put in is 3, at each place where {{limit}} stands. An unknown
    // marker stays as written, {{LLlabel}} comes out as "label", and a marker broken by a newline
    // is not taken as one.
    struct Case {
        const char* word;   // nullptr: no such word
        const char* want;
    } cases[] = {
        {"{{limit}} max, {{limit}}!", "3 max, 3!"},
        {"keep {{other}} and {{LLlabel}}", "keep {{other}} and label"},
        {"open {{limit\n}} line", "open {{limit\n}} line"},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        // The word is erased, not set to empty, so that the lookup itself misses. The refusal then
        // still writes the detail, but as an empty text.
        if (c.word) app_.words["comzlengthbyte"] = c.word;
        else app_.words.erase("comzlengthbyte");
        app_.detail = kNoMessage;
        EXPECT_EQ(v.Set("abcd"), q5code::kTooLong);
        EXPECT_EQ(app_.detail, c.want);
    }
    // Without an application object the message is dropped.
    q5SetApp(nullptr);
    // The refusal code has to come back even when there is nowhere to put the message.
    EXPECT_EQ(v.Set("abcd"), q5code::kTooLong);
}

TEST_F(TextValueTest, SetLenStoresPrefixAndRowValuesHoldToBytesOnly) {
    CQ5ShortStr v;
    // The length is a byte count into a longer text. The value adds its own terminator after
    // "abc", so the source need not end there.
    EXPECT_EQ(v.SetLen("abcdef", 3), 0);
    EXPECT_STREQ(v.Get(), "abc");
    // A row value is held to the byte limit (201) only, not to 50 characters.
    std::string sixty = repeat("z", 60);
    EXPECT_EQ(v.SetLen(sixty.c_str(), 60), 0);
    EXPECT_EQ(std::string(v.Get()), sixty);
    // A negative length is reported as a missing value and not taken as a size.
    EXPECT_EQ(v.CheckLen("x", -1), objcode::kMissing);
}

// ---- buffers ---------------------------------------------------------------

TEST_F(TextValueTest, LimitedValueKeepsOneBuffer) {
    CQ5ShortStr v;
    EXPECT_TRUE(v.IsEmpty());
    // A value that was never set gives an empty text and not a null pointer, so a caller can read
    // it without a check.
    EXPECT_STREQ(v.Get(), "");
    v.Set("first");
    // The address is kept to compare identity: EXPECT_EQ on two char pointers compares addresses,
    // whereas EXPECT_STREQ compares text. For a limited value the address must survive a longer
    // text and a Clear.
    const char* buf = v.Get();
    v.Set(repeat("y", 50).c_str());
    EXPECT_EQ(v.Get(), buf);
    v.Clear();
    EXPECT_EQ(v.Get(), buf);
    EXPECT_TRUE(v.IsEmpty());
    v.Set("x");
    EXPECT_STREQ(v.Get(), "x");
}

TEST_F(TextValueTest, UnlimitedValueReusesBufferForShorterText) {
    CQ5String v;
    std::string longText = repeat("l", 100);
    v.Set(longText.c_str());
    // This pointer is compared only while the text shrinks. The 300-byte text below does not fit
    // the 100-byte one's place, so after that Set the old address must not be relied on.
    const char* buf = v.Get();
    v.Set("short");
    EXPECT_EQ(v.Get(), buf);
    EXPECT_STREQ(v.Get(), "short");
    std::string longer = repeat("m", 300);
    v.Set(longer.c_str());
    EXPECT_EQ(std::string(v.Get()), longer);
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
    // Set from its own text.
    v.Set("self");
    // The argument points into the value's own buffer, so Set must not release or overwrite that
    // buffer before it has read the text.
    v.Set(v.Get());
    EXPECT_STREQ(v.Get(), "self");
}

TEST_F(TextValueTest, SetByteLimitKeepsFittingText) {
    CQ5String v;
    v.Set("abc");
    // Four bytes hold "abc" and its zero, so the text stays. Lowering the limit to 3 leaves room
    // for two bytes, and the text is then dropped whole rather than cut.
    v.SetByteLimit(4);
    EXPECT_STREQ(v.Get(), "abc");
    EXPECT_EQ(v.Set("abcd"), q5code::kTooLong);
    v.SetByteLimit(3);
    EXPECT_TRUE(v.IsEmpty());
}

// ---- append ----------------------------------------------------------------

TEST_F(TextValueTest, AppendTable) {
    // A byteLimit of 0 means no limit. With a limit of 10, six bytes plus "xyz" make 9 and fit,
    // while six plus "wxyz" make 10 and leave no place for the zero, so the old text stays.
    struct Case {
        const char* what;
        int byteLimit;
        const char* start;   // nullptr: never set
        const char* add;
        int want;
        const char* after;
    } cases[] = {
        {"unlimited grows", 0, "abc", "defgh", 0, "abcdefgh"},
        {"empty add", 10, "abc", "", 0, "abc"},
        {"null add", 10, "abc", nullptr, 0, "abc"},
        {"fits limit", 10, "abcdef", "xyz", 0, "abcdefxyz"},
        {"reaches limit", 10, "abcdef", "wxyz", q5code::kTooLong, "abcdef"},
        {"to empty value is a set", 10, nullptr, "abc", 0, "abc"},
        {"to empty value, too long", 4, nullptr, "abcd", q5code::kTooLong, ""},
    };
    for (const auto& c : cases) {
        CQ5String v;
        v.SetByteLimit(c.byteLimit);
        // A null start skips Set altogether, so Append meets a value that has never held text.
        if (c.start) v.Set(c.start);
        app_.detail = kNoMessage;
        EXPECT_EQ(v.Append(c.add), c.want) << c.what;
        EXPECT_STREQ(v.Get(), c.after) << c.what;
    }
}

TEST_F(TextValueTest, AppendOverByteLimitGivesNoMessage) {
    CQ5String v;
    v.SetByteLimit(10);
    v.Set("abcdef");
    // Six bytes plus four exceed the usable nine. Set reports such a refusal with a message, but
    // Append over the byte limit returns the code alone.
    EXPECT_EQ(v.Append("wxyz"), q5code::kTooLong);
    EXPECT_EQ(app_.detail, kNoMessage);
}

TEST_F(TextValueTest, AppendOwnTextToUnlimitedValue) {
    CQ5String v;
    v.Set("abc");
    // Growing may move the buffer while the argument still points into the old one. The old text
    // must stay readable until both halves are copied.
    EXPECT_EQ(v.Append(v.Get()), 0);
    EXPECT_STREQ(v.Get(), "abcabc");
}

TEST_F(TextValueTest, CharacterAppendCountsBothParts) {
    CQ5ShortStr v;
    // 48 characters plus "ab" reach exactly 50, and "c" would be number 51. The bytes are then
    // only 147 of 200, so it is the character limit that refuses, and unlike the byte limit it
    // does write a message.
    v.Set(repeat(kHira, 48).c_str());
    EXPECT_EQ(v.Append("ab"), 0);
    EXPECT_EQ(v.Append("c"), q5code::kTooLong);
    EXPECT_EQ(app_.detail, "Enter at most 50 characters.");
    EXPECT_EQ(std::string(v.Get()), repeat(kHira, 48) + "ab");
    // The value is already full, yet the code names the broken sequence: \xE3 opens a three-byte
    // character that ends after one byte.
    EXPECT_EQ(v.Append("\xE3"), q5code::kBrokenUtf8);
}

// ---- truncation and limits -------------------------------------------------

TEST_F(TextValueTest, SetTruncatedCutsWithTilde) {
    // The tilde takes one of the allowed characters, so a limit of 5 keeps four. Emoji count two
    // each, so two of them (4) plus the tilde make 5. A text that fits gets no tilde.
    struct Case {
        std::string text;
        int chars;
        std::string want;
    } cases[] = {
        {"abcdefghij", 5, "abcd~"},
        {"abc", 5, "abc"},
        {repeat(kHira, 10), 5, repeat(kHira, 4) + "~"},
        {repeat(kEmoji, 4), 5, repeat(kEmoji, 2) + "~"},
    };
    for (const auto& c : cases) {
        CXioLCString v;
        EXPECT_EQ(v.SetTruncated(c.text.c_str(), c.chars), 0) << c.text;
        EXPECT_EQ(std::string(v.Get()), c.want) << c.text;
        // The maximum of 100 is far above the result, so this call returns the true count and not
        // a refusal code.
        EXPECT_GE(5, comUtf8CountChars(v.Get(), 100));
    }
}

TEST_F(TextValueTest, CharLimitFixedOnceBufferExists) {
    CXioLCString v;
    v.SetCharLimit(3);
    // Three characters of up to four bytes each plus the zero give 3 * 4 + 1 = 13.
    EXPECT_EQ(v.GetByteLimit(), 13);
    v.Set("abc");
    // Once text has been stored, a new character limit is ignored but the text is still dropped.
    // The limit therefore has to be set before the first Set.
    v.SetCharLimit(10);
    EXPECT_EQ(v.GetCharLimit(), 3);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.Set("abcd"), q5code::kTooLong);
}

TEST_F(TextValueTest, SizeClassLimits) {
    CQ5ShortStr s;
    CQ5MiddleStr m;
    CQ5LongStr l;
    ZStringMemo memo;
    CQ5UidStrDB uid;
    // The byte limits follow from four bytes per character plus the zero: 50 gives 201, 100 gives
    // 401 and 300 gives 1201.
    EXPECT_EQ(s.GetByteLimit(), 201);
    EXPECT_EQ(m.GetByteLimit(), 401);
    EXPECT_EQ(l.GetByteLimit(), 1201);
    EXPECT_EQ(memo.GetByteLimit(), 2001);
    EXPECT_EQ(memo.GetMaxBytes(), 2000);
    EXPECT_EQ(uid.GetCharLimit(), 50);
    // 101 letters are far below 400 bytes, so this refusal comes from the character count. The 300
    // three-byte characters below take 900 bytes and pass both limits.
    EXPECT_EQ(m.Set(repeat("a", 101).c_str()), q5code::kTooLong);
    EXPECT_EQ(l.Set(repeat(kHira, 300).c_str()), 0);
}

TEST_F(TextValueTest, RequiredTextsRefuseEmpty) {
    CQ5ShortStrH s;
    CQ5MiddleStrH m;
    CQ5LongStrH l;
    // The calls go through the base type, so the refusal of empty text must also hold for code
    // that knows only CXioLCString.
    CXioLCString* all[] = {&s, &m, &l};
    for (CXioLCString* v : all) {
        ASSERT_EQ(v->Set("kept"), 0);
        EXPECT_EQ(v->Set(""), q5code::kRequired);
        EXPECT_EQ(v->Set(nullptr), q5code::kRequired);
        EXPECT_STREQ(v->Get(), "kept");
    }
    EXPECT_EQ(s.Set(repeat("a", 51).c_str()), q5code::kTooLong);
}

// A value deleted through its base runs its own destructor; that the text
// it owns is freed as well is what the sanitizer build (its leak checker)
// sees.
TEST_F(TextValueTest, DeletedThroughBase) {
    // The counter is static because a local struct may not use the automatic variables of the
    // function around it.
    static int destroyed = 0;
    struct Counted : CQ5LongStrH {
        ~Counted() override { ++destroyed; }
    };
    CQ5String* v = new Counted;
    ASSERT_EQ(v->Set("owned text"), 0);
    delete v;
    EXPECT_EQ(destroyed, 1);
}

TEST_F(TextValueTest, CompareAndToLower) {
    CQ5String v;
    EXPECT_EQ(v.Compare(nullptr), 0);
    EXPECT_EQ(v.Compare("a"), -1);
    v.Set("\xC3\xA9");
    // The first byte \xC3 is 195 and 'z' is 122, so the value is greater. Compared as signed
    // characters it would be negative and sort first.
    EXPECT_EQ(v.Compare("z"), 1);   // unsigned bytes
    v.Set("AbC-Z");
    EXPECT_EQ(v.ToLower(), 0);
    EXPECT_STREQ(v.Get(), "abc-z");
    EXPECT_EQ(v.Compare("abc-z"), 0);
}

// ---- login ids -------------------------------------------------------------

TEST_F(TextValueTest, UidStrDBTable) {
    // Accepted ids are stored in lower case and without leading blanks, while a blank inside
    // stays. A leading tab is refused, not trimmed.
    struct Case {
        const char* text;
        int want;
        const char* stored;
    } cases[] = {
        {"Tanaka.Taro", 0, "tanaka.taro"},
        {"user@example.com", 0, "user@example.com"},
        {"a-b_c=d[e]^`", 0, "a-b_c=d[e]^`"},
        {"  lead", 0, "lead"},
        {"in side", 0, "in side"},
        {"a/b", q5code::kUidRefused, ""},
        {"a:b", q5code::kUidRefused, ""},
        {"a\\b", q5code::kUidRefused, ""},
        {"a{b", q5code::kUidRefused, ""},
        {"\xE3\x81\x82", q5code::kUidRefused, ""},
        {"\tx", q5code::kUidRefused, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        CQ5UidStrDB v;
        // A forbidden character empties the value, so "previous" must be gone afterwards. An id
        // that is too long, tested after the loop, leaves the previous one in place.
        v.Set("previous");
        EXPECT_EQ(v.Set(c.text), c.want) << c.text;
        EXPECT_STREQ(v.Get(), c.stored) << c.text;
    }
    CQ5UidStrDB v;
    v.Set("previous");
    EXPECT_EQ(v.Set(repeat("a", 51).c_str()), q5code::kTooLong);
    EXPECT_STREQ(v.Get(), "previous");
}

TEST_F(TextValueTest, UidStrRefusesBlankWhereNotAllowed) {
    CQ5UidStr v;
    // A blank gives kBadValue here, not the kUidRefused of a forbidden character, so a caller can
    // tell the two apart.
    EXPECT_EQ(v.SetChecked("a b"), q5code::kBadValue);
    EXPECT_TRUE(v.IsEmpty());
    CQ5UidSpaceStr s;
    EXPECT_EQ(s.SetChecked("A B"), 0);
    EXPECT_STREQ(s.Get(), "a b");
}

// ---- organisation codes ----------------------------------------------------

TEST_F(TextValueTest, ConstIdTable) {
    // A code is made of groups of three digits, one group per level. The cases for kCodeNotDigits
    // all have a length divisible by three, so only their content can be the cause; "0010" has
    // only digits, so only its length can be.
    struct Case {
        std::string text;
        int want;
        std::string stored;
    } cases[] = {
        {"001002", 0, "001002"},
        {"", 0, ""},
        {"0010", q5code::kCodeLength, ""},
        {"0a1", q5code::kCodeNotDigits, ""},
        {"-01", q5code::kCodeNotDigits, ""},
        // Blanks are no digits, wherever they stand: no tree operation
        // could use such a code.
        {"00 ", q5code::kCodeNotDigits, ""},
        {"001   ", q5code::kCodeNotDigits, ""},
        {"001\t\r\n", q5code::kCodeNotDigits, ""},
        {"001002\n\n\n", q5code::kCodeNotDigits, ""},
        {" 01", q5code::kCodeNotDigits, ""},
        {"0 1", q5code::kCodeNotDigits, ""},
        {"   ", q5code::kCodeNotDigits, ""},
        {repeat("001", 25), 0, repeat("001", 25)},
        {repeat("001", 25) + "0", q5code::kTooLong, "001"},
    };
    for (const auto& c : cases) {
        CQ5ConstIDStr v;
        // The starting code separates two kinds of refusal: a malformed code empties the value,
        // while one over 75 bytes leaves "001".
        v.Set("001");
        EXPECT_EQ(v.Set(c.text.c_str()), c.want) << c.text;
        EXPECT_EQ(std::string(v.Get()), c.stored) << c.text;
    }
    CQ5ConstIDStr v;
    v.Set(repeat("1", 76).c_str());
    EXPECT_EQ(app_.detail, "Enter at most 75 bytes.");
}

TEST_F(TextValueTest, ConstIdParentAndTop) {
    CQ5ConstIDStr v;
    v.Set("001002");
    // Each call cuts the last three digits. At the top it still returns 0 and stays empty, so a
    // loop that climbs the tree must stop on an empty value, not on the return code.
    EXPECT_EQ(v.ToParent(), 0);
    EXPECT_STREQ(v.Get(), "001");
    EXPECT_EQ(v.ToParent(), 0);
    EXPECT_STREQ(v.Get(), "");
    EXPECT_EQ(v.ToParent(), 0);
    EXPECT_STREQ(v.Get(), "");
    v.Set("004");
    EXPECT_EQ(v.SetTop(), 0);
    EXPECT_TRUE(v.IsEmpty());
}

TEST_F(TextValueTest, OrgConstIdIsFreeText) {
    CQ5OrgConstIDStr v;
    // Letters and a dash pass, so the rule of three-digit groups does not apply to this type; the
    // byte limit remains.
    EXPECT_EQ(v.Set("Sales-East"), 0);
    EXPECT_EQ(v.Set(repeat("o", 50).c_str()), 0);
    EXPECT_EQ(v.Set(repeat("o", 51).c_str()), q5code::kTooLong);
    EXPECT_EQ(std::string(v.Get()), repeat("o", 50));
    EXPECT_EQ(app_.detail, "Enter at most 50 bytes.");
}

}  // namespace
