// CQ5DBGroupSeq: a group-keyed list (CQ5DBGroup) whose rows are ordered by
// their `sequence_`: its condition adds that order, so the row locks of a
// write are taken in sequence order too.
//
// Diagnostic unit: "cq5dbgroupseq".
#pragma once
#include "app/cq5dbgroup.h"

class CQ5DBGroupSeq : public CQ5DBGroup {
public:
    CQ5DBGroupSeq();
    ~CQ5DBGroupSeq() override;

    // CQ5DBGroup::SetWhere, then the order by `sequence_`.
    int SetWhere(CQ5DataDB* statement) override;
};
