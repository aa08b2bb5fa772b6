/*
 * Checks whole numbers given as text and keeps them as text. Set tests the form and the length
 * first, stores, and then calls the virtual CheckMin on the stored value. SetInt prints its number
 * and goes through Set, so the same rules apply. CQ5Double changes only the comparison and the
 * byte limit.
 */
#include "data/cq5number.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/q5valuetext.h"
#include "util/comerrlog.h"
#include "util/comtext.h"

namespace {

const char kUnit[] = "cq5number";

// Reporting places of this unit.
constexpr int kLineSetMin = 96;
constexpr int kLineCheckMin = 131;
constexpr int kLineDoubleCheckMin = 187;

}  // namespace

CQ5Int::~CQ5Int() = default;

int CQ5Int::Set(const char* text) {
    if (!text || !*text) return CQ5String::SetLen("", 0);
    if (!comIsNumber(text)) return q5code::kNotNumber;
    if (strchr(text, '.')) return q5code::kDecimalPoint;
    // An unsigned text holds at most byteLimit - 2 characters, a signed one
    // byteLimit - 1: the digit limit is the same with or without a sign.
    int len = static_cast<int>(strlen(text));
    // With byteLimit_ 11, "123456789" (9 characters) and "-123456789" (10) both just fit.
    int maxLen = text[0] == '-' ? byteLimit_ - 1 : byteLimit_ - 2;
    if (byteLimit_ > 0 && len > maxLen) return q5code::kTooManyDigits;
    int r = CQ5String::SetLen(text, len);
    if (r < 0) return r;
    // CheckMin reads the stored text, so a refusal here loses the previous value.
    if (!IsEmpty() && !CheckMin()) {
        comErrLog("[%s:%d]", kUnit, kLineSetMin);
        Clear();
        return q5code::kBelowMinimum;
    }
    return 0;
}

int CQ5Int::SetInt(int n) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", n);
    return Set(buf);
}

bool CQ5Int::CheckMin() const {
    if (min_.IsEmpty()) return true;
    if (q5text::ToInt(Get()) >= q5text::ToInt(min_.Get())) return true;
    comErrLog("[%s:%d] val[%s]min[%s]", kUnit, kLineCheckMin, Get(), min_.Get());
    return false;
}

bool CQ5Double::CheckMin() const {
    if (min_.IsEmpty()) return true;
    // Compared as double because twelve digits, such as 500000000000, exceed an int.
    if (!(atof(Get()) < static_cast<double>(q5text::ToInt(min_.Get())))) return true;
    comErrLog("[%s:%d] val[%s]min[%s]", kUnit, kLineDoubleCheckMin, Get(), min_.Get());
    return false;
}
