/*
 * Holds a zero-terminated text in one allocated buffer, in a mode chosen at construction. With
 * fixedSize_ above 0 the text has to fit that many bytes; otherwise the buffer grows as needed and
 * cap_ records its size. Set, SetFit and SetCut end in SetN, the latter two after building a
 * shortened text aside. A source may lie in the string's own buffer, so a buffer being replaced is
 * freed only after the new text is complete.
 */
#include "util/wqstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
int seqLength(unsigned char c) {
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms of ASCII, so they give 0, as do the continuation
    // bytes 80 to BF. Lengths 5 and 6 further down belong to the older, wider definition of UTF-8.
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xF8 && c <= 0xFB) return 5;
    if (c >= 0xFC && c <= 0xFD) return 6;
    return 0;
}

}  // namespace

size_t wqUtf8CutPosition(const char* text, long p) {
    size_t len = strlen(text);
    // A negative position, or one past the end, means the end of the text.
    if (p < 0 || static_cast<size_t>(p) > len) p = static_cast<long>(len);
    if (p == 0) return 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    if (t[p - 1] < 0x80) return static_cast<size_t>(p);
    long i = p - 1;
    while (i >= 0 && t[i] >= 0x80 && t[i] <= 0xBF) --i;
    if (i < 0) return 0;
    int n = seqLength(t[i]);
    // The sequence is kept only if it ends exactly at p. For "aé", the bytes 61 C3 A9, p = 2 falls
    // inside the é and gives 1, while p = 3 gives 3.
    if (n == 0 || i + n != p) return static_cast<size_t>(i);
    return static_cast<size_t>(p);
}

WQString::WQString() = default;

WQString::WQString(int fixedSize) : fixedSize_(fixedSize > 0 ? fixedSize : 0) {
    if (fixedSize_ > 0) {
        buf_ = static_cast<char*>(calloc(static_cast<size_t>(fixedSize_), 1));
        // If the allocation fails, fixedSize_ stays set with a null buffer. SetN and Append then
        // report kNoMemory and do not switch to a growing buffer.
        cap_ = buf_ ? static_cast<size_t>(fixedSize_) : 0;
    }
}

WQString::~WQString() { free(buf_); }

const char* WQString::Get() const { return buf_ ? buf_ : empty_; }

size_t WQString::Length() const { return strlen(Get()); }

bool WQString::IsEmpty() const { return buf_ == nullptr || buf_[0] == 0; }

void WQString::Clear() {
    // A fixed buffer is zeroed but kept, since it is allocated only once up front; a growing one
    // is given back.
    if (fixedSize_ > 0) {
        if (buf_) memset(buf_, 0, static_cast<size_t>(fixedSize_));
        return;
    }
    free(buf_);
    buf_ = nullptr;
    cap_ = 0;
}

bool WQString::Reserve(size_t need, bool keep) {
    // A large enough buffer is left as it is, text included, so keep matters only when a new one
    // is made.
    if (buf_ && cap_ >= need) return true;
    char* nb = static_cast<char*>(malloc(need));
    if (!nb) return false;
    if (keep && buf_) memcpy(nb, buf_, strlen(buf_) + 1);
    else nb[0] = 0;
    free(buf_);
    buf_ = nb;
    cap_ = need;
    return true;
}

int WQString::Set(const char* text) {
    text = orEmpty(text);
    return SetN(text, static_cast<int>(strlen(text)));
}

int WQString::SetN(const char* src, int len) {
    src = orEmpty(src);
    if (len < 0) len = 0;
    size_t srcLen = strlen(src);
    if (fixedSize_ > 0) {
        if (!buf_) return kNoMemory;
        size_t fs = static_cast<size_t>(fixedSize_);
        // Text is refused only when both its real length and len reach the size. With size 4, five
        // bytes and len 3 pass, and the copy below stops at 3 bytes to leave room for the zero
        // byte.
        if (srcLen >= fs && static_cast<size_t>(len) >= fs) return kTooLong;
        // Built aside first: src may be this string's own text.
        char* nb = static_cast<char*>(calloc(fs, 1));
        if (!nb) return kNoMemory;
        memcpy(nb, src, srcLen < fs - 1 ? srcLen : fs - 1);
        free(buf_);
        buf_ = nb;
        return 0;
    }
    size_t n = static_cast<size_t>(len);
    size_t copy = srcLen < n ? srcLen : n;
    if (buf_ && cap_ >= n + 1 && src != buf_) {
        memmove(buf_, src, copy);
        // Bytes up to and including n are zeroed, so a len beyond the source pads the text: "ab"
        // with len 5 is followed by 4 zero bytes.
        memset(buf_ + copy, 0, n + 1 - copy);
        return 0;
    }
    char* nb = static_cast<char*>(malloc(n + 1));
    if (!nb) return kNoMemory;
    memcpy(nb, src, copy);
    memset(nb + copy, 0, n + 1 - copy);
    free(buf_);
    buf_ = nb;
    cap_ = n + 1;
    return 0;
}

int WQString::SetFit(const char* src, int maxBytes, const char* suffix) {
    src = orEmpty(src);
    suffix = orEmpty(suffix);
    size_t L = strlen(src);
    if (maxBytes < 0 || L <= static_cast<size_t>(maxBytes)) return SetN(src, static_cast<int>(L));
    // The cut text is built aside: src may be this string's own buffer.
    char* tmp = static_cast<char*>(malloc(L + 1));
    if (!tmp) return kNoMemory;
    memcpy(tmp, src, static_cast<size_t>(maxBytes));
    tmp[maxBytes] = 0;
    size_t sl = strlen(suffix);
    // The suffix counts towards maxBytes. "aéllo" has 6 bytes; with maxBytes 5 and "..." the cut
    // falls at 2, inside the é, and moves back to 1, giving "a...".
    long cutAt = static_cast<long>(maxBytes) - static_cast<long>(sl);
    size_t pos;
    if (cutAt < 0) {
        // The suffix alone does not fit: keep as much of it as fits.
        pos = 0;
        sl = static_cast<size_t>(maxBytes);
    } else {
        pos = wqUtf8CutPosition(tmp, cutAt);
    }
    memcpy(tmp + pos, suffix, sl);
    tmp[pos + sl] = 0;
    int r = Set(tmp);
    free(tmp);
    return r;
}

int WQString::SetCut(const char* src, int maxChars, const char* suffix, bool wideAsOne) {
    src = orEmpty(src);
    suffix = orEmpty(suffix);
    size_t L = strlen(src);
    // The suffix is charged by its bytes. "abcdefgh" with maxChars 6 and "..." leaves a limit of 3
    // and gives "abc...".
    long limit = static_cast<long>(maxChars) - static_cast<long>(strlen(suffix));
    if (limit == 0) return Set("");
    if (limit < 0) return L == 0 ? Set("") : Set(suffix);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(src);
    size_t i = 0;
    long taken = 0;
    while (taken < limit && i < L) {
        int n = seqLength(t[i]);
        if (n <= 1) {  // ASCII, or a byte that cannot start a sequence
            ++i;
            ++taken;
            continue;
        }
        // A sequence that runs past the end of the text is dropped, and because i stays below L
        // the suffix is still added.
        if (i + static_cast<size_t>(n) > L) break;
        // Unless wideAsOne is set, a sequence of 4 or more bytes counts as two. With only one
        // place left it is not taken at all, as it cannot be split.
        int w = (!wideAsOne && n >= 4) ? 2 : 1;
        if (w == 2 && limit - taken == 1) break;
        i += static_cast<size_t>(n);
        taken += w;
    }
    if (i >= L) return SetN(src, static_cast<int>(L));
    size_t sl = strlen(suffix);
    char* tmp = static_cast<char*>(malloc(i + sl + 1));
    if (!tmp) return kNoMemory;
    memcpy(tmp, src, i);
    memcpy(tmp + i, suffix, sl + 1);
    int r = Set(tmp);
    free(tmp);
    return r;
}

int WQString::Append(const char* text) {
    if (!text || !*text) return 0;
    size_t old = Length();
    size_t add = strlen(text);
    if (fixedSize_ > 0) {
        if (!buf_) return kNoMemory;  // the fixed buffer could not be had at construction
        if (old + add + 1 > static_cast<size_t>(fixedSize_)) return kTooLong;
        memmove(buf_ + old, text, add + 1);
        return 0;
    }
    // A new buffer is filled before the old one goes: text may point into it.
    size_t need = old + add + 1;
    if (buf_ && cap_ >= need) {
        memmove(buf_ + old, text, add);
        // The zero byte is written separately because text may be this very buffer, whose own zero
        // byte the move has just overwritten.
        buf_[old + add] = 0;
        return 0;
    }
    // Doubling keeps repeated appends from allocating each time: with cap_ 10, a need of 12 gives
    // 20, but a need of 30 gives 30.
    size_t ncap = need < 2 * cap_ ? 2 * cap_ : need;
    char* nb = static_cast<char*>(malloc(ncap));
    if (!nb) return kNoMemory;
    memcpy(nb, Get(), old);
    memcpy(nb + old, text, add);
    nb[old + add] = 0;
    free(buf_);
    buf_ = nb;
    cap_ = ncap;
    return 0;
}

int WQString::Format(const char* format, ...) {
    format = orEmpty(format);
    // The output has room for the format's length plus 8192 bytes, and vsnprintf cuts off what
    // goes beyond.
    size_t size = strlen(format) + 8192;
    char* nb = static_cast<char*>(malloc(size));
    if (!nb) {
        Clear();
        return kNoMemory;
    }
    va_list ap;
    va_start(ap, format);
    vsnprintf(nb, size, format, ap);  // arguments may point at our own text
    va_end(ap);
    if (fixedSize_ > 0) {
        int r = SetN(nb, static_cast<int>(strlen(nb)));
        // Here a text too long for a fixed buffer is cut, not refused: with size 8, "abcdefghij"
        // is stored as "abcdefg".
        if (r == kTooLong) {
            Clear();
            nb[fixedSize_ - 1] = 0;
            r = SetN(nb, fixedSize_ - 1);
        }
        free(nb);
        return r;
    }
    // The old buffer is freed only now because the arguments may have pointed into it while
    // formatting.
    free(buf_);
    buf_ = nb;
    cap_ = size;
    return 0;
}
