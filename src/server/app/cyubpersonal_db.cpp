// CyubPersonal: the user-id condition of its statements.
#include "app/cyubpersonal.h"

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cyubpersonal_db";

// Reporting places of this unit.
constexpr int kLineNoUser = 52;
constexpr int kLineWhere = 66;

}  // namespace

int CyubPersonal::SetWhere(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    if (user_id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineNoUser);
        return objcode::kMissing;
    }
    // The key is text: a user id "0a1b2c3d4e5f" must not become a number.
    int r = s->kind == kStmtSelect ? comItemSet("user_id", "$1", &s->eqList, kCondRaw)
                                   : comItemSet("user_id", user_id_.Get(), &s->eqList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineWhere, r);
    return r;
}
