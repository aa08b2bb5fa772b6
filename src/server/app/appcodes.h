// Return codes of the groupware value types beyond those of the data layer's
// values (data/q5valuecodes.h).
#pragma once

namespace appcode {
inline constexpr int kBelowZero = -64;             // below the minimum "0"
inline constexpr int kNotDateTime = -13003;        // no accepted date-time form
inline constexpr int kNotPositive = -13010;        // below a minimum other than "0"
inline constexpr int kKeywordTooLong = -6100304;   // search words over 100 characters
inline constexpr int kNotHttpUrl = -6100405;       // not beginning with http:// or https://
}  // namespace appcode
