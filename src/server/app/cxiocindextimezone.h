// CXioCIndexTimeZone: every row of LTM_TIMEZONE as CXioCTimeZone items, in
// offset order as the database computes it
// ("to_number(TIME_OFFSET,'000000000000')"), equal offsets by id. With the
// full-record flag set the items read whole rows and each gets its display
// name from the current language's "mst_timezone.txt"; then a zone without a
// name line fails the load (-70012).
#pragma once
#include "data/cq5dbindex.h"

class CXioCIndexTimeZone : public CQ5DBIndex {
public:
    static constexpr char kOffsetOrder[] = "to_number(TIME_OFFSET,'000000000000')";

    CXioCIndexTimeZone();
    ~CXioCIndexTimeZone() override;

    // Loads every row; with the full-record flag also the display names:
    // 0, the list's code, -115 when the name file cannot be read (other
    // than a missing one), or the first item's name code.
    int Load() override;
    // "LTM_TIMEZONE".
    int SetTable(CQ5DataDB* statement) override;
    // Orders by offset, then id, and reads as every table-backed list.
    int ReadFrom(CQ5DataDB* statement) override;
    void DeleteItem(CQ5Object* item) override;
    // A new CXioCTimeZone with both fields empty, or nullptr.
    CQ5Object* NewItem() override;
};
