/*
 * Maps menu colour words and codes onto each other through one table, which both the setter and
 * the long-name lookup search. Set turns a word into its code before storing, so the stored value
 * is a table code or empty. Comparison is case-sensitive.
 */
#include "app/cxiotype.h"

#include <cstring>

#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cxiotype";

// Reporting places of this unit.
constexpr int kLineMenuColorSet = 412;
constexpr int kLineMenuColorVal = 421;

const char kDefaultColor[] = "bl";

struct Color {
    const char* word;
    const char* code;
};
constexpr Color kColors[] = {{"blue", "bl"}, {"green", "gn"}, {"orange", "or"},
                             {"pink", "pk"}, {"red", "rd"},   {"black", "bk"}};

const Color* byCode(const char* code) {
    for (const Color& c : kColors)
        if (strcmp(code, c.code) == 0) return &c;
    return nullptr;
}

}  // namespace

CXioMenuColorFlg::CXioMenuColorFlg() { Clear(); }

CXioMenuColorFlg::~CXioMenuColorFlg() = default;

int CXioMenuColorFlg::Set(const char* text) {
    const char* code = text ? text : "";
    for (const Color& c : kColors) {
        if (strcmp(code, c.word) == 0) {
            code = c.code;
            break;
        }
    }
    // The text is stored first and checked afterwards: "red" becomes "rd" and passes, while "Red"
    // matches neither column, so the value falls back to "bl".
    int r = CQ5FlgStr::SetLen(code, static_cast<int>(strlen(code)));
    if (r < 0) {
        comErrLog("[%s][%d]ret[%d]val[%s]", kUnit, kLineMenuColorSet, r, code);
        return r;
    }
    if (IsEmpty() || byCode(Get())) return 0;
    Clear();
    comErrLog("[%s][%d]val[%s]", kUnit, kLineMenuColorVal, code);
    return q5code::kBadValue;
}

void CXioMenuColorFlg::Clear() {
    CQ5String::SetLen(kDefaultColor, static_cast<int>(strlen(kDefaultColor)));
}

const char* CXioMenuColorFlg::GetLongName() {
    // An empty value has no table entry either, so asking for its name changes the stored value to
    // "bl".
    if (const Color* c = byCode(Get())) return c->word;
    Set(kDefaultColor);
    return "blue";
}
