// Return codes of the groupware value types and records beyond those of the
// data layer (data/q5valuecodes.h, data/q5objcodes.h).
#pragma once

namespace appcode {
inline constexpr int kBelowZero = -64;             // below the minimum "0"
inline constexpr int kNotDateTime = -13003;        // no accepted date-time form
inline constexpr int kNotPositive = -13010;        // below a minimum other than "0"
inline constexpr int kKeywordTooLong = -6100304;   // search words over 100 characters
inline constexpr int kNotHttpUrl = -6100405;       // not beginning with http:// or https://

// Checks of the system settings record before a write.
inline constexpr int kUnknownLanguage = -907;      // language not in the language list
inline constexpr int kUnknownTimeZone = -908;      // time zone without row
inline constexpr int kAgeNotBelowMax = -1052;      // password warning age not below the maximum age
inline constexpr int kExternalWithoutMasks = -6102200;  // external access limited without addresses

// Groups and memberships.
inline constexpr int kNoOrgCode = -54;             // prefix condition or tree operation on a group without code
inline constexpr int kNoGroupAddress = -71;        // no id and no lookup code (or list without group id)
inline constexpr int kNoFreeCode = -802;           // "999" taken under a parent, or more than 1000 children
inline constexpr int kParentNotFound = -803;       // the parent of an insert or move cannot be loaded
inline constexpr int kMoveUnderSelf = -805;
inline constexpr int kMoveUnderDescendant = -806;
inline constexpr int kCodeTooDeep = -809;          // no level left under a parent, or a code past 75 digits
inline constexpr int kMembershipRefused = -810;    // a membership insert failed its foreign key
inline constexpr int kLevelRefused = -10008;       // the acting user's level does not allow the change
}  // namespace appcode
