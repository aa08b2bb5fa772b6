/*
 * Adds an order by the sequence column to the condition that CQ5DBGroup builds; the base condition
 * is made first and an error there ends the call, so the order key goes only onto a statement
 * whose condition succeeded.
 */
#include "app/cq5dbgroupseq.h"

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5dbgroupseq";

// Reporting places of this unit.
constexpr int kLineWhere = 44;
constexpr int kLineOrder = 51;

}  // namespace

CQ5DBGroupSeq::CQ5DBGroupSeq() = default;

CQ5DBGroupSeq::~CQ5DBGroupSeq() = default;

int CQ5DBGroupSeq::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = CQ5DBGroup::SetWhere(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhere, r);
        return r;
    }
    r = statement->AddOrderKey(SequenceColumn());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineOrder, r);
    return r;
}
