/*
 * Holds one contact label, a name and a colour, and maps it to a row of the label table. A save
 * has two forms, chosen by access_time_: if it is set, only that time is bound and the base
 * validation is skipped; if it is empty, name and colour are bound and the base validation runs. A
 * successful insert or update clears the time, which brings the object back to the ordinary form.
 */
#include "chat/chatiocontactlabel.h"

#include <strings.h>

#include <new>

#include "chat/chatiocontactindexlabel.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoContactLabel";

// Reporting places of this unit.
constexpr int kLineFieldColor = 52;
constexpr int kLineField = 58;
constexpr int kLineBindEmpty = 81;
constexpr int kLineBindName = 87;
constexpr int kLineBindColor = 93;
constexpr int kLineBindAccess = 100;
constexpr int kLineRead = 113;

const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

ChatIoContactLabel::ChatIoContactLabel() {
    color_.SetCharLimit(kColorChars);
    // Fills in kDefaultColor, so a label that is given no colour is still written with one.
    ChatIoContactLabel::ClearFields();
}

ChatIoContactLabel::~ChatIoContactLabel() = default;

int ChatIoContactLabel::SetField(const char* name, const char* value) {
    // Case does not matter, so "Color" is taken here too. A null name goes on to the base class.
    if (name && strcasecmp(name, "color") == 0) {
        int r = color_.Set(value);
        if (r != 0) comErrLog("[%s:%d]ret[%d]name[%s]val[%s]", kUnit, kLineFieldColor, r, name, orEmpty(value));
        return r;
    }
    // "name", or -70 (the base writes its line for both failures).
    int r = ZioLabel::SetField(name, value);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineField, r);
    return r;
}

void ChatIoContactLabel::ClearFields() { color_.Set(kDefaultColor); }

int ChatIoContactLabel::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(ChatIoContactIndexLabel::kLabelTable);
}

int ChatIoContactLabel::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    // With the access time set and the name "Work" also present, only access_time is bound, so
    // name and colour stay out of the statement.
    if (!access_time_.IsEmpty()) {
        int r = s->SetItemFrom("access_time", &access_time_);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineBindAccess, r);
        return r;
    }
    // Checked before the first column is bound, so a label without a name leaves the statement as
    // it was.
    if (name_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineBindEmpty);
        return q5code::kRequired;
    }
    int r = s->SetItemFrom("name_", &name_);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] fld[%s] val[%s]", kUnit, kLineBindName, r, "name", name_.Get());
        return r;
    }
    r = s->SetItemFrom("color_", &color_);
    if (r != 0) comErrLog("[%s:%d] ret[%d] fld[%s] val[%s]", kUnit, kLineBindColor, r, "color", color_.Get());
    return r;
}

int ChatIoContactLabel::OnInserted(CQ5DataDB* statement) {
    int r = ZioLabel::OnInserted(statement);
    // After a failure the time stays set, so a second attempt is still an access update.
    if (r == 0) access_time_.Clear();
    return r;
}

int ChatIoContactLabel::OnUpdated(CQ5DataDB* statement) {
    int r = ZioLabel::OnUpdated(statement);
    // The access update is written: kept, the time would turn the next
    // ordinary save (a rename, a new colour) into another access update.
    if (r == 0) access_time_.Clear();
    return r;
}

int ChatIoContactLabel::ReadFrom(CQ5DataDB* s) {
    int r = ZioLabel::ReadFrom(s);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineRead, r);
        return r;
    }
    s->GetItem("color_", &color_);
    return 0;
}

int ChatIoContactLabel::ValidateForWrite(CQ5DataDB* statement) {
    // An access update is no change of the label itself.
    if (!access_time_.IsEmpty()) return 0;
    return ZioLabel::ValidateForWrite(statement);
}

// The caller gets null when memory runs out, and hands the list back through ReleaseIndex().
AppIoLabelsSearch* ChatIoContactLabel::NewIndex() { return new (std::nothrow) ChatIoContactIndexLabel(); }

void ChatIoContactLabel::ReleaseIndex(AppIoLabelsSearch* list) { delete list; }
