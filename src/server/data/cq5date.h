// Date values held as digit text: YYYYMMDD, YYYYMMDDhhmmss and MMDD.
#pragma once
#include "data/cq5number.h"

class CQ5DateStr : public CQ5FixedInt {
public:
    static constexpr int kByteLimit = 9;
    CQ5DateStr() { byteLimit_ = kByteLimit; }

    // Accepts "", YYYYMMDD, year/month/day and year-month-day (shorter than 12
    // bytes); stores YYYYMMDD.
    int Set(const char* text) override;
    // From three texts; all empty leaves the value as it is.
    virtual int SetYMD(const char* year, const char* month, const char* day);
    // Set, then the date must lie within 1970-01-03 .. 2099-12-31 (or be empty).
    virtual int SetInRange(const char* text);
    // 2 for a date, 3 for a date-time.
    virtual int GetKind() const;

    // -1 when empty.
    int GetYear() const;
    // month * 100 + day, -1 when empty.
    int GetMonthDay() const;
};

class CQ5DateStrH : public CQ5DateStr {
public:
    int Set(const char* text) override;
    int SetYMD(const char* year, const char* month, const char* day) override;
    int SetInRange(const char* text) override;
};

class CQ5DateTimeStr : public CQ5DateStr {
public:
    static constexpr int kByteLimit = 15;
    CQ5DateTimeStr() { byteLimit_ = kByteLimit; }
    ~CQ5DateTimeStr() override;

    // Accepts "", 14 digits, 12 digits (seconds 00), 8 digits or year/month/day
    // (midnight).
    int Set(const char* text) override;
    int SetInRange(const char* text) override;
    int GetKind() const override;
};

class CQ5MDStr : public CQ5FixedInt {
public:
    static constexpr int kByteLimit = 5;
    CQ5MDStr() { byteLimit_ = kByteLimit; }

    // A text read from a row is tested as by Set.
    int SetLen(const char* text, int length) override;
    // Accepts "", MMDD and month-day; 0229 is valid.
    int Set(const char* text) override;

protected:
    int SetMonthDay(const char* text);
};

class CQ5MDStrH : public CQ5MDStr {
public:
    int Set(const char* text) override;
};
