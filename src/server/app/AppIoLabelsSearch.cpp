/*
 * Searches labels by a condition of its own and can also read how many assignments each label has.
 * SetTable and SelectColumns create the condition when needed and have SetTables supply the table
 * names before using them. In count mode SelectColumns adds a cnt column, which SetItemKey later
 * copies into the label. FindByName uses the same condition for an exact search by name and loads
 * the result.
 */
#include "app/appiolabelssearch.h"

#include <new>

#include "app/ziolabel.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppIoLabelsSearch";

// Reporting places of this unit.
constexpr int kLineTableCondition = 77;
constexpr int kLineTableTables = 83;
constexpr int kLineTable = 89;
constexpr int kLineColumnsCondition = 106;
constexpr int kLineColumnsTables = 112;
constexpr int kLineColumns = 126;
constexpr int kLineItemKey = 144;
constexpr int kLineItemCount = 153;
constexpr int kLineFindCondition = 171;
constexpr int kLineFindName = 177;
constexpr int kLineFindLoad = 186;

}  // namespace

AppIoLabelsSearch::AppIoLabelsSearch() = default;

// The qualified call names this class's own DeleteCondition, the one that frees the condition, so
// no virtual dispatch is involved during destruction.
AppIoLabelsSearch::~AppIoLabelsSearch() { AppIoLabelsSearch::DeleteCondition(); }

// An existing condition is kept, so fields set earlier survive later calls. Callers have to test
// the result before they use LabelCondition().
int AppIoLabelsSearch::GetCondition() {
    if (!condition_) condition_.reset(new (std::nothrow) AppLabelsSearchCondition());
    return condition_ ? 0 : objcode::kNoMemory;
}

void AppIoLabelsSearch::DeleteCondition() { condition_.reset(); }

bool AppIoLabelsSearch::IsCountMode() const { return LabelCondition() && LabelCondition()->IsCountMode(); }

int AppIoLabelsSearch::SetTable(CQ5DataDB* statement) {
    // The table names are set only if the label table has none yet; otherwise the condition is
    // used as it stands.
    if (!LabelCondition() || LabelCondition()->LabelTable().empty()) {
        int r = GetCondition();
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineTableCondition, r);
            return r;
        }
        r = SetTables();
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineTableTables, r);
            return r;
        }
    }
    int r = AppIoIndexSearch::SetTable(statement);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineTable, r);
    return r;
}

int AppIoLabelsSearch::SelectColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = GetCondition();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineColumnsCondition, r);
        return r;
    }
    r = SetTables();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineColumnsTables, r);
        return r;
    }
    // Without an item table no columns are added, and this is still a success.
    if (LabelCondition()->ItemTable().empty()) return 0;
    r = statement->AddSelectColumn("l.id");
    if (r == 0) r = statement->AddSelectColumn("l.name_");
    // The alias has to stay "cnt", because SetItemKey reads the column under that name.
    if (r == 0 && IsCountMode()) r = statement->AddSelectColumn("count(sid_assign) as cnt");
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineColumns, r);
    return r;
}

int AppIoLabelsSearch::SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) {
    int r = CQ5DBIndex::SetItemKey(item, statement, key);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineItemKey, r);
        return r;
    }
    // The cnt column is selected in count mode only, so reading it at other times would ask for a
    // column the statement does not have.
    if (!IsFullRecord() || !IsCountMode()) return 0;
    ZioLabel* label = dynamic_cast<ZioLabel*>(item);
    if (!label || !statement) return 0;
    r = statement->GetItem("cnt", &label->Count());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineItemCount, r);
    return r;
}

// The name, the exact mode and the reduced record all stay set on this object after the call. A
// later search on the same object starts from them unless they are changed or the condition is
// released.
int AppIoLabelsSearch::FindByName(const char* name) {
    int r = GetCondition();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineFindCondition, r);
        return r;
    }
    r = LabelCondition()->SetField("q", name);
    if (r == 0) r = LabelCondition()->SetExactMode(true);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineFindName, r);
        return r;
    }
    SetFullRecord(false);
    r = Load();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineFindLoad, r);
    return r;
}
