/*
 * Holds the text of a keyword search, limits its length and starts its word walk afresh whenever a
 * text is set.
 */
#include "app/cxiokeyword.h"

#include "app/appcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ZStrKeywordSearch";

// Reporting places of this unit.
constexpr int kLineSetTooLong = 47;
constexpr int kLineSetRet = 52;

}  // namespace

ZStrKeywordSearch::ZStrKeywordSearch() { SetCharLimit(kChars); }

ZStrKeywordSearch::~ZStrKeywordSearch() = default;

int ZStrKeywordSearch::Set(const char* text) {
    int r = CXioLCString::Set(text);
    // Done before the result is looked at, so a refused text does not leave an old walk position
    // either.
    ResetWalk();
    if (r == q5code::kTooLong) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineSetTooLong, r);
        return appcode::kKeywordTooLong;
    }
    if (r < 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineSetRet, r);
        return r;
    }
    return 0;
}

bool ZStrKeywordSearch::IsEmpty() const { return HasNoWord(kSeparator); }
