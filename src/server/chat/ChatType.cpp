/*
 * Turns the words and one-character codes given for chat, member, user and download settings into
 * the codes the flag objects keep as strings, and for some flags back into words. Where a flag has
 * words, Set maps the text with toCode, checks the result against the flag's code list and stores
 * it through CQ5String::SetLen. Flags that check first keep their earlier value when a text is
 * refused. Flags that store first have already overwritten it, so they fall back through Clear.
 * The closing size limit keeps no code: it adjusts one special text and leaves the rest to
 * AppIntPositive.
 */
#include "chat/chattype.h"

#include <cstdio>
#include <cstring>

#include "app/appcodes.h"
#include "util/comerrlog.h"

namespace {

// Printed with a reporting place in the log lines: a permission of "x" is reported as
// "[ChatType:126]val[x]". The places are fixed numbers and do not move when code is added above
// them.
const char kUnit[] = "ChatType";

// Reporting places of this unit.
constexpr int kLineChatTypeStore = 64;
constexpr int kLinePermissionNull = 112;
constexpr int kLinePermissionVal = 126;
constexpr int kLinePermissionStore = 133;
constexpr int kLineMemStateVal = 178;
constexpr int kLineMemStateStore = 185;
constexpr int kLineChatStsStore = 236;
constexpr int kLineChatStsVal = 248;
constexpr int kLineConnetStore = 281;
constexpr int kLineConnetVal = 293;
constexpr int kLineCreatableStore = 326;
constexpr int kLineCreatableVal = 338;
constexpr int kLinePresenceStore = 371;
constexpr int kLinePresenceVal = 383;
constexpr int kLineDeletableEmpty = 412;
constexpr int kLineDeletableVal = 424;
constexpr int kLineDeletableStore = 431;
constexpr int kLineAllowDLVal = 468;
constexpr int kLineAllowDLStore = 475;
constexpr int kLineAllowDLNumberSet = 521;
constexpr int kLineAllowDLNumber = 527;
constexpr int kLineUserTypeEmpty = 556;
constexpr int kLineUserTypeVal = 570;
constexpr int kLineUserTypeStore = 577;
constexpr int kLineBotContactEmpty = 621;
constexpr int kLineBotContactVal = 635;
constexpr int kLineBotContactStore = 642;
constexpr int kLineNoticeEmpty = 684;
constexpr int kLineNoticeVal = 698;
constexpr int kLineNoticeStore = 705;
constexpr int kLineReactionVal = 747;
constexpr int kLineReactionStore = 754;

// One table row serves both directions: toCode goes from word to code, wordOf from code to word.
struct Word {
    const char* word;
    const char* code;
};

// Applies to the words only. Codes are compared exactly by oneOf, so a flag that takes "MENTION"
// can still refuse "M".
enum class Match { kExact, kAnyCase };

// strcmp and strlen must not be given null. After this, a null text meets the same checks as an
// empty one.
const char* orEmpty(const char* s) { return s ? s : ""; }
bool empty(const char* s) { return !s || !*s; }
// Both arguments must be non-null, and case counts.
bool is(const char* text, const char* code) { return strcmp(text, code) == 0; }

// Shifts A to Z only, without asking the locale, so 'G' becomes 'g' and bytes outside ASCII stay
// as they are.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsAnyCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (asciiLower(*a) != asciiLower(*b)) return false;
    // The loop stops at the end of the shorter text, so this is true only if both ended together.
    // For "on" and "online" it compares the terminator with 'l' and gives false.
    return *a == *b;
}

// The code of the first word that the text matches, else the text itself.
template <size_t N>
const char* toCode(const char* text, const Word (&words)[N], Match match) {
    // With {"group", "g"} in the table, "group" gives "g" and a text of "g" falls through and
    // comes back as "g", which is how setters accept words and codes alike.
    for (const Word& w : words) {
        bool hit = match == Match::kExact ? strcmp(text, w.word) == 0 : equalsAnyCase(text, w.word);
        if (hit) return w.code;
    }
    // An unknown text comes back too, so the result is not yet a valid code and the caller has to
    // check it. The pointer is then the caller's own and lives no longer than that text.
    return text;
}

// The comparison is exact. No code list here holds an empty string, so empty text fails this test
// unless the setter deals with it beforehand.
template <size_t N>
bool oneOf(const char* code, const char* const (&codes)[N]) {
    for (const char* c : codes)
        if (strcmp(code, c) == 0) return true;
    return false;
}

// The display word of a code, `other` when the code has none.
template <size_t N>
const char* wordOf(const char* code, const Word (&words)[N], const char* other) {
    // The code must be non-null and in its stored form; a capital would miss and give the
    // fallback.
    for (const Word& w : words)
        if (strcmp(code, w.code) == 0) return w.word;
    return other;
}

// A one-letter code given in either case, in lower case in `out`; false when
// the text is not one of the codes in either case.
template <size_t N>
bool lowerCode(const char* text, const char* const (&codes)[N], char (&out)[2]) {
    // The buffer holds one character and its terminator, so longer text must be turned away before
    // it is filled. Empty text ends here as well.
    if (strlen(text) != 1) return false;
    // The buffer is written before the check, so after a false result it may hold a refused letter
    // and must not be stored.
    out[0] = asciiLower(text[0]);
    out[1] = 0;
    return oneOf(out, codes);
}

int len(const char* text) { return static_cast<int>(strlen(text)); }

// ---- vocabularies ----

constexpr Word kChatTypeWords[] = {
    {"user", "u"}, {"self", "s"}, {"group", "g"}, {"admin", "a"}, {"assistant", "t"}};
constexpr const char* kChatTypeCodes[] = {"u", "g", "s", "a", "t"};
const char kChatTypeDefault[] = "g";

constexpr Word kPermissionWords[] = {{"manager", "m"}, {"member", "n"}, {"reader", "r"}};
constexpr const char* kPermissionCodes[] = {"m", "n", "r"};
const char kPermissionDefault[] = "n";

constexpr Word kMemStateWords[] = {
    {"accepted", "a"}, {"decline", "d"}, {"unconfirmed", "u"}, {"requested", "r"}};
constexpr const char* kMemStateCodes[] = {"a", "d", "u", "r"};

// The codes have a gap: "2" is refused, so a range test from "0" to "3" could not replace this
// list.
constexpr const char* kChatStsCodes[] = {"0", "1", "3"};
const char kChatStsDefault[] = "0";

// The code for "online" is the empty string. It is missing from the code list below, so the setter
// has to accept an empty value separately.
constexpr Word kConnetWords[] = {{"online", ""}, {"offline", "o"}, {"away", "a"}, {"busy", "b"}};
constexpr const char* kConnetCodes[] = {"o", "a", "b"};

constexpr Word kCreatableWords[] = {
    {"everyone", "e"}, {"administrator", "a"}, {"selected_users", "s"}};
constexpr const char* kCreatableCodes[] = {"e", "a", "s"};
const char kCreatableDefault[] = "e";

constexpr Word kPresenceWords[] = {{"all", "a"}, {"internal", "i"}, {"contact", "c"}};
constexpr const char* kPresenceCodes[] = {"a", "i", "c"};
const char kPresenceDefault[] = "c";

constexpr Word kDeletableWords[] = {{"all", "a"}, {"creatable", "c"}};
constexpr const char* kDeletableCodes[] = {"a", "c"};

constexpr Word kAllowDLWords[] = {{"allow", "2"}, {"allow_image", "1"}, {"deny", "0"}};
constexpr const char* kAllowDLCodes[] = {"2", "1", "0"};

constexpr Word kUserTypeWords[] = {{"inner", "i"}, {"guest", "g"}, {"bot", "b"}, {"assistant", "a"}};
constexpr const char* kUserTypeCodes[] = {"i", "g", "b", "a"};

constexpr Word kBotContactWords[] = {{"inner", "i"}, {"not_allow", "n"}, {"allow", "a"}};
constexpr const char* kBotContactCodes[] = {"i", "n", "a"};
const char kBotContactDefault[] = "i";

constexpr Word kNoticeWords[] = {{"on", "o"}, {"mention", "m"}, {"off", "f"}};
constexpr const char* kNoticeCodes[] = {"o", "f", "m"};
const char kNoticeDefault[] = "o";

constexpr Word kReactionWords[] = {{"on", "2"}, {"sender_only", "1"}, {"off", "0"}};
constexpr const char* kReactionCodes[] = {"2", "1", "0"};

}  // namespace

// ---- ChatFlagChatType ------------------------------------------------------

ChatFlagChatType::~ChatFlagChatType() = default;

// Words must match in case: "group" is stored as "g", while "Group" is refused. Null counts as
// empty and is refused as well. The check comes before the store, so a refused text leaves the
// current type untouched and a caller can probe with it.
int ChatFlagChatType::Set(const char* text) {
    const char* code = toCode(orEmpty(text), kChatTypeWords, Match::kExact);
    // Refused silently: callers test room types they do not know this way.
    if (!oneOf(code, kChatTypeCodes)) return q5code::kBadValue;
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) comErrLog("[%s:%d] ret:[%d] val[%s]", kUnit, kLineChatTypeStore, r, code);
    return r;
}

// Falls back to a group chat, storing the code directly without going through Set.
void ChatFlagChatType::Clear() { CQ5String::SetLen(kChatTypeDefault, len(kChatTypeDefault)); }

// ---- ChatFlagGrpMemPermission ----------------------------------------------

ChatFlagGrpMemPermission::~ChatFlagGrpMemPermission() = default;

// Null has a reporting place of its own. An empty string passes this test, fails the code check
// below and is reported as a bad value.
int ChatFlagGrpMemPermission::Set(const char* text) {
    if (!text) {
        comErrLog("[%s:%d]", kUnit, kLinePermissionNull);
        return q5code::kBadValue;
    }
    const char* code = toCode(text, kPermissionWords, Match::kExact);
    if (!oneOf(code, kPermissionCodes)) {
        comErrLog("[%s:%d]val[%s]", kUnit, kLinePermissionVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) comErrLog("[%s:%d] ret:[%d] val[%s]", kUnit, kLinePermissionStore, r, code);
    return r;
}

void ChatFlagGrpMemPermission::Clear() {
    CQ5String::SetLen(kPermissionDefault, len(kPermissionDefault));
}

bool ChatFlagGrpMemPermission::IsManager() const { return is(Get(), "m"); }

// ---- ChatFlagMemState ------------------------------------------------------

ChatFlagMemState::~ChatFlagMemState() = default;

// There is no default to fall back on: null, empty and unknown texts are all refused, and the
// state held before stays.
int ChatFlagMemState::Set(const char* text) {
    const char* code = toCode(orEmpty(text), kMemStateWords, Match::kExact);
    if (!oneOf(code, kMemStateCodes)) {
        comErrLog("[%s:%d]val[%s]", kUnit, kLineMemStateVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) comErrLog("[%s:%d] ret:[%d] val[%s]", kUnit, kLineMemStateStore, r, code);
    return r;
}

bool ChatFlagMemState::IsAccepted() const { return is(Get(), "a"); }
bool ChatFlagMemState::IsUnconfirmed() const { return is(Get(), "u"); }
bool ChatFlagMemState::IsRequested() const { return is(Get(), "r"); }
// Gives "none" when the value held is not one of the four state codes, so the result is never
// null.
const char* ChatFlagMemState::GetWord() const { return wordOf(Get(), kMemStateWords, "none"); }

// ---- ChatFlagChatSts (store, then check) -----------------------------------

ChatFlagChatSts::~ChatFlagChatSts() = default;

// No words exist for this flag, so the text is stored as it comes and judged afterwards. Null or
// empty ends as "0" with success; "2" also ends as "0", but with kBadValue, so the return value
// alone tells a default from a refusal.
int ChatFlagChatSts::Set(const char* text) {
    text = orEmpty(text);
    int r = CQ5String::SetLen(text, len(text));
    if (r < 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, kLineChatStsStore, r);
        return r;
    }
    if (CQ5String::IsEmpty()) {
        Clear();
        return 0;
    }
    if (oneOf(Get(), kChatStsCodes)) return 0;
    // Must be logged before Clear, which replaces the refused text with the default.
    comErrLog("[%s:%d] val[%s]", kUnit, kLineChatStsVal, Get());
    Clear();
    return q5code::kBadValue;
}

void ChatFlagChatSts::Clear() { CQ5String::SetLen(kChatStsDefault, len(kChatStsDefault)); }

// ---- ChatFlagConnetSts (store, then check) ---------------------------------

ChatFlagConnetSts::~ChatFlagConnetSts() = default;

// "Online" in any case is turned into the empty string and accepted through the empty test, just
// as null or empty text is. "AWAY" becomes "a", but a bare "A" matches no word, stays a capital
// and is refused.
int ChatFlagConnetSts::Set(const char* text) {
    const char* code = toCode(orEmpty(text), kConnetWords, Match::kAnyCase);
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, kLineConnetStore, r);
        return r;
    }
    // Empty is online.
    if (CQ5String::IsEmpty() || oneOf(Get(), kConnetCodes)) return 0;
    comErrLog("[%s:%d] val[%s]", kUnit, kLineConnetVal, Get());
    Clear();
    return q5code::kBadValue;
}

// ---- ChatFlagRoomCreatable (store, then check) -----------------------------

ChatFlagRoomCreatable::~ChatFlagRoomCreatable() = default;

// Empty text means the default "e" and succeeds. "Administrator" becomes "a", whereas "A" is
// stored as it is, fails the check and is replaced by "e" with kBadValue. The earlier setting is
// therefore lost on a refusal.
int ChatFlagRoomCreatable::Set(const char* text) {
    const char* code = toCode(orEmpty(text), kCreatableWords, Match::kAnyCase);
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, kLineCreatableStore, r);
        return r;
    }
    if (CQ5String::IsEmpty()) {
        Clear();
        return 0;
    }
    if (oneOf(Get(), kCreatableCodes)) return 0;
    comErrLog("[%s:%d] val[%s]", kUnit, kLineCreatableVal, Get());
    Clear();
    return q5code::kBadValue;
}

void ChatFlagRoomCreatable::Clear() {
    CQ5String::SetLen(kCreatableDefault, len(kCreatableDefault));
}

// ---- ChatFlagPresenceTgt (store, then check) -------------------------------

ChatFlagPresenceTgt::~ChatFlagPresenceTgt() = default;

// Stores first, so both empty and refused texts end as "c" (contact) and not as the earlier value;
// only the refused one returns kBadValue.
int ChatFlagPresenceTgt::Set(const char* text) {
    const char* code = toCode(orEmpty(text), kPresenceWords, Match::kAnyCase);
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, kLinePresenceStore, r);
        return r;
    }
    if (CQ5String::IsEmpty()) {
        Clear();
        return 0;
    }
    if (oneOf(Get(), kPresenceCodes)) return 0;
    comErrLog("[%s:%d] val[%s]", kUnit, kLinePresenceVal, Get());
    Clear();
    return q5code::kBadValue;
}

void ChatFlagPresenceTgt::Clear() { CQ5String::SetLen(kPresenceDefault, len(kPresenceDefault)); }

// ---- ChatFlgRoomDeletable --------------------------------------------------

ChatFlgRoomDeletable::~ChatFlgRoomDeletable() = default;

// Empty text is an error here and not a request for the default; use Clear for that. It returns
// kBadValue, unlike the user type, bot contact and notice setters, which return kRequired for it.
// A refusal keeps the earlier value.
int ChatFlgRoomDeletable::Set(const char* text) {
    if (empty(text)) {
        comErrLog("[%s:%d]", kUnit, kLineDeletableEmpty);
        return q5code::kBadValue;
    }
    const char* code = toCode(text, kDeletableWords, Match::kAnyCase);
    if (!oneOf(code, kDeletableCodes)) {
        comErrLog("[%s:%d] val:[%s]", kUnit, kLineDeletableVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) comErrLog("[%s:%d] iret:[%d]", kUnit, kLineDeletableStore, r);
    return r;
}

// Goes through Set, so the word is translated and "a" is what gets stored. The word must stay in
// the table, or Clear would be refused and change nothing.
void ChatFlgRoomDeletable::Clear() { Set("all"); }

// ---- display-word flags ----------------------------------------------------

AppDispFlgStr::~AppDispFlgStr() = default;

// ---- ChatFlgAllowDL --------------------------------------------------------

ChatFlgAllowDL::~ChatFlgAllowDL() = default;

// Exact match: "allow_image" becomes "1" and "Allow" is refused. Null is treated as empty and
// refused too, with the earlier value kept.
int ChatFlgAllowDL::Set(const char* text) {
    const char* code = toCode(orEmpty(text), kAllowDLWords, Match::kExact);
    if (!oneOf(code, kAllowDLCodes)) {
        comErrLog("[%s:%d] val:[%s]", kUnit, kLineAllowDLVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) comErrLog("[%s:%d] ret:[%d] val:[%s]", kUnit, kLineAllowDLStore, r, code);
    return r;
}

void ChatFlgAllowDL::Clear() { Set("allow"); }

// Any value outside the three codes is shown as "deny". IsDeny compares the code itself, so it
// answers false for such a value.
const char* ChatFlgAllowDL::GetName() const { return wordOf(Get(), kAllowDLWords, "deny"); }

bool ChatFlgAllowDL::IsAllow() const { return is(Get(), "2"); }
bool ChatFlgAllowDL::IsAllowImage() const { return is(Get(), "1"); }
bool ChatFlgAllowDL::IsDeny() const { return is(Get(), "0"); }

// Takes the same levels as numbers by way of the words: 1 gives "allow_image", which Set stores as
// "1". Other numbers, such as 3 or -1, are refused before Set is called and leave the value alone.
int ChatFlgAllowDL::SetNumber(int n) {
    const char* word = nullptr;
    if (n == 2) word = "allow";
    else if (n == 1) word = "allow_image";
    else if (n == 0) word = "deny";
    if (!word) {
        comErrLog("[%s:%d] val:[%d]", kUnit, kLineAllowDLNumber, n);
        return q5code::kBadValue;
    }
    // A failure in Set is logged there and again here, this time with the number the caller gave.
    // Success is returned as plain 0, whatever non-negative result Set had.
    int r = Set(word);
    if (r < 0) {
        comErrLog("[%s:%d] ret:[%d] cpval:[%s] value[%d]", kUnit, kLineAllowDLNumberSet, r, word, n);
        return r;
    }
    return 0;
}

// ---- ChatFlgUserType -------------------------------------------------------

ChatFlgUserType::~ChatFlgUserType() = default;

// Null and empty give kRequired, so a caller can tell a missing type from an unknown one, which
// gives kBadValue. In both cases the earlier type is kept.
int ChatFlgUserType::Set(const char* text) {
    if (empty(text)) {
        comErrLog("[%s:%d]", kUnit, kLineUserTypeEmpty);
        return q5code::kRequired;
    }
    const char* code = toCode(text, kUserTypeWords, Match::kAnyCase);
    // A code in capitals is taken, but kept in lower case: the rest of the
    // system compares user types with the lower-case codes.
    char lower[2];
    // "Guest" arrives here as "g" through the word table, and "G" arrives unchanged and is lowered
    // to "g". A longer unknown text fails on its length.
    if (!lowerCode(code, kUserTypeCodes, lower)) {
        comErrLog("[%s:%d] val:[%s]", kUnit, kLineUserTypeVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(lower, len(lower));
    if (r < 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineUserTypeStore, r);
    return r;
}

// Depends on "inner" being in the word table, from which Set stores "i".
void ChatFlgUserType::Clear() { Set("inner"); }

const char* ChatFlgUserType::GetName() const { return wordOf(Get(), kUserTypeWords, ""); }

// ---- ChatFlgBotAllowContact ------------------------------------------------

ChatFlgBotAllowContact::~ChatFlgBotAllowContact() = default;

// Words and codes are both taken in any case: "NOT_ALLOW" and "N" are each stored as "n". Missing
// text gives kRequired, unknown text kBadValue, and neither changes the value held.
int ChatFlgBotAllowContact::Set(const char* text) {
    if (empty(text)) {
        comErrLog("[%s:%d]", kUnit, kLineBotContactEmpty);
        return q5code::kRequired;
    }
    const char* code = toCode(text, kBotContactWords, Match::kAnyCase);
    // Capitals are taken and kept in lower case, as the codes are compared.
    char lower[2];
    if (!lowerCode(code, kBotContactCodes, lower)) {
        comErrLog("[%s:%d] val:[%s]", kUnit, kLineBotContactVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(lower, len(lower));
    if (r < 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBotContactStore, r);
    return r;
}

void ChatFlgBotAllowContact::Clear() {
    CQ5String::SetLen(kBotContactDefault, len(kBotContactDefault));
}

// An empty result means that the value held is none of the known codes.
const char* ChatFlgBotAllowContact::GetName() const { return wordOf(Get(), kBotContactWords, ""); }

// ---- ChatFlagChatRoomNotice ------------------------------------------------

ChatFlagChatRoomNotice::~ChatFlagChatRoomNotice() = default;

// Only the words may vary in case. "Mention" is stored as "m", but "M" is refused, because the
// code is checked as given and not lowered as it is for user types. The earlier value survives a
// refusal.
int ChatFlagChatRoomNotice::Set(const char* text) {
    if (empty(text)) {
        comErrLog("[%s:%d]", kUnit, kLineNoticeEmpty);
        return q5code::kRequired;
    }
    const char* code = toCode(text, kNoticeWords, Match::kAnyCase);
    if (!oneOf(code, kNoticeCodes)) {
        comErrLog("[%s:%d] val[%s]", kUnit, kLineNoticeVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) comErrLog("[%s:%d] ret[%d] val[%s]", kUnit, kLineNoticeStore, r, code);
    return r;
}

void ChatFlagChatRoomNotice::Clear() { CQ5String::SetLen(kNoticeDefault, len(kNoticeDefault)); }

const char* ChatFlagChatRoomNotice::GetName() const { return wordOf(Get(), kNoticeWords, ""); }

// ---- ChatFlgAllowReactionMember --------------------------------------------

ChatFlgAllowReactionMember::~ChatFlgAllowReactionMember() = default;

// Words are matched exactly, so "sender_only" becomes "1" and "ON" is refused. Null and empty text
// are refused as well and do not select a default.
int ChatFlgAllowReactionMember::Set(const char* text) {
    const char* code = toCode(orEmpty(text), kReactionWords, Match::kExact);
    if (!oneOf(code, kReactionCodes)) {
        comErrLog("[%s:%d] val:[%s]", kUnit, kLineReactionVal, code);
        return q5code::kBadValue;
    }
    int r = CQ5String::SetLen(code, len(code));
    if (r < 0) comErrLog("[%s:%d] ret:[%d] val:[%s]", kUnit, kLineReactionStore, r, code);
    return r;
}

void ChatFlgAllowReactionMember::Clear() { Set("on"); }

// An unknown value reads as "off", although a cleared flag is "on".
const char* ChatFlgAllowReactionMember::GetName() const {
    return wordOf(Get(), kReactionWords, "off");
}

// ---- ChatTotalSizeLimit ----------------------------------------------------

ChatTotalSizeLimit::ChatTotalSizeLimit() {
    byteLimit_ = kByteLimit;
    SetMin("0");
}

ChatTotalSizeLimit::~ChatTotalSizeLimit() = default;

// The whole text must be "-1"; "-10" goes on unchanged for the base class to judge. Null skips the
// comparison, which strcmp could not make, and is passed on as null. The base class's result is
// returned as it is.
int ChatTotalSizeLimit::Set(const char* text) {
    // "-1" is how forms and requests say "no limit".
    if (text && strcmp(text, "-1") == 0) text = "";
    return AppIntPositive::Set(text);
}
