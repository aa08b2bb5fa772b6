#include "data/q5valuetext.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace q5text {

namespace {
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLeap(int y) { return (y % 400 == 0) || (y % 4 == 0 && y % 100 != 0); }
}  // namespace

bool IsInteger(const char* text) {
    if (!text || !*text) return false;
    const char* p = text;
    if (*p == '-') ++p;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
    while (isWhite(*p)) ++p;
    return *p == 0;
}

bool IsNumber(const char* text) {
    if (!text || !*text) return false;
    const char* dot = strrchr(text, '.');
    if (!dot) return IsInteger(text);
    std::string before(text, static_cast<size_t>(dot - text));
    const char* after = dot + 1;
    if (*after == '-' || !IsInteger(after)) return false;
    return before.empty() || IsInteger(before.c_str());
}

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
    std::string part(text + from, len - from < count ? len - from : count);
    return ToInt(part.c_str());
}

int CheckDate(const char* text) {
    if (!text || strlen(text) < 8) return -1;
    int y = IntAt(text, 0, 4), m = IntAt(text, 4, 2), d = IntAt(text, 6, 2);
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 0 || m < 1 || m > 12 || d < 1) return -1;
    int maxDay = kDays[m - 1] + ((m == 2 && isLeap(y)) ? 1 : 0);
    return d <= maxDay ? 0 : -1;
}

int CheckTime(const char* text) {
    if (!IsInteger(text)) return -1;
    int h = IntAt(text, 0, 2), mi = IntAt(text, 2, 2);
    return (h >= 0 && h <= 24 && mi >= 0 && mi <= 59) ? 0 : -1;
}

void ReadParts(const char* text, char sep, int* parts, int count) {
    for (int i = 0; i < count; ++i) parts[i] = 0;
    const char* p = text ? text : "";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (*p != sep) return;
            ++p;
        }
        while (isWhite(*p)) ++p;
        bool neg = false;
        if (*p == '-' || *p == '+') neg = (*p++ == '-');
        if (!isDigit(*p)) return;
        long long v = 0;
        while (isDigit(*p)) {
            if (v < static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*p - '0');
            ++p;
        }
        if (neg) v = -v;
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        parts[i] = static_cast<int>(v);
    }
}

void ExpandPlaceholder(const char* tmpl, const char* name, const char* value,
                       char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    out[0] = 0;
    if (!tmpl) return;
    static const char kOpen[] = "{{";
    static const char kClose[] = "}}";
    static const size_t kMarker = 2;
    static const size_t kMaxName = 1023;
    std::string res;
    const char* p = tmpl;
    while (*p) {
        const char* open = strstr(p, kOpen);
        if (!open) {
            res.append(p);
            break;
        }
        res.append(p, static_cast<size_t>(open - p));
        const char* nameStart = open + kMarker;
        const char* eol = strchr(nameStart, '\n');
        const char* close = strstr(nameStart, kClose);
        if (!close || (eol && close > eol)) {
            // No closing marker on this line: the line is copied as it is.
            const char* next = eol ? eol + 1 : open + strlen(open);
            res.append(open, static_cast<size_t>(next - open));
            p = next;
            continue;
        }
        std::string found(nameStart, static_cast<size_t>(close - nameStart));
        if (found.size() > kMaxName) {
            res.append(open, static_cast<size_t>(close + kMarker - open));
        } else if (found.compare(0, 2, "LL") == 0) {
            res.append(found, 2, std::string::npos);
        } else if (name && found == name) {
            res.append(value ? value : "");
        } else {
            res.append(open, static_cast<size_t>(close + kMarker - open));
        }
        p = close + kMarker;
    }
    size_t n = res.size() < outSize - 1 ? res.size() : outSize - 1;
    memcpy(out, res.data(), n);
    out[n] = 0;
}

}  // namespace q5text
