/*
 * Turns UTC times into fixed-width base-36 keys, and keys back into the digits that name their
 * storage folders. Numbers are handled as digit text, so no integer type bounds their size. Both
 * directions share the two base converters; no state is kept, and callers must supply buffers of
 * the sizes the header gives.
 */
#include "util/comid.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ptime.h"
#include "util/comcodes.h"

namespace {

const size_t kDecimalTextMax = 127;  // a decimal text of 128 characters or more is refused
const size_t kStoragePathSize = 1023;
const char kDigits36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int base36Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// Repeated long division of a decimal digit string by 36.
std::string toBase36(std::string digits) {
    std::string rev;
    // Each pass yields one base-36 digit, lowest first: "100" gives quotient 2, remainder 28
    // ('s'), then remainder 2, hence "2s". Leading zeros never enter the quotient, so it shrinks
    // to empty and ends the loop; "0" still gives "0".
    while (!digits.empty()) {
        std::string quotient;
        int rem = 0;
        for (char c : digits) {
            int cur = rem * 10 + (c - '0');
            int q = cur / 36;
            rem = cur % 36;
            if (!quotient.empty() || q != 0) quotient.push_back(static_cast<char>('0' + q));
        }
        rev.push_back(kDigits36[rem]);
        digits.swap(quotient);
    }
    return std::string(rev.rbegin(), rev.rend());
}

}  // namespace

int comDecimalToBase36(const char* decimal, char* out) {
    if (!decimal || !out) return comcode::kBadKey;
    size_t len = strlen(decimal);
    if (len > kDecimalTextMax) return comcode::kBadKey;
    size_t n = 0;
    while (n < len && decimal[n] >= '0' && decimal[n] <= '9') ++n;
    std::string b36 = toBase36(std::string(decimal, n));
    memcpy(out, b36.c_str(), b36.size() + 1);
    return n == len ? 0 : comcode::kBadKey;
}

int comBase36ToDecimal(const char* base36, char* out) {
    if (!base36 || !out) return comcode::kBadKey;
    // Decimal digits kept least significant first: value = value x 36 + digit.
    std::string rev = "0";
    for (const char* p = base36; *p; ++p) {
        int v = base36Value(*p);
        if (v < 0) return comcode::kBadKey;
        int carry = v;
        // Multiplies the whole number by 36 and adds the new digit: for "2s", 2 becomes 2 x 36 +
        // 28 = 100, held as "001".
        for (char& d : rev) {
            int cur = (d - '0') * 36 + carry;
            d = static_cast<char>('0' + cur % 10);
            carry = cur / 10;
        }
        while (carry) {
            rev.push_back(static_cast<char>('0' + carry % 10));
            carry /= 10;
        }
    }
    while (rev.size() > 1 && rev.back() == '0') rev.pop_back();
    std::string dec(rev.rbegin(), rev.rend());
    memcpy(out, dec.c_str(), dec.size() + 1);
    return 0;
}

// Only the time enters the key, so two calls for the same millisecond give the same key.
int comMakeTimeKeyAt(long long utcMsec, char* outKey, char* outDecimal) {
    if (!outKey) return comcode::kBadKey;
    platform::DateTime t;
    if (!platform::UtcFromMsec(utcMsec, &t)) return comcode::kBadKey;
    char full[48];
    snprintf(full, sizeof full, "%04d%02d%02d%02d%02d%02d%06d", t.year, t.month, t.day, t.hour, t.minute,
             t.second, t.millisecond);
    const char* decimal = full + 2;  // the century is dropped
    char b36[kDecimalTextMax + 1];
    int r = comDecimalToBase36(decimal, b36);
    if (r != 0) return r;
    size_t n = strlen(b36);
    if (n > static_cast<size_t>(kComIdKeyLength)) return comcode::kBadKey;
    // The fixed width makes keys of one century sort as text in time order, since digits precede
    // letters in ASCII.
    memset(outKey, '0', kComIdKeyLength);
    memcpy(outKey + kComIdKeyLength - n, b36, n);
    outKey[kComIdKeyLength] = 0;
    if (outDecimal) snprintf(outDecimal, 32, "%s", decimal);
    return 0;
}

int comMakeTimeKey(char* outKey, char* outDecimal) {
    return comMakeTimeKeyAt(platform::NowMsec(), outKey, outDecimal);
}

int comIdToStoragePath(const char* key, char* out) {
    if (!key || !out) return comcode::kBadKey;
    // Decimal digits of a key are at most 1.56 per base-36 character.
    std::string dec(strlen(key) * 2 + 4, '\0');
    int r = comBase36ToDecimal(key, dec.data());
    if (r != 0) return r;
    dec.resize(strlen(dec.c_str()));
    // More than 18 digits is no time of a key; padding it would shift the fields.
    if (dec.size() > static_cast<size_t>(kComIdDecimalDigits)) return comcode::kBadKey;
    // Base 36 lost the leading zeros, such as that of year 05; the fixed offsets below need them
    // back.
    dec.insert(0, kComIdDecimalDigits - dec.size(), '0');
    int hh = (dec[6] - '0') * 10 + (dec[7] - '0');
    int mm = (dec[8] - '0') * 10 + (dec[9] - '0');
    int ss = (dec[10] - '0') * 10 + (dec[11] - '0');
    // Digits 240307142537000123 give 2403/07/1425/4/ plus the key: 37 / 12 + 1 is slot 4.
    int n = snprintf(out, kStoragePathSize, "%.4s/%.2s/%02d%02d/%d/%s", dec.c_str(), dec.c_str() + 4, hh,
                     mm, ss / 12 + 1, key);
    // Leading zeros in a key escape the digit limit above, so a long run of them can still
    // overflow the path.
    if (n < 0 || static_cast<size_t>(n) >= kStoragePathSize) {
        out[0] = 0;
        return comcode::kBadKey;
    }
    return 0;
}
