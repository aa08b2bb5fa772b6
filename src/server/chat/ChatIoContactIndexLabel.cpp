/*
 * Builds the select for a list of contact labels, as a listing with colours or as an exact lookup
 * by name, and creates the ChatIoContactLabel objects for its rows. The condition object decides
 * which of the two runs: tables, key prefix and columns all follow IsExact(). GetCondition() has
 * to come before SetTables(), which returns kMissing without a condition.
 */
#include "chat/chatiocontactindexlabel.h"

#include <cstdio>
#include <new>

#include "chat/chatcontactlabelssearchcondition.h"
#include "chat/chatiocontactlabel.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoContactIndexLabel";

// Reporting places of this unit.
constexpr int kLineColumnsBase = 47;
constexpr int kLineColumnsColor = 53;

}  // namespace

ChatIoContactIndexLabel::ChatIoContactIndexLabel() { SetFullRecord(true); }

ChatIoContactIndexLabel::~ChatIoContactIndexLabel() {
    FreeItems();
    ChatIoContactIndexLabel::DeleteCondition();
}

bool ChatIoContactIndexLabel::IsExact() const { return LabelCondition() && LabelCondition()->IsExactMode(); }

int ChatIoContactIndexLabel::GetCondition() {
    if (!condition_) condition_.reset(new (std::nothrow) ChatContactLabelsSearchCondition());
    return condition_ ? 0 : objcode::kNoMemory;
}

int ChatIoContactIndexLabel::SetTables() {
    if (!LabelCondition()) return objcode::kMissing;
    // The name lookup leaves the item table as it was.
    return LabelCondition()->SetTables(kLabelTable, IsExact() ? nullptr : kItemTable);
}

int ChatIoContactIndexLabel::GetKeyPrefix(char* buffer) {
    if (!buffer) return objcode::kMissing;
    // The prefix must agree with SetTables(): the listing writes "l." before its key column, the
    // exact lookup an empty string.
    snprintf(buffer, kKeyPrefixSize, "%s", IsExact() ? "" : "l.");
    return 0;
}

int ChatIoContactIndexLabel::SelectColumns(CQ5DataDB* statement) {
    int r = AppIoLabelsSearch::SelectColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineColumnsBase, r);
        return r;
    }
    // The exact lookup stops here because it uses no "l." prefix, so "l.color_" would have nothing
    // to refer to.
    if (!IsFullRecord() || IsExact()) return 0;
    r = statement->AddSelectColumn("l.color_");
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineColumnsColor, r);
    return r;
}

void ChatIoContactIndexLabel::DeleteItem(CQ5Object* item) { delete item; }

CQ5Object* ChatIoContactIndexLabel::NewItem() { return new (std::nothrow) ChatIoContactLabel(); }

ChatIoContactLabel* ChatIoContactIndexLabel::Label(int index) const {
    return dynamic_cast<ChatIoContactLabel*>(GetItem(index));
}
