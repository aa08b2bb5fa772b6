/*
 * Turns the fields of a search request into parts of an SQL statement. SetField stores the search
 * text, sort column and direction by name; SetWhere then adds conditions word by word, SetOrder an
 * ORDER BY item, and AddIdList a filter on m.id built from a list of objects. SetWhere and
 * SetOrder work on the stored texts, so SetField has to run before them. Sort column and direction
 * are judged in SetOrder, not in SetField.
 */
#include "app/appsearchcondition.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/appcodes.h"
#include "data/cq5datadb.h"
#include "data/cq5index.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppSearchCondition";

// Reporting places of this unit.
constexpr int kLineFieldNoName = 84;
constexpr int kLineFieldSet = 103;
constexpr int kLineWhereWord = 131;
constexpr int kLineOrderItem = 162;
constexpr int kLineIdOne = 214;
constexpr int kLineIdCount = 223;
constexpr int kLineIdCountRet = 224;
constexpr int kLineIdMemory = 240;
constexpr int kLineIdMemoryRet = 241;
constexpr int kLineIdList = 257;

const char kIdColumn[] = "m.id";
const char kAsc[] = "asc";
const char kDesc[] = "desc";

const char* orEmpty(const char* s) { return s ? s : ""; }

// The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
bool isNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Letters, digits and '_', optionally qualified once: "m.updated_time".
bool isPlainColumn(const char* text) {
    const char* dot = strchr(text, '.');
    if (dot && strchr(dot + 1, '.')) return false;
    size_t head = dot ? static_cast<size_t>(dot - text) : strlen(text);
    // Refuses an empty text, ".id" with nothing before the dot, and "m." with nothing after it.
    if (head == 0 || (dot && dot[1] == '\0')) return false;
    for (const char* p = text; *p; ++p)
        if (p != dot && !isNameChar(*p)) return false;
    return true;
}

// The id as a quoted literal, its quotes doubled.
void appendQuoted(std::string* out, const char* id) {
    *out += '\'';
    // The id O'1 becomes 'O''1', so a quote inside the id does not end the literal.
    for (const char* p = id; *p; ++p) {
        if (*p == '\'') *out += '\'';
        *out += *p;
    }
    *out += '\'';
}

}  // namespace

AppSearchCondition::AppSearchCondition() = default;

AppSearchCondition::~AppSearchCondition() = default;

int AppSearchCondition::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s][%d]", kUnit, kLineFieldNoName);
        return objcode::kMissing;
    }
    CQ5String* member = nullptr;
    if (strcasecmp(name, "q") == 0) {
        member = &q_;
    } else if (strcasecmp(name, "sort_name") == 0) {
        member = &sort_name_;
    } else if (strcasecmp(name, "order") == 0) {
        member = &order_;
    } else {
        return objcode::kUnknownField;
    }
    int r = member->Set(value);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]name[%s]val[%s]", kUnit, kLineFieldSet, r, name, orEmpty(value));
    return r;
}

int AppSearchCondition::SetWhere(CQ5DataDB* statement) {
    // The emptiness test also puts the word walk back at the start.
    if (q_.IsEmpty()) return 0;
    int r = 0;
    // Stops at the first word that fails; nothing here takes back the conditions added for earlier
    // words.
    while (const char* word = q_.NextWord(ZStrKeywordSearch::kSeparator)) {
        r = KeywordCondition(statement, word);
        if (r != 0) {
            comErrLog("[%s][%d]ret[%d]", kUnit, kLineWhereWord, r);
            break;
        }
    }
    // Rewinds the walk again, since a break leaves it in the middle of the words and the next walk
    // would miss the first ones.
    q_.IsEmpty();
    return r;
}

void AppSearchCondition::NormalizeOrder() {
    const char* o = order_.Get();
    // The comparison is exact, so "DESC" or an empty text becomes "asc" too.
    if (strcmp(o, kAsc) != 0 && strcmp(o, kDesc) != 0) order_.Set(kAsc);
}

// An unusable sort_name yields an empty column rather than an error; SetOrder then adds no
// ordering and returns 0. Either pointer may be null.
void AppSearchCondition::OrderColumn(std::string* column, int* kind) {
    if (kind) *kind = kCondEscaped;
    if (!column) return;
    const char* name = sort_name_.Get();
    *column = isPlainColumn(name) ? name : "";
}

int AppSearchCondition::SetOrder(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    NormalizeOrder();
    std::string column;
    int kind = kCondEscaped;
    OrderColumn(&column, &kind);
    if (column.empty()) return 0;
    int r = comItemAppend(column.c_str(), order_.Get(), &statement->orderByList, kind);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineOrderItem, r);
    return r;
}

// Picks the form by the number of ids found: none adds no condition, one an equality, two up to
// kMaxIds an IN list, and more are refused with kTooManyIds. A null list counts as empty. The ids
// are collected as pointers, not copies, so the list must stay unchanged during the call.
int AppSearchCondition::AddIdList(CQ5DataDB* statement, const CQ5Index* list) {
    if (!statement) return objcode::kMissing;
    std::vector<const char*> ids;
    try {
        for (int i = 0; list && i < list->GetCount(); ++i)
            if (const CQ5Object* item = list->GetItem(i)) ids.push_back(item->GetId());
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineIdMemory, ENOMEM);
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineIdMemoryRet, objcode::kNoMemory);
        return objcode::kNoMemory;
    }
    if (ids.empty()) return 0;
    if (ids.size() == 1) {
        int r = comItemAppend(kIdColumn, ids[0], &statement->eqList, kCondEscaped);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineIdOne, r);
        return r;
    }
    if (ids.size() > static_cast<size_t>(kMaxIds)) {
        comErrLog("[%s:%d]cnt[%d]", kUnit, kLineIdCount, static_cast<int>(ids.size()));
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineIdCountRet, appcode::kTooManyIds);
        return appcode::kTooManyIds;
    }
    std::string text;
    try {
        for (const char* id : ids) {
            // An empty id still adds two quotes, so text is empty only before the first id.
            if (!text.empty()) text += ',';
            appendQuoted(&text, id);
        }
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineIdMemory, ENOMEM);
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineIdMemoryRet, objcode::kNoMemory);
        return objcode::kNoMemory;
    }
    // The text is ready-made SQL, 'a','b' for the ids a and b, hence kCondRaw where the single id
    // goes as kCondEscaped.
    int r = comItemAppend(kIdColumn, text.c_str(), &statement->inList, kCondRaw);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineIdList, r);
    return r;
}
