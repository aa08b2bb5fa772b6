// Number and id values: whole numbers held as decimal text (the text is what
// goes to and comes from the database), with a digit limit that follows from
// byteLimit and an optional minimum.
#pragma once
#include "data/cq5string.h"

class CQ5Int : public CQ5String {
public:
    static constexpr int kByteLimit = 11;   // 9 digits, or "-" and 9 digits
    CQ5Int() { byteLimit_ = kByteLimit; }
    ~CQ5Int() override;

    // "" is stored without a minimum test; otherwise a whole number that fits
    // the digit limit and is not below the minimum.
    int Set(const char* text) override;
    // Set of n printed "%d".
    virtual int SetInt(int n);
    // True when there is no minimum or the value is not below it.
    virtual bool CheckMin() const;

    // The minimum as decimal text; "" is none.
    int SetMin(const char* minimum) { return min_.Set(minimum); }
    const char* GetMin() const { return min_.Get(); }

protected:
    CQ5String min_;   // unlimited
};

// Whole numbers beyond the int range (file sizes): up to 12 digits, minimum
// compared as floating point.
class CQ5Double : public CQ5Int {
public:
    static constexpr int kByteLimit = 14;
    CQ5Double() { byteLimit_ = kByteLimit; }
    bool CheckMin() const override;
};

// An id: numeric with width 0 (the CQ5Int rules), else a text id of up to
// `width` bytes that must not hold a single quote. Record keys use width 12
// (the default here), the time-zone id width 8.
class CQ5Id : public CQ5Int {
public:
    static constexpr int kKeyWidth = 12;
    CQ5Id() { SetWidth(kKeyWidth); }
    ~CQ5Id() override;

    int Set(const char* text) override;

    // width 0: numeric (byteLimit 11); else byteLimit width + 1.
    void SetWidth(int width);
    int GetWidth() const { return width_; }

protected:
    int width_ = 0;
};

// A required id: "" is refused with -10006, value unchanged.
class CQ5IdH : public CQ5Id {
public:
    int Set(const char* text) override;
};

// A text of exactly byteLimit - 1 digits, or empty (base of the date values).
class CQ5FixedInt : public CQ5Int {
public:
    // 0 when the stored length is byteLimit - 1, else -10007.
    virtual int CheckFixedLen() const;
    // Stores the text and tests it: exact length and digits, else cleared, -10007.
    int SetDigits(const char* text);
};
