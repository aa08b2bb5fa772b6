// Chat flag value types: the word/code vocabularies with what each class does
// with empty and refused texts, the defaults, the display words, the
// download-permission scale and the room size limit.
#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/appcodes.h"
#include "chat/chattype.h"
#include "data/q5appcontext.h"
#include "util/comerrlog.h"

namespace {

// Binds to the capture's own list instead of copying it, so clearing it here empties what the
// helpers below inspect. The list is shared by the whole file, so a test must clear it right
// before the call whose logging it judges.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();

// Calling rfind with position 0 can only match at the start of a line, which makes it a prefix
// test. Lines with another prefix are ignored.
bool LoggedByChatType() {
    for (const auto& l : g_lines)
        if (l.rfind("[ChatType:", 0) == 0) return true;
    return false;
}

// The framework builds a new fixture for each test, so both members are set up again every time.
// Member order matters: app_ is constructed before diag_ and destroyed after it.
class ChatTypeTest : public ::testing::Test {
protected:
    qvtest::WordsAppContext app_;
    qvtest::DiagCapture diag_;
};

// These are checked at compile time, so a broken class relationship stops the build before any
// test runs.
static_assert(std::has_virtual_destructor_v<ChatFlgAllowDL>);
static_assert(std::has_virtual_destructor_v<AppDispFlgStr>);
static_assert(std::is_abstract_v<AppDispFlgStr>);
static_assert(std::is_base_of_v<AppDispFlgStr, ChatFlgUserType>);
static_assert(std::is_base_of_v<AppIntPositive, ChatTotalSizeLimit>);

using Maker = std::function<std::unique_ptr<CQ5FlgStr>()>;
// Returns a factory rather than an object, so a table row can name a class and the loops can
// create a fresh value per case. The unique_ptr<T> converts to a pointer to CQ5FlgStr on return,
// so T has to derive from it.
template <class T>
Maker make() {
    return [] { return std::make_unique<T>(); };
}

// Consulted only when a failure code is expected. Accepted rows say kLogs as filler and must still
// log nothing.
enum Log { kSilent, kLogs };

struct Case {
    const char* input;   // nullptr: absent text
    int ret;
    // Always the stored code, never the word: after the prior text "allow_image", a refused input
    // is expected to leave "1".
    const char* want;    // value afterwards
    Log log;             // a ChatType line for a failure
};

struct Family {
    const char* name;
    Maker make;
    // May be a word or a code; "bot" is kept as "b", for instance.
    const char* prior;   // set through the class first; must be accepted
    std::vector<Case> cases;
};

// Has namespace lifetime so that the c_str() pointers held in the case tables stay valid while the
// tests run.
const std::string kTenBytes = "0123456789";

// Every case starts from a new object holding the prior value, so rows do not affect each other
// and can be reordered. A failed ASSERT leaves only this function: the rest of the family is
// skipped, and the caller goes on to the next family.
void runFamily(const Family& f) {
    for (const Case& c : f.cases) {
        // A null input is replaced by a label because appending a null char pointer to a
        // std::string is undefined.
        SCOPED_TRACE(std::string(f.name) + " input=" + (c.input ? c.input : "(null)"));
        auto v = f.make();
        ASSERT_EQ(v->Set(f.prior), 0);
        // Drops whatever the prior Set logged, so the checks below see only the call under test.
        g_lines.clear();
        EXPECT_EQ(v->Set(c.input), c.ret);
        EXPECT_STREQ(v->Get(), c.want);
        // The silent branch demands no captured line from any source, while the other is satisfied
        // by one line with the ChatType prefix, whatever else was logged.
        if (c.ret == 0 || c.log == kSilent) {
            EXPECT_TRUE(g_lines.empty());
        } else {
            EXPECT_TRUE(LoggedByChatType());
        }
    }
}

// The two codes are kept apart because some classes answer empty or absent text with kReq, while
// others treat it like any unknown text and return kBad.
constexpr int kBad = q5code::kBadValue;
constexpr int kReq = q5code::kRequired;

// Check, then store: a refused text leaves the value as it was.
TEST_F(ChatTypeTest, CheckThenStoreFamilies) {
    // Letter case differs per class and for words and codes separately. ChatFlagChatType refuses
    // "Group"; ChatFlgRoomDeletable takes "CREATABLE" but refuses "C"; ChatFlgUserType takes "G"
    // and stores "g". ChatFlagChatType is also the one family here that refuses without logging.
    const Family families[] = {
        {"ChatFlagChatType", make<ChatFlagChatType>(), "u",
         {{"assistant", 0, "t", kLogs},
          {"group", 0, "g", kLogs},
          {"self", 0, "s", kLogs},
          {"admin", 0, "a", kLogs},
          {"t", 0, "t", kLogs},
          {"Group", kBad, "u", kSilent},
          {"G", kBad, "u", kSilent},
          {"", kBad, "u", kSilent},
          {nullptr, kBad, "u", kSilent}}},
        {"ChatFlagGrpMemPermission", make<ChatFlagGrpMemPermission>(), "r",
         {{"manager", 0, "m", kLogs},
          {"member", 0, "n", kLogs},
          {"n", 0, "n", kLogs},
          {"Manager", kBad, "r", kLogs},
          {"", kBad, "r", kLogs},
          {nullptr, kBad, "r", kLogs}}},
        {"ChatFlagMemState", make<ChatFlagMemState>(), "a",
         {{"requested", 0, "r", kLogs},
          {"decline", 0, "d", kLogs},
          {"unconfirmed", 0, "u", kLogs},
          {"Accepted", kBad, "a", kLogs},
          {"", kBad, "a", kLogs},
          {nullptr, kBad, "a", kLogs}}},
        {"ChatFlgRoomDeletable", make<ChatFlgRoomDeletable>(), "a",
         {{"CREATABLE", 0, "c", kLogs},
          {"All", 0, "a", kLogs},
          {"c", 0, "c", kLogs},
          {"C", kBad, "a", kLogs},
          {"none", kBad, "a", kLogs},
          {"", kBad, "a", kLogs},
          {nullptr, kBad, "a", kLogs}}},
        {"ChatFlgAllowDL", make<ChatFlgAllowDL>(), "allow_image",
         {{"allow", 0, "2", kLogs},
          {"deny", 0, "0", kLogs},
          {"2", 0, "2", kLogs},
          {"Allow", kBad, "1", kLogs},
          {"maybe", kBad, "1", kLogs},
          {"3", kBad, "1", kLogs},
          {"", kBad, "1", kLogs},
          {nullptr, kBad, "1", kLogs}}},
        // Codes in either case are taken and kept in lower case.
        {"ChatFlgUserType", make<ChatFlgUserType>(), "bot",
         {{"Guest", 0, "g", kLogs},
          {"ASSISTANT", 0, "a", kLogs},
          {"G", 0, "g", kLogs},
          {"i", 0, "i", kLogs},
          {"x", kBad, "b", kLogs},
          {"gg", kBad, "b", kLogs},
          {"", kReq, "b", kLogs},
          {nullptr, kReq, "b", kLogs}}},
        {"ChatFlgBotAllowContact", make<ChatFlgBotAllowContact>(), "allow",
         {{"NOT_ALLOW", 0, "n", kLogs},
          {"I", 0, "i", kLogs},
          {"inner", 0, "i", kLogs},
          {"deny", kBad, "a", kLogs},
          {"", kReq, "a", kLogs}}},
        {"ChatFlagChatRoomNotice", make<ChatFlagChatRoomNotice>(), "mention",
         {{"ON", 0, "o", kLogs},
          {"Off", 0, "f", kLogs},
          {"f", 0, "f", kLogs},
          {"O", kBad, "m", kLogs},
          {"", kReq, "m", kLogs},
          {nullptr, kReq, "m", kLogs}}},
        {"ChatFlgAllowReactionMember", make<ChatFlgAllowReactionMember>(), "sender_only",
         {{"on", 0, "2", kLogs},
          {"off", 0, "0", kLogs},
          {"1", 0, "1", kLogs},
          {"On", kBad, "1", kLogs},
          {"", kBad, "1", kLogs}}},
    };
    for (const Family& f : families) runFamily(f);
}

// Store, then check: empty becomes the default, a refused value is reset to
// it, and only a text too long to store keeps the old value.
TEST_F(ChatTypeTest, StoreThenCheckFamilies) {
    // Priors differ from the default so that a reset and a kept value can be told apart:
    // ChatFlagChatSts starts at "3", "2" returns kBad and leaves "0", while the ten-byte text
    // leaves "3". In ChatFlagConnetSts the default is the empty string, which is also the code for
    // "ONLINE". Words match in any case, but the upper-case codes "B" and "A" are refused.
    const Family families[] = {
        {"ChatFlagChatSts", make<ChatFlagChatSts>(), "3",
         {{"", 0, "0", kLogs},
          {nullptr, 0, "0", kLogs},
          {"1", 0, "1", kLogs},
          {"0", 0, "0", kLogs},
          {"2", kBad, "0", kLogs},
          {kTenBytes.c_str(), q5code::kTooLong, "3", kLogs}}},
        {"ChatFlagConnetSts", make<ChatFlagConnetSts>(), "a",
         {{"ONLINE", 0, "", kLogs},
          {"Busy", 0, "b", kLogs},
          {"offline", 0, "o", kLogs},
          {"", 0, "", kLogs},
          {"B", kBad, "", kLogs},
          {kTenBytes.c_str(), q5code::kTooLong, "a", kLogs}}},
        {"ChatFlagRoomCreatable", make<ChatFlagRoomCreatable>(), "a",
         {{"SeLeCtEd_UsErS", 0, "s", kLogs},
          {"everyone", 0, "e", kLogs},
          {"", 0, "e", kLogs},
          {"x", kBad, "e", kLogs},
          {"A", kBad, "e", kLogs},
          {kTenBytes.c_str(), q5code::kTooLong, "a", kLogs}}},
        {"ChatFlagPresenceTgt", make<ChatFlagPresenceTgt>(), "a",
         {{"Internal", 0, "i", kLogs},
          {"CONTACT", 0, "c", kLogs},
          {"", 0, "c", kLogs},
          {"z", kBad, "c", kLogs},
          {kTenBytes.c_str(), q5code::kTooLong, "a", kLogs}}},
    };
    for (const Family& f : families) runFamily(f);
}

// Clear is not a return to the freshly built state: a new ChatFlagChatType holds "", a cleared one
// "g". Each prior is stored as a code other than the default, so a Clear that did nothing would
// fail.
TEST_F(ChatTypeTest, ClearGivesTheColumnDefault) {
    struct {
        const char* name;
        Maker make;
        const char* prior;
        const char* want;
    } cases[] = {
        {"ChatFlagChatType", make<ChatFlagChatType>(), "u", "g"},
        {"ChatFlagGrpMemPermission", make<ChatFlagGrpMemPermission>(), "m", "n"},
        {"ChatFlagMemState", make<ChatFlagMemState>(), "a", ""},
        {"ChatFlagChatSts", make<ChatFlagChatSts>(), "3", "0"},
        {"ChatFlagConnetSts", make<ChatFlagConnetSts>(), "b", ""},
        {"ChatFlagRoomCreatable", make<ChatFlagRoomCreatable>(), "a", "e"},
        {"ChatFlagPresenceTgt", make<ChatFlagPresenceTgt>(), "a", "c"},
        {"ChatFlgRoomDeletable", make<ChatFlgRoomDeletable>(), "c", "a"},
        {"ChatFlgAllowDL", make<ChatFlgAllowDL>(), "deny", "2"},
        {"ChatFlgUserType", make<ChatFlgUserType>(), "bot", "i"},
        {"ChatFlgBotAllowContact", make<ChatFlgBotAllowContact>(), "allow", "i"},
        {"ChatFlagChatRoomNotice", make<ChatFlagChatRoomNotice>(), "off", "o"},
        {"ChatFlgAllowReactionMember", make<ChatFlgAllowReactionMember>(), "off", "2"},
    };
    for (const auto& c : cases) {
        auto v = c.make();
        // Must run before the first Set, since it examines the untouched object.
        EXPECT_STREQ(v->Get(), "") << c.name << ": a new value is empty";
        ASSERT_EQ(v->Set(c.prior), 0) << c.name;
        v->Clear();
        EXPECT_STREQ(v->Get(), c.want) << c.name;
    }
}

// For an unset value the two digit-coded classes, ChatFlgAllowDL and ChatFlgAllowReactionMember,
// give the word belonging to "0", while the letter-coded ones give an empty name. ChatFlagChatType
// has an empty name even when it holds "g".
TEST_F(ChatTypeTest, DisplayWords) {
    struct {
        const char* name;
        Maker make;
        const char* input;   // "" leaves the new value empty
        const char* word;
    } cases[] = {
        {"ChatFlgAllowDL", make<ChatFlgAllowDL>(), "2", "allow"},
        {"ChatFlgAllowDL", make<ChatFlgAllowDL>(), "1", "allow_image"},
        {"ChatFlgAllowDL", make<ChatFlgAllowDL>(), "0", "deny"},
        {"ChatFlgAllowDL", make<ChatFlgAllowDL>(), "", "deny"},
        {"ChatFlgUserType", make<ChatFlgUserType>(), "i", "inner"},
        {"ChatFlgUserType", make<ChatFlgUserType>(), "g", "guest"},
        {"ChatFlgUserType", make<ChatFlgUserType>(), "B", "bot"},
        {"ChatFlgUserType", make<ChatFlgUserType>(), "assistant", "assistant"},
        {"ChatFlgUserType", make<ChatFlgUserType>(), "", ""},
        {"ChatFlgBotAllowContact", make<ChatFlgBotAllowContact>(), "n", "not_allow"},
        {"ChatFlgBotAllowContact", make<ChatFlgBotAllowContact>(), "A", "allow"},
        {"ChatFlgBotAllowContact", make<ChatFlgBotAllowContact>(), "", ""},
        {"ChatFlagChatRoomNotice", make<ChatFlagChatRoomNotice>(), "m", "mention"},
        {"ChatFlagChatRoomNotice", make<ChatFlagChatRoomNotice>(), "f", "off"},
        {"ChatFlagChatRoomNotice", make<ChatFlagChatRoomNotice>(), "", ""},
        {"ChatFlgAllowReactionMember", make<ChatFlgAllowReactionMember>(), "2", "on"},
        {"ChatFlgAllowReactionMember", make<ChatFlgAllowReactionMember>(), "1", "sender_only"},
        {"ChatFlgAllowReactionMember", make<ChatFlgAllowReactionMember>(), "", "off"},
        {"ChatFlagChatType", make<ChatFlagChatType>(), "g", ""},
    };
    for (const auto& c : cases) {
        auto v = c.make();
        // Set is skipped for "" because the classes listed with an empty input refuse it, which
        // would end the test at the ASSERT.
        if (*c.input) {
            ASSERT_EQ(v->Set(c.input), 0) << c.name << " " << c.input;
        }
        EXPECT_STREQ(v->GetName(), c.word) << c.name << " " << c.input;
    }
}

TEST_F(ChatTypeTest, MemberStateAndPermissionTests) {
    ChatFlagMemState s;
    // The word for an unset state is "none", although the stored text is empty and no state test
    // holds.
    EXPECT_STREQ(s.GetWord(), "none");
    EXPECT_FALSE(s.IsAccepted() || s.IsUnconfirmed() || s.IsRequested());
    const char* words[] = {"accepted", "decline", "unconfirmed", "requested"};
    // Round trip: each word is stored as its code and must come back from GetWord unchanged.
    for (const char* w : words) {
        ASSERT_EQ(s.Set(w), 0);
        EXPECT_STREQ(s.GetWord(), w);
    }
    // Now the codes are given directly. Results are not checked here, but a refused code would
    // keep the earlier state and fail the expectation that follows.
    s.Set("a");
    EXPECT_TRUE(s.IsAccepted());
    s.Set("u");
    EXPECT_TRUE(s.IsUnconfirmed());
    s.Set("r");
    EXPECT_TRUE(s.IsRequested());
    EXPECT_FALSE(s.IsAccepted());

    ChatFlagGrpMemPermission p;
    EXPECT_FALSE(p.IsManager());
    p.Set("manager");
    EXPECT_TRUE(p.IsManager());
    // Also shows that "reader" is accepted, because a refused text would leave the manager code in
    // place.
    p.Set("reader");
    EXPECT_FALSE(p.IsManager());
}

TEST_F(ChatTypeTest, DownloadPermissionScaleAndNumbers) {
    ChatFlgAllowDL v;
    // An unset value satisfies none of the three tests, not even IsDeny, yet its display word is
    // "deny". Code that must treat unset as denied cannot rely on IsDeny alone.
    EXPECT_FALSE(v.IsAllow() || v.IsAllowImage() || v.IsDeny());
    EXPECT_STREQ(v.GetName(), "deny");

    // One object passes through all rows, so their order matters: 3 and -1 are expected to keep
    // the "0" stored by the row before them.
    struct {
        int n;
        int ret;
        const char* want;
    } cases[] = {{1, 0, "1"}, {2, 0, "2"}, {0, 0, "0"}, {3, kBad, "0"}, {-1, kBad, "0"}};
    for (const auto& c : cases) {
        // Without this, the line logged for 3 would still be there and would satisfy the check for
        // -1.
        g_lines.clear();
        EXPECT_EQ(v.SetNumber(c.n), c.ret) << c.n;
        EXPECT_STREQ(v.Get(), c.want) << c.n;
        EXPECT_EQ(LoggedByChatType(), c.ret != 0) << c.n;
    }
    v.SetNumber(2);
    EXPECT_TRUE(v.IsAllow());
    v.SetNumber(1);
    EXPECT_TRUE(v.IsAllowImage());
    v.SetNumber(0);
    EXPECT_TRUE(v.IsDeny());
}

// The application object's file-transfer permissions: a refused configuration
// value falls back to "deny".
TEST_F(ChatTypeTest, DownloadPermissionAsAConfigurationValue) {
    ChatFlgAllowDL download;
    ASSERT_EQ(download.Set("allow"), 0);
    ASSERT_EQ(download.Set("deny"), 0);
    ASSERT_EQ(download.Set("allow_image"), 0);
    // The fallback is the caller's job. The refused "Allow" by itself would leave the "1" from
    // "allow_image", so the second Set is what makes the value deny.
    if (download.Set("Allow") != 0) download.Set("deny");
    EXPECT_TRUE(download.IsDeny());
}

// Three outcomes are told apart by starting from "500": stored, emptied or kept. "-1", empty and
// absent text succeed and leave it empty, whereas "0" is stored as a real number. Other negatives
// are refused but still empty the value. The digit count is judged before the sign and excludes
// it: "-12345" has five digits and returns kBelowZero, while "-123456" has six, returns
// kTooManyDigits and keeps "500".
TEST_F(ChatTypeTest, RoomSizeLimit) {
    struct {
        const char* input;
        int ret;
        const char* want;
    } cases[] = {{"-1", 0, ""},
                 {"", 0, ""},
                 {nullptr, 0, ""},
                 {"99999", 0, "99999"},
                 {"0", 0, "0"},
                 {"100000", q5code::kTooManyDigits, "500"},
                 {"-12345", appcode::kBelowZero, ""},
                 {"-123456", q5code::kTooManyDigits, "500"},
                 {"-2", appcode::kBelowZero, ""},
                 {"abc", q5code::kNotNumber, "500"},
                 {"1.5", q5code::kDecimalPoint, "500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "(null)");
        // Built anew per row, because several rows empty the value and would otherwise disturb the
        // next one.
        ChatTotalSizeLimit v;
        ASSERT_EQ(v.Set("500"), 0);
        EXPECT_EQ(v.Set(c.input), c.ret);
        EXPECT_STREQ(v.Get(), c.want);
    }
}

}  // namespace
