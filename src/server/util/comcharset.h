// Character-set conversion for a Shift_JIS console: UTF-8 to ISO-2022-JP
// (through the JIS X 0208 table of code page 932), then ISO-2022-JP to
// Shift_JIS.
#pragma once
#include <cstddef>

// Output sizes the converters need for an input of len bytes.
inline size_t comUtf8ToJisSize(size_t len) { return 4 * len + 12; }
inline size_t comJisToSjisSize(size_t len) { return len + 13; }

// out (comUtf8ToJisSize bytes) = the ISO-2022-JP text, zero-terminated.
char* comUtf8ToJis(const char* utf8, char* out);
// out (comJisToSjisSize bytes) = the Shift_JIS text, zero-terminated.
char* comJisToSjis(const char* jis, char* out);

// The JIS table: {JIS first, JIS second, Unicode high, Unicode low} entries
// in JIS order, ended by an entry whose JIS bytes are 0.
extern const unsigned char kComJisTable[][4];
extern const size_t kComJisTableEntries;  // without the end entry
