// Return codes of the value classes (CQ5String and the classes built on it).
// No memory (-10) and a missing or unusable argument (-99, a negative length)
// are the general codes of q5objcodes.h.
#pragma once

namespace q5code {
inline constexpr int kOk = 0;
inline constexpr int kTooLong = -62;            // over the byte, character or column limit
inline constexpr int kTooManyDigits = -63;      // number longer than its digits allow (or than its column)
inline constexpr int kCodeNotDigits = -65;      // organisation code not all digits
inline constexpr int kCodeLength = -66;         // organisation code not 3 digits a level
inline constexpr int kUidRefused = -1006;       // login id byte not allowed (stored check column)
inline constexpr int kRequired = -10006;        // required value set empty
inline constexpr int kBadValue = -10007;        // byte, length, date, time or flag not allowed
inline constexpr int kBadDate = -13002;         // digits, but not a calendar date
inline constexpr int kNotDate = -13004;         // not a date text
inline constexpr int kNotNumber = -13006;
inline constexpr int kDecimalPoint = -13009;
inline constexpr int kOutOfRange = -70001;      // date outside 1970-01-03 .. 2099-12-31
inline constexpr int kBrokenUtf8 = -1000030;     // not UTF-8 (or not in the database's repertoire)
inline constexpr int kBelowMinimum = -6100403;
}  // namespace q5code
