// CXioLCTimeZone: one row of LTM_TIMEZONE, a selectable time zone: its id (at
// most 8 characters) and its offset text TIME_OFFSET such as "+0900".
#pragma once
#include "data/cq5object.h"
#include "data/cq5string.h"

class CXioLCTimeZone : public CQ5Object {
public:
    static constexpr int kIdWidth = 8;
    // The zone of an id that has no row: Japan, no daylight saving.
    static constexpr char kDefaultOffset[] = "+0900";
    static constexpr char kDefaultId[] = "JST";

    CXioLCTimeZone();
    ~CXioLCTimeZone() override;

    void ClearFields() override;
    int SetTable(CQ5DataDB* statement) override;
    // Reads TIME_OFFSET; -110, -50 and database failures are returned, any
    // other failure leaves the offset as it was and gives 0.
    int ReadFrom(CQ5DataDB* statement) override;

    // LoadById with its failures other than "no row" logged.
    int LoadZone(const char* id);
    // Makes the record the default zone ("JST", "+0900"): 0 or the set's code.
    int SetDefaultZone();

    const char* GetOffset() const { return TIME_OFFSET_.Get(); }
    CQ5ShortStr& Offset() { return TIME_OFFSET_; }

protected:
    CQ5ShortStr TIME_OFFSET_;
};
