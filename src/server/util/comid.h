// Record keys: the UTC time to the millisecond as the 18-digit decimal
// yymmddhhmmss000mmm, written in base 36 ("0"-"9", "a"-"z") and left-padded
// with "0" to 12 characters; and the storage sub-path derived from a key.
// The code -1099 is comcode::kBadKey (util/comcodes.h).
#pragma once

const int kComIdKeyLength = 12;
const int kComIdDecimalDigits = 18;

// out key needs 13 bytes; out decimal (optional) 32 bytes. 0 or -1099.
int comMakeTimeKey(char* outKey, char* outDecimal);
// The key of a given UTC time in milliseconds since 1970 (what
// comMakeTimeKey uses with the clock's current value).
int comMakeTimeKeyAt(long long utcMsec, char* outKey, char* outDecimal);

// out = the base-36 text of a decimal digit text, without padding (at most
// 128 bytes). 0, or -1099 for a null argument, a text of 128 characters or
// more, or a non-digit (the digits before it are still converted).
int comDecimalToBase36(const char* decimal, char* out);
// out = the decimal text of a base-36 text ("0"-"9", "a"-"z"); an empty text
// gives "0". out needs 1.56 x the input length + 2 bytes. 0 or -1099.
int comBase36ToDecimal(const char* base36, char* out);

// out (1023 bytes) = "yymm/dd/hhmm/slot/key", the slot being seconds / 12 + 1.
// 0; -1099 for a null argument, a bad key or one whose decimal form has more
// than 18 digits.
int comIdToStoragePath(const char* key, char* out);
