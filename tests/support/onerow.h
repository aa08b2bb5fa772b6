// Writes a record the way the one-row tables and the tables keyed by their
// record's conditions are written: the row lock of CQ5DataIO::BeginChange,
// then UpdateOrInsert (an update of the rows the record's conditions select,
// an insert when there is none); commits on success, rolls back otherwise.
#pragma once
#include "data/cq5dbdataio.h"
#include "data/cq5object.h"
#include "data/q5comdb.h"

namespace qvtest {

inline int WriteRow(CQ5Object* record) {
    CQ5DataIO io;
    int r = io.BeginChange(record);
    if (r == 0) r = io.UpdateOrInsert(record);
    record->SetStatementIndex(-1);
    if (r == 0) {
        r = comDBCommit();
    } else {
        comDBRollback(0);
    }
    return r;
}

}  // namespace qvtest
