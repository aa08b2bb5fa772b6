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

// Users: writes, rights, passwords and the login lock.
inline constexpr int kNoUserAddress = -71;        // a user statement without id and without key
inline constexpr int kRetypeDiffers = -1001;       // the retyped password differs from the new one
inline constexpr int kSamePassword = -1003;        // the new password is the current one
inline constexpr int kLoginIdTaken = -1007;        // duplicate key: the login id is used
inline constexpr int kStoredPasswordTooLong = -1010;  // a stored form over 800 bytes
// No usable stored-password pass phrase (storedpwdpass missing or not 16
// bytes): no password can be enciphered.
inline constexpr int kStoredPwdPassUnusable = -1011;
inline constexpr int kPasswordTooLong = -1012;     // a plain password of 256 bytes or more
inline constexpr int kEmailTaken = -1013;          // duplicate key: the e-mail is used
inline constexpr int kLoginIdAndEmailTaken = -1014;
inline constexpr int kPasswordRemembered = -1053;  // the current password or one of the remembered ones
inline constexpr int kLockedUntilReset = -1061;    // locked, no reset time
inline constexpr int kLockedForNow = -1062;        // locked, the reset time has not passed
// The server broke a deadlock that the lock check was part of: the state is
// not known; a failed login that met it is counted all the same.
inline constexpr int kLoginLockDeadlock = -1069;
inline constexpr int kLoginIdRequired = -5209;     // the login kind needs a login id
inline constexpr int kOwnLevelChange = -5214;      // nobody changes his own level
inline constexpr int kBadUserId = -10002;          // an id missing or not valid
inline constexpr int kNoLoginUser = -11002;        // the application object holds no login user

// ---- records ----
inline constexpr int kNoLeapYear = -94;            // a 29 February rule without a leap year in its span
inline constexpr int kProxyWithoutHost = -5308;    // proxy switched on without host or port
inline constexpr int kEndBeforeStart = -13011;     // a range or span that ends before it starts
inline constexpr int kProxyEncipher = -6100050;    // the proxy password could not be enciphered
inline constexpr int kProxyDecipher = -6100051;    // the stored proxy password could not be deciphered
inline constexpr int kTooManyIds = -6100306;       // an id list of more than 1000 ids
inline constexpr int kLabelNameUsed = -6102000;    // the owner has another label of that name
// ---- end of records ----

// The password policy of the login settings.
inline constexpr int kCountAbove100 = -1055;       // a policy count above 100
inline constexpr int kPasswordTooShort = -1057;
inline constexpr int kPasswordProhibited = -1058;  // holds a prohibited character
inline constexpr int kPasswordEmpty = -1059;       // empty while a minimum length is set
inline constexpr int kTooFewDigits = -1063;
inline constexpr int kTooFewUpper = -1064;
inline constexpr int kTooFewLower = -1065;
inline constexpr int kTooFewSymbols = -1066;
inline constexpr int kTooFewChanged = -1068;       // too few bytes not in the old password

// The time-zone records and their list.
inline constexpr int kTimeZoneNamesUnreadable = -70002;  // a zone's name file that cannot be read
inline constexpr int kNoTimeZoneName = -70012;           // no name line for a zone
inline constexpr int kTimeZoneListUnreadable = -115;     // the list's name file that cannot be read

// The address-mask list.
inline constexpr int kBadAddressMask = -6102202;   // not a valid mask, or an IPv6 text not expandable
}  // namespace appcode
