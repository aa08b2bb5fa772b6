// CQ5Group: the record, its display names and its references.
#include "app/cq5group.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "app/cq5groups.h"
#include "data/cq5datadb.h"
#include "data/q5appcontext.h"
#include "data/q5objcodes.h"
#include "data/q5units.h"
#include "data/q5valuetext.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5group";

// Reporting places of this unit.
constexpr int kLineSetField = 141;
constexpr int kLineReadFirst = 236;
constexpr int kLineReadId = 262;
constexpr int kLinePrefixNoCode = 301;
constexpr int kLinePrefixLike = 307;
constexpr int kLineLookup = 316;
constexpr int kLineNoId = 323;
constexpr int kLineKey = 329;
constexpr int kLineFullNameMemory = 412;
constexpr int kLineFullNameNoCode = 420;
constexpr int kLineFullNameNoList = 427;
constexpr int kLineFullNameText = 455;
constexpr int kLineRefNone = 517;
constexpr int kLineRefLoad = 531;
// The application object's line of a word asked for without words, which a
// word lookup without application object writes in its name.
constexpr int kLineNoAppWord = 903;

const char kNoData[] = "comdatanothing";
const char kNoGroup[] = "evcomnogroup";
const char kSeparatorWord[] = "evcomgroupnamedelmita";
const char kCodeColumn[] = "organization_code";
constexpr char kIdRef = '*';

const char* orEmpty(const char* s) { return s ? s : ""; }

// A word of the current language, "" when there is none.
const char* Word(const char* name) {
    Q5AppContext* app = q5App();
    const char* w = app ? app->GetWord(name) : nullptr;
    return orEmpty(w);
}

// Cuts text to at most max bytes, not inside a UTF-8 sequence.
void CutToBytes(std::string* text, size_t max) {
    if (text->size() <= max) return;
    // The byte at n is the first one to be dropped; while it is a continuation byte, the cut would
    // split a character, so it moves back. Example: "a" followed by a two-byte character, with max
    // 2, has a continuation byte at 2 and a lead byte at 1, so only "a" is kept.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>((*text)[n]) & 0xC0) == 0x80) --n;
    text->resize(n);
}

}  // namespace

CQ5Group::CQ5Group() = default;

CQ5Group::~CQ5Group() = default;

bool CQ5Group::IsRootOrNone(const char* id) { return !id || !*id || strcmp(id, kRootId) == 0; }

// Null counts as empty and passes. The length is tested before the characters, so "0012" gives
// kCodeLength and "00a" gives kCodeNotDigits.
int CQ5Group::CheckCode(const char* code) {
    code = orEmpty(code);
    size_t len = strlen(code);
    if (len > static_cast<size_t>(kMaxCodeDigits)) return q5code::kTooLong;
    if (len % CQ5ConstIDStr::kLevelDigits != 0) return q5code::kCodeLength;
    for (const char* p = code; *p; ++p) {
        if (*p < '0' || *p > '9') return q5code::kCodeNotDigits;
    }
    return 0;
}

// The names lack the trailing underscore of the columns: "name" here is name_ in the table. The id
// and CONSTCOUNT can't be set this way.
int CQ5Group::SetField(const char* name, const char* value) {
    if (!name) return objcode::kUnknownField;
    CQ5String* member = nullptr;
    if (strcasecmp(name, "name") == 0) {
        member = &name_;
    } else if (strcasecmp(name, "contact") == 0) {
        member = &contact_;
    } else if (strcasecmp(name, "memo") == 0) {
        member = &memo_;
    } else if (strcasecmp(name, "organization_code") == 0) {
        member = &organization_code_;
    } else if (strcasecmp(name, "internal_organization_code") == 0) {
        member = &internal_organization_code_;
    }
    if (!member) return objcode::kUnknownField;
    int r = member->Set(value);
    if (r != 0) comErrLog("[%s:%d]ret[%d]name[%s]", kUnit, kLineSetField, r, name);
    return r;
}

void CQ5Group::ClearFields() {
    name_.Clear();
    contact_.Clear();
    memo_.Clear();
    organization_code_.Clear();
    internal_organization_code_.Clear();
    constcount_.Clear();
    // Leaving the mode on would make the next condition cover a whole subtree instead of one
    // group.
    prefixMode_ = false;
}

int CQ5Group::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable);
}

int CQ5Group::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = 0;
    // The three ways of addressing are tried in a fixed order: prefix mode wins over a lookup
    // code, and a lookup code wins over the id.
    if (prefixMode_) {
        // An empty code would make the pattern "%", which matches every group that has a code
        // value, so it is refused.
        if (organization_code_.IsEmpty()) {
            comErrLog("[%s:%d]", kUnit, kLinePrefixNoCode);
            return appcode::kNoOrgCode;
        }
        // For the code "001" the pattern is "001%": the group itself, "001000", "001001" and
        // everything deeper.
        std::string pattern = std::string(organization_code_.Get()) + "%";
        r = comItemAppend(kCodeColumn, pattern.c_str(), &statement->likeList, kCondIlike);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLinePrefixLike, r);
        return r;
    }
    if (!lookupCode_.IsEmpty()) {
        r = comItemSet(kCodeColumn, lookupCode_.Get(), &statement->eqList, kCondEscaped);
        if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineLookup, r);
        return r;
    }
    // A statement without any address must not go out, as it would not be limited to one group.
    if (IdValue().IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineNoId);
        return appcode::kNoGroupAddress;
    }
    r = statement->SetKey("id", &IdValue());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineKey, r);
    return r;
}

int CQ5Group::BindColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Tested before the first column is set, so a record without a name leaves the statement
    // untouched.
    if (name_.IsEmpty()) return q5code::kRequired;
    const struct {
        const char* column;
        const CQ5String* value;
    } columns[] = {
        {"name_", &name_},
        {"contact_", &contact_},
        {"memo_", &memo_},
        {kCodeColumn, &organization_code_},
        {"internal_organization_code", &internal_organization_code_},
    };
    for (const auto& c : columns) {
        int r = statement->SetItem(c.column, c.value->Get());
        if (r != 0) return r;
    }
    return 0;
}

int CQ5Group::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // The first column also tells whether there is a row to read; the result of the next ones is
    // not looked at, so a select that lacks one of them, such as CONSTCOUNT, does not fail the
    // read.
    int r = statement->GetItem("name_", &name_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadFirst, r);
        return r;
    }
    statement->GetItem("contact_", &contact_);
    statement->GetItem("memo_", &memo_);
    // The cast passes the member as its plain string base, so a stored code is taken over as it
    // is, even if it would not pass the checks of a code being set.
    statement->GetItem(kCodeColumn, static_cast<CQ5String*>(&organization_code_));
    statement->GetItem("internal_organization_code", static_cast<CQ5String*>(&internal_organization_code_));
    statement->GetItem("CONSTCOUNT", &constcount_);
    // A record addressed by code does not know its id beforehand, so it is taken from the row;
    // later steps that need the id depend on it.
    if (!lookupCode_.IsEmpty()) {
        r = statement->GetValue(&IdValue(), "id");
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineReadId, r);
            return r;
        }
    }
    return 0;
}

bool CQ5Group::IsValid() const { return !name_.IsEmpty(); }

const char* CQ5Group::GetDisplayName() const {
    if (!fullNameMode_) {
        if (name_.IsEmpty()) name_.Set(Word(kNoData));
        // Comes second so that the root, or a record without id, shows its own word whatever name
        // it holds.
        if (IsRootOrNone(GetId())) name_.Set(Word(kNoGroup));
        return name_.Get();
    }
    // The path is built once and then kept, since building it loads the ancestors. If GetFullName
    // fails, the cache stays empty and the next call tries again.
    if (!fullName_.IsEmpty()) return fullName_.Get();
    if (name_.IsEmpty()) {
        fullName_.Set(Word(kNoData));
        return fullName_.Get();
    }
    CQ5String path;
    if (GetFullName(&path, true) == 0) fullName_.Set(path.Get());
    return fullName_.Get();
}

int CQ5Group::GetFullName(CQ5String* out, bool withOwnName) const {
    if (!out) return objcode::kMissing;
    // The root is handled before the code is tested because it has none and would otherwise end in
    // kMissing.
    if (strcmp(GetId(), kRootId) == 0) {
        Q5AppContext* app = q5App();
        if (!app) comErrLog("[%s][%d]", q5unit::kApp, kLineNoAppWord);
        const char* word = app ? app->GetWord(kNoGroup) : nullptr;
        int r = out->Set(orEmpty(word));
        if (r == objcode::kNoMemory) {
            comErrLog("[%s:%d]errno[%d]", kUnit, kLineFullNameMemory, ENOMEM);
            return r;
        }
        return 0;
    }
    if (organization_code_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineFullNameNoCode);
        return objcode::kMissing;
    }
    AppContext* app = appContext();
    CQ5Groups* ancestors = app ? app->LoadGroup(&organization_code_) : nullptr;
    if (!ancestors) {
        comErrLog("[%s][%d]", kUnit, kLineFullNameNoList);
        return objcode::kNoMemory;
    }
    const char* separator = Word(kSeparatorWord);
    // One piece more than there are ancestors, for the group's own name. Example: 2 ancestors and
    // a separator of 3 bytes give (3 + 501) * 3 + 1 = 1513, so the text is cut to 1512 bytes.
    size_t pieces = static_cast<size_t>(ancestors->GetCount()) + 1;
    size_t capacity = (strlen(separator) + kFullNamePieceBytes) * pieces + 1;
    std::string text;
    try {
        bool first = true;
        for (int i = 0; i < ancestors->GetCount(); ++i) {
            const CQ5Group* g = ancestors->GroupAt(i);
            if (!g) continue;
            // The separator depends on whether a name has been written, not on the index, so a
            // skipped null entry leaves no stray separator and a group without ancestors shows
            // just its own name.
            if (!first) text += separator;
            text += orEmpty(g->GetDisplayName());
            first = false;
        }
        if (withOwnName) {
            if (!first) text += separator;
            text += name_.Get();
        }
        CutToBytes(&text, capacity - 1);
    } catch (const std::bad_alloc&) {
        comErrLog("[%s][%d]errno[%d]", kUnit, kLineFullNameText, ENOMEM);
        return objcode::kNoMemory;
    }
    int r = out->Set(text.c_str());
    if (r == objcode::kNoMemory) comErrLog("[%s][%d]errno[%d]", kUnit, kLineFullNameText, ENOMEM);
    return r;
}

void CQ5Group::SetFullNameMode(bool on) { fullNameMode_ = on; }

int CQ5Group::GetConstCountFrom(const CQ5Groups* list) const {
    if (!list || organization_code_.IsEmpty()) return 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        const CQ5Group* g = list->GroupAt(i);
        // Groups are matched by code and not by id, and the first match decides. A group without a
        // code never gets this far, so it can't match another one without a code.
        if (g && strcmp(g->OrganizationCode().Get(), organization_code_.Get()) == 0) {
            return q5text::ToInt(g->ConstCount().Get());
        }
    }
    return 0;
}

int CQ5Group::RefText(CQ5String* out) const {
    if (!out) return objcode::kMissing;
    if (!organization_code_.IsEmpty()) return out->Set(organization_code_.Get());
    // A code made of digits can't begin with "*", so LoadByRef can tell the two forms apart by the
    // first character alone. A group without code and with the id "000000000012" becomes
    // "*000000000012".
    std::string ref = std::string(1, kIdRef) + GetId();
    return out->Set(ref.c_str());
}

bool CQ5Group::MatchesRef(const char* ref) const {
    if (!ref) return false;
    if (ref[0] == kIdRef && strcmp(ref + 1, GetId()) == 0) return true;
    return strcasecmp(ref, organization_code_.Get()) == 0;
}

int CQ5Group::LoadOwnById(const char* groupId) {
    // SetWhere prefers a lookup code to the id, so one left from an earlier LoadByRef would load
    // that group instead of the one asked for.
    lookupCode_.Clear();
    return CQ5Object::LoadById(groupId);
}

int CQ5Group::LoadByRef(const char* ref) {
    if (!ref) {
        comErrLog("[%s:%d]", kUnit, kLineRefNone);
        return objcode::kMissing;
    }
    int r = 0;
    if (ref[0] == kIdRef) {
        r = LoadOwnById(ref + 1);
    } else {
        // The code stays set after the load: ReadFrom needs it to know that the id must be
        // fetched, and later conditions of this record go by the code until it is cleared.
        r = lookupCode_.Set(ref);
        if (r == 0) r = CQ5Object::Load();
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]id[%s]", kUnit, kLineRefLoad, r, ref);
    return r;
}
