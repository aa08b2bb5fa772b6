/*
 * Formats printf-style text and sends it to one of three outputs, tested in this order: the
 * replacement stream, the Shift_JIS path, plain standard output. The Shift_JIS path formats into
 * memory first, because the conversion works on whole strings, and reaches Shift_JIS by way of
 * JIS.
 */
#include "util/comconsole.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/comcharset.h"
#include "util/comcodes.h"

namespace {

const size_t kShiftJisFormatBuffer = 102400;

FILE* g_stream = nullptr;
bool g_shiftJis = false;

struct FreeDeleter {
    void operator()(char* p) const { free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

int printShiftJis(const char* format, va_list ap) {
    Buffer text(static_cast<char*>(malloc(kShiftJisFormatBuffer)));
    if (!text) return comcode::kFailed;
    // At most 102399 bytes and the terminating zero are kept; longer text is cut and the call
    // still returns 0.
    vsnprintf(text.get(), kShiftJisFormatBuffer, format, ap);
    size_t len = strlen(text.get());
    Buffer jis(static_cast<char*>(malloc(comUtf8ToJisSize(len))));
    if (!jis) return comcode::kFailed;
    comUtf8ToJis(text.get(), jis.get());
    size_t jisLen = strlen(jis.get());
    Buffer sjis(static_cast<char*>(malloc(comJisToSjisSize(jisLen))));
    if (!sjis) return comcode::kFailed;
    comJisToSjis(jis.get(), sjis.get());
    // Printed through "%s" because the converted text may hold percent signs.
    printf("%s", sjis.get());
    return 0;
}

}  // namespace

int comConsolePrintf(const char* format, ...) {
    if (!format) return 0;
    va_list ap;
    va_start(ap, format);
    int r = 0;
    if (g_stream) {
        vfprintf(g_stream, format, ap);
    } else if (g_shiftJis) {
        r = printShiftJis(format, ap);
    } else {
        vprintf(format, ap);
    }
    va_end(ap);
    return r;
}

void comConsoleSetStream(FILE* stream) { g_stream = stream; }

void comConsoleSetShiftJis(bool on) { g_shiftJis = on; }
