// Small text tests and conversions.
#pragma once
#include <cstddef>

// Digits with an optional leading '-' (not the last character), followed only
// by blanks, TABs, CRs or LFs.
bool comIsInteger(const char* text);
// An integer text, or an integer text (may be empty), '.', and an integer
// text without '-' after the last '.'.
bool comIsNumber(const char* text);

// Removes trailing blanks, TABs, CRs and LFs in place.
void comTrimRight(char* text);
// Removes leading LFs, CRs and blanks (not TABs) in place.
void comTrimLeadingNewlines(char* text);

// A new text (free with std::free): letters and digits kept, blank as '+',
// every other byte as "%XX". Null on memory failure or a null text.
char* comUrlEncode(const char* text);

// The first '.' outside a multi-byte sequence, or null.
const char* comFindDotUtf8(const char* text);
// The first character start where pattern matches with ASCII case ignored.
const char* comStrIStrUtf8(const char* text, const char* pattern);
// Cuts text in place at byte position pos by the UTF-8 cut rule; without
// clamp a position at or beyond the length leaves the text as it is.
void comCutUtf8(char* text, long pos, bool clamp);
