// The UTF-8 helpers: cuts by bytes and by characters (also of a string's own
// text and into a fixed-size string), the character count, the
// character-limited text values, and the conversion to ISO-2022-JP and on to
// Shift_JIS into buffers of exactly the size the converters ask for.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "data/cq5string.h"
#include "util/comcharset.h"
#include "util/wqstring.h"

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF):
// only there must the cut and the count agree.
bool isValidUtf8(const std::string& text) {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*t) {
        int n = *t < 0x80 ? 0 : (*t >= 0xC2 && *t <= 0xDF) ? 1 : (*t >= 0xE0 && *t <= 0xEF) ? 2
                : (*t >= 0xF0 && *t <= 0xF4) ? 3 : -1;
        if (n < 0) return false;
        unsigned c = n == 0 ? *t : (*t & (0x3F >> n));
        for (int k = 1; k <= n; ++k) {
            if ((t[k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (t[k] & 0x3F);
        }
        if ((n == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        t += n + 1;
    }
    return true;
}

void cuts(const std::string& text, const std::string& suffix, int limit, bool wideAsOne) {
    WQString s;
    s.SetFit(text.c_str(), limit, suffix.c_str());
    if (limit >= 0 && s.Length() > static_cast<size_t>(limit)) std::abort();
    s.SetCut(text.c_str(), limit, suffix.c_str(), wideAsOne);
    // The string's own text as the source.
    s.Set(text.c_str());
    s.SetFit(s.Get(), limit, suffix.c_str());
    s.Set(text.c_str());
    s.SetCut(s.Get(), limit, suffix.c_str(), wideAsOne);
    s.Append(s.Get());

    WQString fixed(limit > 0 && limit < 4096 ? limit : 16);
    fixed.SetFit(text.c_str(), limit, suffix.c_str());
    fixed.SetCut(text.c_str(), limit, suffix.c_str(), wideAsOne);
    fixed.Append(suffix.c_str());
    fixed.SetN(text.c_str(), limit);
    wqUtf8CutPosition(text.c_str(), limit);
}

void values(const std::string& text, const std::string& more, int chars) {
    comUtf8CountChars(text.c_str(), chars);
    CXioLCString v;
    v.SetCharLimit(chars);
    v.Set(text.c_str());
    v.Append(more.c_str());
    CXioLCString t;
    t.SetTruncated(text.c_str(), chars);
    if (isValidUtf8(text) && t.GetCharLimit() > 0 && comUtf8CountChars(t.Get(), 1 << 30) > t.GetCharLimit()) std::abort();
    CQ5ShortStr shortStr;
    shortStr.SetTruncated(text.c_str(), CQ5ShortStr::kChars);
    shortStr.Append(more.c_str());
    ZStringMemo memo;
    memo.Set(text.c_str());
    // The checked texts that take outside input as it comes.
    CQ5UidStrDB uid;
    uid.Set(text.c_str());
    CQ5ConstIDStr org;
    if (org.Set(text.c_str()) == 0) {
        for (int i = 0; i < 30 && org.Get()[0]; ++i) org.ToParent();
    }
    CQ5OrgConstIDStr orgText;
    orgText.Set(text.c_str());
}

void charsets(const std::string& text) {
    const size_t len = strlen(text.c_str());
    std::unique_ptr<char[]> jis(new char[comUtf8ToJisSize(len)]);
    comUtf8ToJis(text.c_str(), jis.get());
    const size_t jisLen = strlen(jis.get());
    std::unique_ptr<char[]> sjis(new char[comJisToSjisSize(jisLen)]);
    comJisToSjis(jis.get(), sjis.get());
    // The input itself as ISO-2022-JP.
    std::unique_ptr<char[]> raw(new char[comJisToSjisSize(len)]);
    comJisToSjis(text.c_str(), raw.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int limit = in.ConsumeIntegralInRange<int>(-2, 80);
    const bool wideAsOne = in.ConsumeBool();
    const std::string suffix = in.ConsumeRandomLengthString(8);
    const std::string more = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRemainingBytesAsString();
    cuts(text, suffix, limit, wideAsOne);
    values(text, more, limit);
    charsets(text);
    return 0;
}
