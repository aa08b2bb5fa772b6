// CXioCTimeZone: a time-zone row with its display name in the current
// language, such as "(UTC+09:00) Tokyo": the offset split after its sign and
// hours, then the zone's name from the language's "mst_timezone.txt"
// (CXioCObjTmzList). The name is made when the record is loaded with its
// full-record flag set.
#pragma once
#include "app/cxiolctimezone.h"
#include "data/cq5string.h"

class CXioCObjTmzList;

class CXioCTimeZone : public CXioLCTimeZone {
public:
    // The characters of the offset shown before the ':' ("+09" of "+0900").
    static constexpr int kHoursChars = 3;
    static constexpr int kMinutesChars = 7;
    static constexpr int kOffsetBytes = 255;

    CXioCTimeZone();
    ~CXioCTimeZone() override;

    // "TIME_OFFSET" sets the offset, "tmzname" the display name (ASCII case
    // ignored); any other name -70.
    int SetField(const char* name, const char* value) override;
    // The row of that id; with the full-record flag also its display name
    // from the current language's name file: a name file that cannot be
    // read (other than a missing one) gives -70002, a zone without a name
    // line keeps an empty name and gives 0.
    int LoadById(const char* idText) override;
    // The display name ("" before one is made).
    const char* GetDisplayName() const override;
    // Empties the offset and the display name.
    void ClearFields() override;

    // tmzname := "(UTC<hours>:<minutes>) <name of the id in names>": 0,
    // -70012 when names holds no line for the id, or the set's code.
    int MakeTmzName(CXioCObjTmzList* names);

protected:
    CQ5String tmzname_;  // unlimited
};
