/*
 * Reads decimal integers from text without reporting errors: null or unreadable input gives 0, and
 * values beyond int are clamped to its limits.
 */
#include "data/q5valuetext.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace q5text {

namespace {
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int ToInt(const char* text) {
    if (!text) return 0;
    long long v = strtoll(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int IntAt(const char* text, size_t from, size_t count) {
    if (!text) return 0;
    size_t len = strlen(text);
    if (from >= len) return 0;
    // Comparing with the remaining length avoids from + count, which could wrap for a huge count.
    std::string part(text + from, len - from < count ? len - from : count);
    return ToInt(part.c_str());
}

void ReadParts(const char* text, char sep, int* parts, int count) {
    for (int i = 0; i < count; ++i) parts[i] = 0;
    const char* p = text ? text : "";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // White space is skipped only after a separator, so "1 :2" split at ':' gives 1, 0.
            if (*p != sep) return;
            ++p;
        }
        while (isWhite(*p)) ++p;
        bool neg = false;
        if (*p == '-' || *p == '+') neg = (*p++ == '-');
        if (!isDigit(*p)) return;
        long long v = 0;
        while (isDigit(*p)) {
            // Once v exceeds INT_MAX + 1 it stops growing, so it cannot overflow, but the
            // remaining digits are still consumed.
            if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*p - '0');
            ++p;
        }
        if (neg) v = -v;
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        parts[i] = static_cast<int>(v);
    }
}

}  // namespace q5text
