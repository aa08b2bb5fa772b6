// One-letter flag values: a word of a form or configuration is mapped to the
// stored code.
#pragma once
#include "data/cq5string.h"

class CQ5FlgStr : public CQ5String {
public:
    static constexpr int kByteLimit = 10;
    CQ5FlgStr() { byteLimit_ = kByteLimit; }

    // The base set-with-length, then trailing blanks, TABs, CRs and LFs removed
    // (a flag read from a row loses its padding).
    int SetLen(const char* text, int length) override;
    // Display word; "" here.
    virtual const char* GetName() const;
};

// "admin" or "1" -> "1", anything else -> "0".
class CQ5LevelFlg : public CQ5FlgStr {
public:
    int Set(const char* text) override;
    // The value's own set with "0".
    void Clear() override;
};

// "group" -> "g", "id" -> "i", "name" -> "n", "windows" -> "w"; other texts
// are stored as given and refused with -10007.
class CQ5LoginFlg : public CQ5FlgStr {
public:
    int Set(const char* text) override;
    // Stores "n".
    void Clear() override;
};

// "male"/"m" -> "m", "female"/"f" -> "f", anything else -> "o".
class ZGenderFlg : public CQ5FlgStr {
public:
    int Set(const char* text) override;
};
