// The SQL text builder and literal escaper (q5data_db.h).
//
// Reports under "q5data_db"; the line of a missing application object is the
// application object's, "CMSioObjApp_DB".
#include "data/q5data_db.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "data/q5appcontext.h"
#include "data/q5objcodes.h"
#include "data/q5units.h"
#include "util/comerrlog.h"

namespace {

constexpr const char* kUnit = "q5data_db";
constexpr const char* kAppUnit = q5unit::kAppDB;

// Places named in the diagnostic lines.
constexpr int kLineNoApp = 431;          // CMSioObjApp_DB: no application object
constexpr int kLineGtValue = 118;
constexpr int kLineLtValue = 152;
constexpr int kLineEqValue = 203;
constexpr int kLineNeValue = 246;
constexpr int kLineLikeValue = 297;
constexpr int kLineLikeRestore = 311;
constexpr int kLineExists = 398;
constexpr int kLineWhereMemory = 405;
constexpr int kLineSelectTable = 574;
constexpr int kLineGroupBy = 612;
constexpr int kLineGroupByFree = 613;
constexpr int kLineSelectJoin = 640;
constexpr int kLineSelectMemory = 668;
constexpr int kLineUpdateTable = 702;
constexpr int kLineUpdateGrow = 731;
constexpr int kLineUpdateParam = 744;
constexpr int kLineUpdateMemory = 790;
constexpr int kLineInsertTable = 812;
constexpr int kLineInsertGrow = 846;
constexpr int kLineInsertParam = 859;
constexpr int kLineInsertMemory = 905;


// The LIKE wildcards and the LIKE escape character.
constexpr std::uint32_t kLikeSpecials[] = {'%', '\\', '_', 0};

// Kind 20 is not included: its value is itself the pattern, so its wildcards are neither stripped
// nor escaped.
bool IsIlikeKind(int kind) { return kind == 7 || kind == 8 || kind == 17 || kind == 18; }
bool IsOrChainKind(int kind) { return kind == 7 || kind == 17; }

// Quote doubling without limit, for the literals whose size the statement
// itself bounds (kinds 2 and 3, UPDATE and INSERT values).
std::string DoubleQuotes(const std::string& v) {
    std::string out;
    out.reserve(v.size() + 2);
    for (char c : v) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// A condition value escaped into the fixed-size condition buffer.
bool EscapeCondition(const std::string& value, int line, const std::uint32_t* specials,
                     std::string& out, bool* eFlag) {
    // This limits the raw length; the escaped text can be longer, so comSqlEscapeLike checks the
    // buffer size separately. Both failures are logged with the caller's place.
    if (value.size() > kQ5SqlMaxCondValue) {
        comErrLog("[%s:%d]len[%zu]", kUnit, line, value.size());
        return false;
    }
    char buf[kQ5SqlCondBufferSize];
    int rc = comSqlEscapeLike(value.c_str(), buf, sizeof buf, eFlag, specials);
    if (rc != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, line, rc);
        return false;
    }
    // out is assigned on success alone, so a cut text does not get into a statement.
    out = buf;
    return true;
}

void AppendAnd(std::string& text, const std::string& piece) {
    if (!text.empty()) text += " AND ";
    text += piece;
}

bool SameName(const DataItem* a, const DataItem* b) {
    return a && b && std::strcmp(a->name, b->name) == 0;
}

// The ">" (op '>') or "<" (op '<') list.
bool RangeList(const DataItemList* list, char op, int line, std::string& text) {
    if (!list) return true;
    for (const DataItem* p = list->First(); p; p = p->Next()) {
        std::string piece = p->name;
        piece += op;
        // For a node size_ with value 10 and op '>', kCondRaw gives size_>=10, kCondStrictRaw
        // size_>10, kCondStrict size_>'10', and kCondEscaped size_>='10'. Including the bound is
        // thus the default, and the strict kinds are the exception.
        switch (p->kind) {
        case kCondRaw:
            piece += '=';
            piece += p->value;
            break;
        case kCondStrictRaw:
            piece += p->value;
            break;
        case kCondQuoted:
        case kCondQuoted3:
            piece += "='" + DoubleQuotes(p->value) + "'";
            break;
        default: {
            std::string esc;
            // No special characters are passed, because % and _ have no meaning in a comparison;
            // doubling the quotes is enough.
            if (!EscapeCondition(p->value, line, nullptr, esc, nullptr)) return false;
            if (p->kind != kCondStrict) piece += '=';
            piece += "'" + esc + "'";
            break;
        }
        }
        // Entries with the same name are joined by AND here, unlike in the "=" list, so two bounds
        // on one column narrow the range.
        AppendAnd(text, piece);
    }
    return true;
}

bool EqEntry(const DataItem& it, std::string& out) {
    out = it.name;
    switch (it.kind) {
    case kCondRaw:
        out += "=" + it.value;
        return true;
    case kCondQuoted:
    case kCondQuoted3:
        out += "='" + DoubleQuotes(it.value) + "'";
        return true;
    default: {
        std::string esc;
        if (!EscapeCondition(it.value, kLineEqValue, nullptr, esc, nullptr)) return false;
        // UPDATE and INSERT write NULL for an empty value of this kind, and c='' would not find
        // such rows, hence IS NULL.
        out += esc.empty() ? std::string(" IS NULL") : "='" + esc + "'";
        return true;
    }
    }
}

bool NeEntry(const DataItem& it, std::string& out) {
    out = it.name;
    if (it.kind == kCondRaw) {
        out += "!=" + it.value;
        return true;
    }
    std::string esc;
    if (!EscapeCondition(it.value, kLineNeValue, nullptr, esc, nullptr)) return false;
    // An empty value gives c!='' and not IS NOT NULL. In SQL a comparison with NULL is not true,
    // so rows whose column is NULL drop out for other values too.
    out += "!='" + esc + "'";
    return true;
}

bool LikeEntry(const DataItem& it, std::string& out) {
    if (it.value.size() > kQ5SqlMaxCondValue) {
        comErrLog("[%s:%d]len[%zu]", kUnit, kLineLikeValue, it.value.size());
        return false;
    }
    char pattern[kQ5SqlCondBufferSize];
    bool eFlag = false;
    int rc;
    // Three ways lead to the pattern: kind 20 has its quotes doubled and keeps its wildcards
    // active, the other ILIKE kinds keep just a leading and a trailing %, and the remaining kinds
    // have every wildcard in the value escaped and get their own % on both sides.
    const bool ilike = IsIlikeKind(it.kind) || it.kind == kCondIlikePattern;
    if (it.kind == kCondIlikePattern) {
        rc = comSqlEscapeLike(it.value.c_str(), pattern, sizeof pattern, nullptr, nullptr);
    } else if (ilike) {
        // The outer % signs must come off before escaping, or they would be escaped like the inner
        // ones. The value %a_b% is stripped to a_b, escaped to a\\_b and restored to %a\\_b%,
        // which is written as ILIKE E'%a\\_b%'. The server's string parser turns the two
        // backslashes into one, and ILIKE then takes the underscore literally.
        std::string stripped = q5sqlLikeStrip(it);
        rc = comSqlEscapeLike(stripped.c_str(), pattern, sizeof pattern, &eFlag, kLikeSpecials);
        if (rc == 0) {
            rc = q5sqlLikeRestore(it, pattern, sizeof pattern);
            if (rc != 0) {
                comErrLog("[%s:%d] ret[%d]", kUnit, kLineLikeRestore, rc);
                return false;
            }
        }
    } else {
        rc = comSqlEscapeLike(it.value.c_str(), pattern, sizeof pattern, &eFlag, kLikeSpecials);
    }
    if (rc != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineLikeValue, rc);
        return false;
    }
    // The E prefix is written when a special character was escaped; a plain literal would hand
    // both backslashes to LIKE. For kind 20 the flag stays false.
    const char* e = eFlag ? "E" : "";
    out = it.name;
    if (ilike) {
        // An empty value ends here, but a value of a single % does not for kinds 7, 8, 17 and 18:
        // it is restored as %%, which matches every value that is not NULL.
        if (pattern[0] == '\0') {
            out += " IS NULL";
        } else {
            out += " ILIKE ";
            out += e;
            out += "'";
            out += pattern;
            out += "'";
        }
    } else {
        out += it.kind == kCondNotLike ? " NOT LIKE " : " LIKE ";
        out += e;
        // An empty value gives '%%': LIKE then matches each row whose column is not NULL, and NOT
        // LIKE matches none.
        out += "'%";
        out += pattern;
        out += "%'";
    }
    return true;
}

// One entry per run of same-name nodes: the node's text alone, or the run's
// texts OR-ed in parentheses. last is the run's last node.
template <typename Make>
bool ForEachRun(const DataItemList& list, Make make,
                std::vector<std::pair<std::string, const DataItem*>>& entries) {
    // Namesakes must stand next to each other, so callers run q5sqlSortByName first. In the "="
    // list, a=1, a=2 and b=3 give two entries, (a='1' OR a='2') and b='3'; without the sort,
    // separated namesakes would be joined by AND.
    for (const DataItem* p = list.First(); p;) {
        std::string entry;
        const DataItem* last = p;
        if (!make(*p, entry)) return false;
        if (SameName(p, p->Next())) {
            std::string run = "(" + entry;
            while (SameName(last, last->Next())) {
                last = last->Next();
                if (!make(*last, entry)) return false;
                run += " OR " + entry;
            }
            entry = run + ")";
        }
        // The last node goes along because LikeList reads the entry's kind from it.
        entries.emplace_back(std::move(entry), last);
        p = last->Next();
    }
    return true;
}

bool LikeList(DataItemList* list, std::string& text) {
    if (!list) return true;
    q5sqlSortByName(list);
    std::vector<std::pair<std::string, const DataItem*>> entries;
    if (!ForEachRun(*list, LikeEntry, entries)) return false;
    bool chainOpen = false;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const std::string& entry = entries[j].first;
        // A run of namesakes counts by the kind of its last node after sorting, so mixed kinds
        // under one name are better avoided.
        const bool orKind = IsOrChainKind(entries[j].second->kind);
        const bool hasNext = j + 1 < entries.size();
        // With entries A and B of kind 7 and C of kind 9, and no text so far, A opens " (A", B
        // adds " OR B", and C closes the chain, giving " (A OR B) AND C". If the chain reaches the
        // last entry, the parenthesis is closed here.
        if (orKind && chainOpen) {
            text += " OR " + entry;
            if (!hasNext) {
                text += ")";
                chainOpen = false;
            }
            continue;
        }
        // An OR kind standing last with no open chain has nothing to be joined with and is added
        // below like a plain condition.
        if (orKind && hasNext) {
            text += text.empty() ? " (" : " AND (";
            text += entry;
            chainOpen = true;
            continue;
        }
        if (chainOpen) {
            // An entry of another kind after an OR chain: close the chain first.
            text += ")";
            chainOpen = false;
        }
        // The leading blank of a first entry is harmless, since the text follows WHERE.
        text += text.empty() ? " " : " AND ";
        text += entry;
    }
    return true;
}

bool WhereText(const DataItemList* gt, const DataItemList* lt, DataItemList* eq,
               const DataItemList* ne, DataItemList* like, const DataItemList* in,
               const DataItemList* exists, std::string& text) {
    text.clear();
    if (!RangeList(gt, '>', kLineGtValue, text)) return false;
    if (!RangeList(lt, '<', kLineLtValue, text)) return false;
    if (eq) {
        // The caller's list itself is regrouped, which is why eq and like are not const. Later
        // readers of the same list see the new order.
        q5sqlSortByName(eq);
        std::vector<std::pair<std::string, const DataItem*>> entries;
        if (!ForEachRun(*eq, EqEntry, entries)) return false;
        for (const auto& e : entries) AppendAnd(text, e.first);
    }
    if (ne) {
        for (const DataItem* p = ne->First(); p; p = p->Next()) {
            std::string entry;
            if (!NeEntry(*p, entry)) return false;
            AppendAnd(text, entry);
        }
    }
    if (!LikeList(like, text)) return false;
    if (in) {
        for (const DataItem* p = in->First(); p; p = p->Next()) {
            std::string entry = p->name;
            // Here kCondEscaped means NOT IN and every other kind means IN. The value is inserted
            // without quoting, so it must already be a finished list such as '001002','001'.
            entry += p->kind == kCondEscaped ? " NOT IN(" : " IN(";
            entry += p->value + ")";
            AppendAnd(text, entry);
        }
    }
    if (exists && exists->First()) {
        // The first node alone is used; further ones are ignored. Its value is the text of a
        // subquery, inserted as it is.
        const DataItem* p = exists->First();
        try {
            std::string entry = text;
            if (!text.empty()) entry += " AND";
            // The kind reads the other way round than for IN: kCondEscaped gives EXISTS, other
            // kinds give NOT EXISTS.
            if (p->kind != kCondEscaped) entry += " NOT";
            entry += " EXISTS(" + p->value + ")";
            // The text is built aside and moved in at the end, so when memory runs out the handler
            // still finds the old text for the length it logs.
            text = std::move(entry);
        } catch (const std::bad_alloc&) {
            comErrLog("[%s:%d]errno[%d]len[%d]", kUnit, kLineExists, ENOMEM,
                      static_cast<int>(text.size() + p->value.size()));
            return false;
        }
    }
    return true;
}

std::string JoinNames(const DataItemList& list) {
    std::string out;
    for (const DataItem* p = list.First(); p; p = p->Next()) {
        if (p != list.First()) out += ',';
        out += p->name;
    }
    return out;
}

// "asc" in any letter case sorts ascending; anything else descending.
bool IsAsc(const std::string& v) {
    if (v.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        char c = v[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "asc"[i]) return false;
    }
    return true;
}

bool HasApp() {
    if (q5App()) return true;
    comErrLog("[%s][%d]", kAppUnit, kLineNoApp);
    return false;
}

// A column value of UPDATE or INSERT for the kinds that are neither raw nor
// plainly quoted: NULL when empty, a parameter marker for kCondParam, else the
// quoted literal. growLine / paramLine name the failing place.
bool ColumnValue(const DataItem& it, Q5SqlParams& params, int growLine, int paramLine,
                 std::string& out) {
    if (!HasApp()) return false;
    // The empty test comes before the kind, so an empty kCondParam value is written as NULL and
    // uses up no parameter number.
    if (it.value.empty()) {
        out = "NULL";
        return true;
    }
    if (it.kind == kCondParam) {
        int rc = q5sqlAddParam(it, out, params);
        if (rc != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, paramLine, rc);
            return false;
        }
        return true;
    }
    try {
        out = "'" + DoubleQuotes(it.value) + "'";
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d] ret[%d]", kUnit, growLine, objcode::kNoMemory);
        return false;
    }
    return true;
}

bool EmptyTable(const char* table, int line) {
    if (table && *table) return false;
    comErrLog("[%s:%d]", kUnit, line);
    return true;
}

}  // namespace

namespace {

// A special character of comSqlEscapeLike as its bytes.
struct LikeSpecial {
    unsigned char bytes[4];
    int count;
};

// The special characters' byte sequences: each code's bytes without its
// leading zero bytes; a code with a zero byte inside is left out (no text can
// hold it). Returns their number.
int likeSpecials(const std::uint32_t* specials, LikeSpecial* list) {
    int n = 0;
    // At most kQ5SqlMaxSpecials codes are read, which is also the size of the caller's array. A
    // zero code ends the list earlier.
    for (int i = 0; specials && i < kQ5SqlMaxSpecials && specials[i] != 0; ++i) {
        LikeSpecial s{{0, 0, 0, 0}, 0};
        bool leading = true;
        bool usable = true;
        for (int shift = 24; shift >= 0; shift -= 8) {
            unsigned char b = static_cast<unsigned char>((specials[i] >> shift) & 0xFF);
            // 0x25 gives the one byte 25, and 0xC3A9 gives C3 A9. As the code is not zero, at
            // least one byte remains, so count is 1 or more, which the look at the last byte in
            // comSqlEscapeLike relies on.
            if (leading && b == 0) continue;
            leading = false;
            if (b == 0) usable = false;
            s.bytes[s.count++] = b;
        }
        if (usable) list[n++] = s;
    }
    return n;
}

// The special character that begins at p, or null.
const LikeSpecial* likeSpecialAt(const unsigned char* p, const LikeSpecial* list, int count) {
    for (int i = 0; i < count; ++i) {
        // The stored bytes of a usable code are not zero, so the comparison stops at the text's
        // terminating zero and does not read beyond it.
        int k = 0;
        while (k < list[i].count && p[k] == list[i].bytes[k]) ++k;
        if (k == list[i].count) return &list[i];
    }
    return nullptr;
}

// A fixed output buffer that keeps room for the terminating zero: nothing
// goes beyond out[size - 1].
class BoundedText {
public:
    BoundedText(char* out, std::size_t size) : out_(out), size_(size) {}
    bool Put(unsigned char c) {
        // One place stays reserved for End: a buffer of 4 bytes takes three characters. The size
        // must be at least 1, which comSqlEscapeLike checks before it creates the object.
        if (used_ + 1 >= size_) return false;
        out_[used_++] = static_cast<char>(c);
        return true;
    }
    void End() { out_[used_] = '\0'; }

private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace

// Makes text for use between single quotes. Specials are written for an E'...' literal and
// reported through eFlag; without specials the result fits a plain literal. A list used for E
// literals has to contain the backslash, as kLikeSpecials does, or a backslash in the value would
// act as an escape there.
int comSqlEscapeLike(const char* value, char* out, std::size_t outSize, bool* eFlag,
                     const std::uint32_t* specials) {
    if (!out) return kQ5SqlNoOutBuffer;
    // Cleared before the other checks, so an empty value does not leave an old flag standing.
    if (eFlag) *eFlag = false;
    if (outSize == 0) return kQ5SqlOutTooSmall;
    out[0] = '\0';
    if (!value || !*value) return 0;

    LikeSpecial list[kQ5SqlMaxSpecials];
    const int specialCount = likeSpecials(specials, list);
    BoundedText text(out, outSize);
    auto tooSmall = [&text]() {
        // The cut text is terminated but not usable as a literal, since it may end between the two
        // quotes of a doubled pair. Callers must go by the return code.
        text.End();
        return kQ5SqlOutTooSmall;
    };

    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    while (*p) {
        if (const LikeSpecial* hit = likeSpecialAt(p, list, specialCount)) {
            // Two backslashes are written because the E literal reduces them to one, which LIKE
            // then takes as its escape character: 50% becomes 50\\%.
            if (!text.Put('\\') || !text.Put('\\')) return tooSmall();
            for (int k = 0; k < hit->count; ++k)
                if (!text.Put(hit->bytes[k])) return tooSmall();
            // A special that ends in a backslash needs that byte doubled for the literal too. A
            // single backslash in the value thus becomes four; the literal reduces them to two,
            // and LIKE reads those as one backslash.
            if (hit->bytes[hit->count - 1] == '\\' && !text.Put('\\')) return tooSmall();
            if (eFlag) *eFlag = true;
            p += hit->count;
            continue;
        }
        unsigned char c = *p++;
        if (!text.Put(c)) return tooSmall();
        if (c == '\'' && !text.Put(c)) return tooSmall();
    }
    text.End();
    return 0;
}

// Groups namesakes and does not sort alphabetically: names keep the order of their first
// appearance. The list a, b, a becomes a, a, b.
int q5sqlSortByName(DataItemList* list) {
    if (!list) return kQ5SqlNullList;
    for (DataItem* cur = list->First(); cur; cur = cur->Next()) {
        // Each later namesake is moved directly behind cur, so the namesakes
        // end up in the reverse of their original order.
        DataItem* prev = cur;
        while (DataItem* p = prev->Next()) {
            // A namesake directly behind cur already stands right. Without the test on prev it
            // would be taken out and put back in the same place for ever.
            if (std::strcmp(p->name, cur->name) == 0 && prev != cur) {
                // prev stays where it is, because its new successor has not been looked at yet.
                list->InsertAfter(cur, list->UnlinkAfter(prev));
            } else {
                prev = p;
            }
        }
    }
    return 0;
}

int q5sqlAddParam(const DataItem& item, std::string& marker, Q5SqlParams& params) {
    try {
        params.push_back(item.value.c_str());
        // The number is the size after adding: with two parameters already given the new one is
        // $3, so marker and position agree. If making the marker fails, the added parameter stays,
        // and the builders' fail() removes it.
        marker = "$" + std::to_string(params.size());
    } catch (const std::bad_alloc&) {
        return kQ5SqlNoMemory;
    }
    return 0;
}

std::string q5sqlLikeStrip(const DataItem& item) {
    const std::string& v = item.value;
    if (!(IsIlikeKind(item.kind) || item.kind == kCondIlikePattern) || v.empty()) return v;
    const bool lead = v.front() == '%';
    const bool trail = v.back() == '%';
    if (!lead && !trail) return v;
    // A lone % is both the first and the last character; going on would put end before begin.
    if (v.size() == 1) return std::string();
    std::size_t begin = lead ? 1 : 0;
    std::size_t end = trail ? v.size() - 1 : v.size();
    // One % comes off at each end at most: %%a% becomes %a, and the % that is left gets escaped as
    // ordinary text.
    return v.substr(begin, end - begin);
}

int q5sqlLikeRestore(const DataItem& item, char* pattern, std::size_t patternSize) {
    if (!pattern) return kQ5SqlNoOutBuffer;
    // Reads the item's original value, since the pattern no longer shows which % signs were taken
    // off.
    const std::string& v = item.value;
    const bool lead = !v.empty() && v.front() == '%';
    const bool trail = !v.empty() && v.back() == '%';
    std::size_t len = 0;
    while (len < patternSize && pattern[len] != '\0') ++len;
    std::size_t need = len + (lead ? 1 : 0) + (trail ? 1 : 0) + 1;
    // Tested before anything is moved, so a pattern that does not fit is left unchanged. For abc
    // with both signs, need is 3 + 1 + 1 + 1 = 6 bytes including the terminating zero. len equal
    // to patternSize means that no terminating zero was found.
    if (len == patternSize || need > patternSize) return kQ5SqlOutTooSmall;
    if (lead) {
        // len + 1 bytes take the terminating zero along, and the overlapping ranges require
        // memmove.
        std::memmove(pattern + 1, pattern, len + 1);
        pattern[0] = '%';
        ++len;
    }
    if (trail) {
        pattern[len++] = '%';
        pattern[len] = '\0';
    }
    return 0;
}

std::optional<std::string> q5sqlMakeWhere(const DataItemList* gt, const DataItemList* lt,
                                          DataItemList* eq, const DataItemList* ne,
                                          DataItemList* like, const DataItemList* in,
                                          const DataItemList* exists) {
    try {
        std::string text;
        // No value means failure, while an empty text means that there are no conditions. Callers
        // have to keep the two apart, as a statement without WHERE covers the whole table.
        if (!WhereText(gt, lt, eq, ne, like, in, exists, text)) return std::nullopt;
        return text;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineWhereMemory, ENOMEM);
        return std::nullopt;
    }
}

namespace {

// "ORDER BY a,b DESC,...": ascending unless the entry's value says
// otherwise; a raw entry puts NULLs first when ascending, last when not.
std::string OrderByText(const DataItemList& orderBy) {
    std::string order = "ORDER BY ";
    for (const DataItem* p = orderBy.First(); p; p = p->Next()) {
        if (p != orderBy.First()) order += ',';
        order += p->name;
        // Only "asc" counts as ascending, so an entry with an empty value is sorted descending.
        const bool asc = IsAsc(p->value);
        if (!asc) order += " DESC";
        // PostgreSQL by default puts NULLs last when ascending and first when descending; a raw
        // entry turns that round.
        if (p->kind == kCondRaw) order += asc ? " NULLS FIRST" : " NULLS LAST";
    }
    return order;
}

}  // namespace

std::optional<std::string> q5sqlMakeSelect(const char* table, const DataItemList* select,
                                           const DataItemList* gt, const DataItemList* lt,
                                           DataItemList* eq, const DataItemList* ne,
                                           DataItemList* like, const DataItemList* in,
                                           const DataItemList* exists,
                                           const DataItemList* groupBy,
                                           const DataItemList* orderBy, bool distinct) {
    if (EmptyTable(table, kLineSelectTable)) return std::nullopt;
    try {
        std::string head = distinct ? "SELECT DISTINCT" : "SELECT";
        // A missing or empty column list selects *. Table and column names go into the text
        // unquoted.
        if (select && !select->IsEmpty()) {
            head += " " + JoinNames(*select) + " FROM " + table;
        } else {
            head += " * FROM ";
            head += table;
        }

        std::string where;
        if (!WhereText(gt, lt, eq, ne, like, in, exists, where)) return std::nullopt;

        std::string group;
        if (groupBy && !groupBy->IsEmpty()) {
            try {
                group = " GROUP BY " + JoinNames(*groupBy);
            } catch (const std::bad_alloc&) {
                comErrLog("[%s:%d]errno[%d]len[%zd]", kUnit, kLineGroupBy, ENOMEM,
                          static_cast<std::make_signed_t<std::size_t>>(groupBy->Count()));
                comErrLog("[%s:%d]", kUnit, kLineGroupByFree);
                return std::nullopt;
            }
        }

        std::string sql;
        try {
            // The clauses have to follow SQL's fixed order: WHERE, GROUP BY, then the ORDER BY
            // added below. An empty condition text leaves out the word WHERE as well.
            sql = where.empty() ? head + group : head + " WHERE " + where + group;
        } catch (const std::bad_alloc&) {
            comErrLog("[%s:%d]errno[%d]", kUnit, kLineSelectJoin, ENOMEM);
            return std::nullopt;
        }

        if (orderBy && !orderBy->IsEmpty()) sql += " " + OrderByText(*orderBy);
        return sql;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineSelectMemory, ENOMEM);
        return std::nullopt;
    }
}

std::optional<std::string> q5sqlMakeUpdate(const char* table, const DataItemList* columns,
                                           const DataItemList* gt, const DataItemList* lt,
                                           DataItemList* eq, const DataItemList* ne,
                                           DataItemList* like, const DataItemList* in,
                                           const DataItemList* exists, Q5SqlParams& params) {
    if (EmptyTable(table, kLineUpdateTable)) return std::nullopt;
    // The caller may pass parameters that are already filled. New markers continue their
    // numbering, and fail() cuts the list back to this size so that a failed call adds nothing.
    const std::size_t given = params.size();
    auto fail = [&]() -> std::optional<std::string> {
        params.resize(given);
        return std::nullopt;
    };
    try {
        std::string set;
        for (const DataItem* p = columns ? columns->First() : nullptr; p; p = p->Next()) {
            if (!set.empty()) set += ',';
            set += p->name;
            switch (p->kind) {
            case kCondRaw:
                set += "=" + p->value;
                break;
            case kCondQuoted:
            case kCondQuoted3:
                // An empty value is stored as NULL here, although the same kinds in the "=" list
                // compare with ''.
                set += p->value.empty() ? std::string("=NULL") : "='" + DoubleQuotes(p->value) + "'";
                break;
            default: {
                std::string v;
                if (!ColumnValue(*p, params, kLineUpdateGrow, kLineUpdateParam, v)) return fail();
                set += "=" + v;
                break;
            }
            }
        }
        std::string where;
        // Conditions add no parameters: a kCondParam node among them is written as an escaped
        // literal, so the markers number the SET values alone.
        if (!WhereText(gt, lt, eq, ne, like, in, exists, where)) return fail();
        std::string sql = "UPDATE ";
        sql += table;
        sql += " SET " + set;
        // With no conditions the statement changes every row of the table; nothing here refuses
        // that.
        if (!where.empty()) sql += " WHERE " + where;
        return sql;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineUpdateMemory, ENOMEM);
        return fail();
    }
}

std::optional<std::string> q5sqlMakeInsert(const char* table, const DataItemList* columns,
                                           const DataItemList* eq, Q5SqlParams& params) {
    if (EmptyTable(table, kLineInsertTable)) return std::nullopt;
    const std::size_t given = params.size();
    auto fail = [&]() -> std::optional<std::string> {
        params.resize(given);
        return std::nullopt;
    };
    try {
        std::string names;
        std::string values;
        // Adds name and value together, which keeps both lists in the same order. Columns a = x
        // (kCondEscaped) and b (kCondParam) with the key id_ = 7 give (a,b,id_) VALUES
        // ('x',$1,'7') when no parameters were passed in.
        auto add = [&](const DataItem& it, const std::string& v) {
            if (!names.empty()) names += ',';
            names += it.name;
            if (!values.empty()) values += ',';
            values += v;
        };
        for (const DataItem* p = columns ? columns->First() : nullptr; p; p = p->Next()) {
            std::string v;
            switch (p->kind) {
            case kCondRaw:
                v = p->value;
                break;
            case kCondQuoted:
            case kCondQuoted3:
                v = p->value.empty() ? std::string("NULL") : "'" + DoubleQuotes(p->value) + "'";
                break;
            default:
                if (!ColumnValue(*p, params, kLineInsertGrow, kLineInsertParam, v)) return fail();
                break;
            }
            add(*p, v);
        }
        // Key conditions double as columns; their empty values stay ''.
        for (const DataItem* p = eq ? eq->First() : nullptr; p; p = p->Next()) {
            // Key values are written as literals even for kCondParam, so they take no parameter
            // number; a raw one goes in as it is.
            add(*p, p->kind == kCondRaw ? p->value : "'" + DoubleQuotes(p->value) + "'");
        }
        std::string sql = "INSERT INTO ";
        sql += table;
        if (!names.empty()) sql += " (" + names + ")";
        sql += " VALUES (" + values + ")";
        return sql;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineInsertMemory, ENOMEM);
        return fail();
    }
}
