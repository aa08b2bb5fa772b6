/*
 * Handles one label record: it takes the name from a form field, binds and reads the name_ column,
 * narrows statements to the owner's user_id, and refuses a name that is already in use. That check
 * takes a list from NewIndex, searches it by exact name and compares the match with this record's
 * id.
 */
#include "app/ziolabel.h"

#include <strings.h>

#include <string>

#include "app/appcodes.h"
#include "app/appiolabelssearch.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ZioLabel";

// Reporting places of this unit.
constexpr int kLineField = 64;
constexpr int kLineWhere = 86;
constexpr int kLineBindEmpty = 103;
constexpr int kLineBind = 110;
constexpr int kLineReadFirst = 127;
constexpr int kLineValidateEmpty = 151;
constexpr int kLineValidateNoList = 158;
constexpr int kLineValidateOwner = 166;
constexpr int kLineValidateFind = 173;
constexpr int kLineValidateUsed = 186;
constexpr int kLineValidateSetId = 193;

// Releases the family's list made for one check.
struct ListRelease {
    ZioLabel* label;
    AppIoLabelsSearch* list;
    // Runs on each return once the list is made; a null list from NewIndex needs no release.
    ~ListRelease() {
        if (list) label->ReleaseIndex(list);
    }
};

}  // namespace

ZioLabel::ZioLabel() = default;

ZioLabel::~ZioLabel() = default;

int ZioLabel::SetField(const char* name, const char* value) {
    int r = (name && strcasecmp(name, "name") == 0) ? name_.Set(value) : objcode::kUnknownField;
    if (r != 0) comErrLog("[%s:%d]", kUnit, kLineField);
    return r;
}

const char* ZioLabel::GetDisplayName() const { return name_.Get(); }

int ZioLabel::SetWhere(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    // Without an owner no user_id condition is added, and that counts as success.
    if (user_id_.IsEmpty()) return 0;
    int r = comItemSet("user_id", user_id_.Get(), &s->eqList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d] ret[%d] fld[%s] val[%s]", kUnit, kLineWhere, r, "user_id", user_id_.Get());
    return r;
}

int ZioLabel::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    if (name_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineBindEmpty);
        return q5code::kRequired;
    }
    int r = s->SetItemFrom("name_", &name_);
    if (r != 0) comErrLog("[%s:%d] ret[%d] fld[%s] val[%s]", kUnit, kLineBind, r, "name", name_.Get());
    return r;
}

int ZioLabel::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->GetItem("name_", &name_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret[%d] fld[%s]", kUnit, kLineReadFirst, r, "name_");
        return r;
    }
    // The result is dropped, so a row that gives no sid_assign still reads as success.
    s->GetItem("sid_assign", &sid_assign_);
    return 0;
}

int ZioLabel::ValidateForWrite(CQ5DataDB* /*statement*/) {
    if (name_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateEmpty);
        return q5code::kRequired;
    }
    ListRelease held{this, NewIndex()};
    AppIoLabelsSearch* list = held.list;
    if (!list) {
        comErrLog("[%s:%d]", kUnit, kLineValidateNoList);
        return objcode::kNoMemory;
    }
    int r = 0;
    if (!user_id_.IsEmpty()) {
        // The owner must be set before FindByName, because that call runs the load.
        r = list->SetField("user_id", user_id_.Get());
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineValidateOwner, r);
            return r;
        }
    }
    r = list->FindByName(name_.Get());
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineValidateFind, r);
        return r;
    }
    int found = 0;
    const CQ5Object* first = nullptr;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (const CQ5Object* item = list->GetItem(i)) {
            if (!first) first = item;
            ++found;
        }
    }
    // One match is fine when it is this record, as when label 5 is saved again under its own name.
    // If label 7 holds the name, or two labels match, the write is refused.
    if (found == 0 || (found == 1 && SameId(&first->IdValue()))) return 0;

    comErrLog("[%s:%d]count[%d]id[%s]", kUnit, kLineValidateUsed, found, GetId());
    // The caller learns which label holds the name.
    std::string holder = first->GetId();
    // This replaces the record's own id, so a caller that still needs the old one must keep it
    // beforehand.
    r = SetId(holder.c_str());
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineValidateSetId, r);
        return r;
    }
    return appcode::kLabelNameUsed;
}
