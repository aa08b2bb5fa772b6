#include "data/cq5flag.h"

#include <cstring>

#include "util/comtext.h"

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }
bool is(const char* text, const char* word) { return strcmp(text, word) == 0; }

}  // namespace

int CQ5FlgStr::SetLen(const char* text, int length) {
    int r = CQ5String::SetLen(text, length);
    if (r < 0) return r;
    if (text_) comTrimRight(text_);
    return 0;
}

const char* CQ5FlgStr::GetName() const { return ""; }

int CQ5LevelFlg::Set(const char* text) {
    text = orEmpty(text);
    const char* code = (is(text, "admin") || is(text, "1")) ? "1" : "0";
    return CQ5String::SetLen(code, 1);
}

void CQ5LevelFlg::Clear() { Set("0"); }

int CQ5LoginFlg::Set(const char* text) {
    text = orEmpty(text);
    const char* code = text;
    if (is(text, "group")) code = "g";
    else if (is(text, "id")) code = "i";
    else if (is(text, "name")) code = "n";
    else if (is(text, "windows")) code = "w";
    int len = static_cast<int>(strlen(code));
    if (!(is(code, "g") || is(code, "i") || is(code, "n") || is(code, "w"))) {
        // A text too long for the value is refused as such, by the store
        // itself (-62, its message and its lines); it stores nothing.
        if (len >= byteLimit_) return CQ5String::SetLen(code, len);
        // Anything else but a login kind is refused before it is stored: the
        // value keeps the kind it had.
        return q5code::kBadValue;
    }
    return CQ5String::SetLen(code, len);
}

void CQ5LoginFlg::Clear() { CQ5String::SetLen("n", 1); }

int ZGenderFlg::Set(const char* text) {
    text = orEmpty(text);
    const char* code = "o";
    if (is(text, "male") || is(text, "m")) code = "m";
    else if (is(text, "female") || is(text, "f")) code = "f";
    return CQ5String::SetLen(code, 1);
}
