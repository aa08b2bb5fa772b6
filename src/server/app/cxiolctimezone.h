// CXioLCTimeZone: one row of LTM_TIMEZONE, a selectable time zone: its id (at
// most 8 characters, the key column "id") and its offset text TIME_OFFSET
// such as "+0900" (sign, hours, minutes).
//
// The time-zone cache of the application object makes one to find a zone's
// offset (LoadZone, with the application zone as the fallback of an id that
// has no row); the display-name record CXioCTimeZone and the list
// CXioCIndexTimeZone build on it.
#pragma once
#include "data/cq5object.h"
#include "data/cq5string.h"

class CXioLCTimeZone : public CQ5Object {
public:
    static constexpr int kIdWidth = 8;
    static constexpr char kTable[] = "LTM_TIMEZONE";
    // The zone of an id that has no row: Japan, no daylight saving.
    static constexpr char kDefaultOffset[] = "+0900";
    static constexpr char kDefaultId[] = "JST";

    CXioLCTimeZone();
    ~CXioLCTimeZone() override;

    // Empties TIME_OFFSET.
    void ClearFields() override;
    // "LTM_TIMEZONE": 0, -99 without statement, -10.
    int SetTable(CQ5DataDB* statement) override;
    // Reads TIME_OFFSET; -110, -50 and database failures are returned, any
    // other failure leaves the offset as it was and gives 0.
    int ReadFrom(CQ5DataDB* statement) override;

    // The table text of every statement over LTM_TIMEZONE (the record's and
    // the list's): 0, -99 without statement, -10.
    static int PutTable(CQ5DataDB* statement);

    // LoadById with its failures other than "no row" logged.
    int LoadZone(const char* id);
    // Makes the record the default zone ("JST", "+0900"): 0 or the set's code.
    int SetDefaultZone();

    const char* GetOffset() const { return TIME_OFFSET_.Get(); }
    CQ5ShortStr& Offset() { return TIME_OFFSET_; }

protected:
    CQ5ShortStr TIME_OFFSET_;
};
