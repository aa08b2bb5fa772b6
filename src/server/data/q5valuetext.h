// Small text and calendar tests used by the value classes. Stand-ins for the
// foundation library's date and text helpers (comIsInteger, comIsNumber,
// comCheckDate, comCheckTime) and for the template expansion of the
// application object, with the same rules; replace them by those once they
// are in util/.
#pragma once
#include <cstddef>

namespace q5text {

// Digits with an optional leading '-' that is not the last character, then
// only blanks, TABs, CRs or LFs. False for null and "".
bool IsInteger(const char* text);
// An integer text, or [integer text] '.' integer text (no '-' after the '.').
bool IsNumber(const char* text);
// 0 for a valid yyyymmdd at the start of text (at least 8 characters), else -1.
int CheckDate(const char* text);
// 0 when text passes IsInteger, hour (chars 1-2) 0-24, minute (chars 3-4) 0-59.
int CheckTime(const char* text);
// atoi without its overflow: the leading integer of text, clamped to the int
// range; 0 for null or no number.
int ToInt(const char* text);
// Integer value of text[from, from+count), as far as it reads as a number.
int IntAt(const char* text, size_t from, size_t count);

// Reads up to three decimal numbers separated by `sep` the way "%d<sep>%d<sep>%d"
// would; a part that is not there stays 0. Values are clamped to the int range.
void ReadParts(const char* text, char sep, int* parts, int count);

// Expands "{{name}}" placeholders of tmpl: `name` becomes `value`, "{{LLx}}"
// becomes "x", any other placeholder stays as it is; a closing marker is looked
// for only on the same line. The result is cut to outSize - 1 bytes.
void ExpandPlaceholder(const char* tmpl, const char* name, const char* value,
                       char* out, size_t outSize);

}  // namespace q5text
