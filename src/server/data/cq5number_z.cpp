/*
 * Applies the rules for ids, with the width choosing between them: 0 hands the text to the number
 * checks of CQ5Int, anything else makes it a text id. Length and quotes are tested before Store,
 * so those refusals keep the previous id. CQ5IdH refuses an empty text and leaves the rest to
 * CQ5Id.
 */
#include "data/cq5number.h"

#include <cerrno>
#include <cstring>

#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5number_z";

// Reporting places of this unit.
constexpr int kLineIdLength = 58;
constexpr int kLineIdStore = 71;
constexpr int kLineIdQuote = 78;
constexpr int kLineIdHEmpty = 112;
constexpr int kLineIdHSet = 118;

}  // namespace

CQ5Id::~CQ5Id() = default;

void CQ5Id::SetWidth(int width) {
    // A negative width counts as 0, which means numeric.
    width_ = width > 0 ? width : 0;
    SetByteLimit(width_ > 0 ? width_ + 1 : CQ5Int::kByteLimit);
}

int CQ5Id::Set(const char* text) {
    if (width_ == 0) return CQ5Int::Set(text);
    if (!text) return CQ5String::SetLen("", 0);
    int len = static_cast<int>(strlen(text));
    // Trailing blanks still count here: at width 12, twelve letters and a blank make 13 bytes and
    // are refused.
    if (byteLimit_ > 0 && len >= byteLimit_) {
        comErrLog("[%s:%d]len[%d]id[%s]", kUnit, kLineIdLength, len, text);
        return q5code::kTooLong;
    }
    // A quote is refused before anything is stored: the value keeps its
    // previous id rather than a text that could reach SQL unescaped.
    if (strchr(text, '\'')) {
        comErrLog("[%s:%d]val[%s]", kUnit, kLineIdQuote, text);
        return q5code::kBadValue;
    }
    int trimmed = len;
    while (trimmed > 0 && text[trimmed - 1] == ' ') --trimmed;
    int r = Store(text, trimmed);
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]", kUnit, kLineIdStore, r, errno);
        return r;
    }
    return 0;
}

int CQ5IdH::Set(const char* text) {
    if (!text || !*text) {
        comErrLog("[%s:%d]", kUnit, kLineIdHEmpty);
        return q5code::kRequired;
    }
    int r = CQ5Id::Set(text);
    if (r < 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineIdHSet, r);
    return r;
}
