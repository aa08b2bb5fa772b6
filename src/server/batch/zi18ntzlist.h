// Zi18nTZ: a time zone of the cache: the id it was asked for and its offset
// text ("+0900").
//
// Zi18nTZList: the cache of time zones by id. A zone is read once from
// LTM_TIMEZONE; an id without a row (or no id) gets the application zone
// "+0900". An item's value is the Zi18nTZ, owned by the list.
#pragma once
#include "util/wqnvlist.h"

class CXioLCTimeZone;

class Zi18nTZ final {
public:
    static constexpr int kIdSize = 12;      // 11 characters and the zero byte
    static constexpr int kOffsetSize = 8;   // 7 characters and the zero byte

    Zi18nTZ(const char* id, const char* offset);
    Zi18nTZ(const Zi18nTZ&) = delete;
    Zi18nTZ& operator=(const Zi18nTZ&) = delete;

    virtual const char* GetId();
    virtual const char* GetOffset();

private:
    char id_[kIdSize] = {};
    char offset_[kOffsetSize] = {};
};

class Zi18nTZList : public WQNVList {
public:
    Zi18nTZList();
    ~Zi18nTZList() override;

    void FreeValue(void* value) override;

    // A new time-zone record, or nullptr.
    virtual CXioLCTimeZone* NewTimeZone();
    virtual void FreeTimeZone(CXioLCTimeZone* record);
    // The cached zone of id (null counts as ""), read on first use; nullptr
    // when it cannot be read or kept.
    virtual Zi18nTZ* Get(const char* id);
};
