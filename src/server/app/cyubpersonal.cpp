/*
 * Carries a user's menu colour between the object and a database statement. The statement's table,
 * columns and select parameter are filled by separate methods, and the user id serves only as the
 * row's key, so neither SetField nor BindColumns touches it.
 */
#include "app/cyubpersonal.h"

#include <strings.h>

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cyubpersonal";

// Reporting places of this unit.
constexpr int kLineBind = 77;

const char kTable[] = "TMPR_SETTING";

}  // namespace

CyubPersonal::CyubPersonal() = default;

CyubPersonal::~CyubPersonal() = default;

int CyubPersonal::GetTableName(std::string* name) {
    if (!name) return objcode::kMissing;
    *name = kTable;
    return 0;
}

int CyubPersonal::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    std::string name;
    // The name comes through the virtual GetTableName, so a subclass that overrides it redirects
    // its statements without replacing SetTable.
    int r = GetTableName(&name);
    if (r != 0) return r;
    return statement->table.Set(name.c_str()) == 0 ? 0 : objcode::kNoMemory;
}

int CyubPersonal::SetField(const char* name, const char* value) {
    if (name && strcasecmp(name, "menu_color") == 0) return menu_color_.Set(value);
    return objcode::kUnknownField;
}

void CyubPersonal::ClearFields() { menu_color_.Clear(); }

int CyubPersonal::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->SetItemFrom("menu_color", &menu_color_);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBind, r);
    return r;
}

int CyubPersonal::ReadFrom(CQ5DataDB* s) {
    if (s) s->GetItem("menu_color", &menu_color_);
    return 0;
}

const char* CyubPersonal::GetSelectParam(CQ5DataDB* statement) {
    // This supplies the value for the $1 that SetWhere puts in a SELECT; the other kinds carry the
    // id in the condition itself and need no parameter.
    return statement && statement->kind == kStmtSelect ? user_id_.Get() : nullptr;
}
