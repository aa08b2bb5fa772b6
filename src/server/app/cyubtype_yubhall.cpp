/*
 * Implements a switch that holds a current value and a separate saved default. Construction sets
 * both to "1"; later changes to the value leave the default alone until SaveDefault copies it
 * across.
 */
#include "app/cyubtype.h"

#include <cstring>

#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cyubtype_yubhall";

// Reporting places of this unit.
constexpr int kLineSetOffSet = 1184;
constexpr int kLineSetOffSave = 1190;

const char kOn[] = "1";
const char kOff[] = "0";

bool is(const char* text, const char* word) { return strcmp(text, word) == 0; }

}  // namespace

CyubUseFlg::CyubUseFlg() {
    CQ5String::SetLen(kOn, 1);
    SaveDefault();
}

CyubUseFlg::~CyubUseFlg() = default;

const char* CyubUseFlg::Get() const {
    return IsEmpty() ? savedDefault_.Get() : CQ5String::Get();
}

int CyubUseFlg::Set(const char* text) {
    if (!text) return CQ5String::SetLen("", 0);
    if (is(text, "on")) text = kOn;
    else if (is(text, "off")) text = kOff;
    int r = CQ5FlgStr::SetLen(text, static_cast<int>(strlen(text)));
    if (r < 0) return r;
    const char* v = CQ5String::Get();
    if (!*v || is(v, kOn) || is(v, kOff)) return 0;
    // The refused text is already stored here, so it must be replaced: Set("2") leaves "1", even
    // when the saved default is "0".
    Clear();
    return q5code::kBadValue;
}

void CyubUseFlg::Clear() { CQ5String::SetLen(kOn, 1); }

// Reads the value itself, not the default: after Set("") on a new switch, Get gives "1" but the
// name is "off".
const char* CyubUseFlg::GetName() const { return is(CQ5String::Get(), kOn) ? "on" : "off"; }

int CyubUseFlg::SaveDefault() {
    const char* v = CQ5String::Get();
    return savedDefault_.CQ5String::SetLen(v, static_cast<int>(strlen(v)));
}

int cyubtypeSetOff(CyubUseFlg* flag) {
    if (!flag) return objcode::kMissing;
    int r = flag->Set(kOff);
    if (r < 0) {
        comErrLog("[%s:%d] ret=[%d]val[%s]", kUnit, kLineSetOffSet, r, kOff);
        return r;
    }
    // Must follow the Set, because SaveDefault copies the current value; a later Set("") then
    // makes Get report "0".
    r = flag->SaveDefault();
    if (r < 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineSetOffSave, r);
        return r;
    }
    return 0;
}
