// Small parsing helpers of the value classes.
#pragma once
#include <cstddef>

namespace q5text {

// atoi without its overflow: the leading integer of text, clamped to the int
// range; 0 for null or no number.
int ToInt(const char* text);
// Integer value of text[from, from+count), as far as it reads as a number.
int IntAt(const char* text, size_t from, size_t count);

// Reads up to `count` decimal numbers separated by `sep` the way
// "%d<sep>%d<sep>%d" would; a part that is not there stays 0. Values are
// clamped to the int range.
void ReadParts(const char* text, char sep, int* parts, int count);

}  // namespace q5text
