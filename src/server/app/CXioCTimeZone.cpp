/*
 * Loads one time zone and composes its display name from the UTC offset and a name found in a
 * CXioCObjTmzList. LoadById reads the record, then the list, then calls MakeTmzName, which stores
 * the text that GetDisplayName returns. CXioCIndexTimeZone::Load calls MakeTmzName itself, with
 * one list shared by its zones.
 */
#include "app/cxioctimezone.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "app/cxiocobjtmzlist.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/comtext.h"
#include "util/wqfileio.h"

namespace {
const char kUnit[] = "cxioctimezone";
constexpr int kLineLoadNames = 191;
constexpr int kLineLoadName = 198;
constexpr int kLineNoName = 231;
constexpr int kLineSetName = 245;
}  // namespace

CXioCTimeZone::CXioCTimeZone() { ClearFields(); }

CXioCTimeZone::~CXioCTimeZone() = default;

void CXioCTimeZone::ClearFields() {
    CXioLCTimeZone::ClearFields();
    tmzname_.Clear();
}

int CXioCTimeZone::SetField(const char* name, const char* value) {
    if (!name) return objcode::kMissing;
    if (strcasecmp(name, "TIME_OFFSET") == 0) return TIME_OFFSET_.Set(value);
    if (strcasecmp(name, "tmzname") == 0) return tmzname_.Set(value);
    return objcode::kUnknownField;
}

const char* CXioCTimeZone::GetDisplayName() const { return tmzname_.Get(); }

int CXioCTimeZone::LoadById(const char* idText) {
    int r = CQ5Object::LoadById(idText);
    // A record that is not full returns here, without a composed name.
    if (r != 0 || !IsFullRecord()) return r;
    CXioCObjTmzList names;
    r = names.Read();
    if (r != 0 && r != WQFileIO::kNotFound) {
        comErrLog("[%s][%d]ret=[%d]errno=[%d]", kUnit, kLineLoadNames, r, errno);
        return appcode::kTimeZoneNamesUnreadable;
    }
    // A zone without a name line is still a zone.
    r = MakeTmzName(&names);
    if (r != 0) comErrLog("[%s][%d]ret=[%d]", kUnit, kLineLoadName, r);
    return 0;
}

int CXioCTimeZone::MakeTmzName(CXioCObjTmzList* names) {
    const char* name = names ? names->FindName(GetId()) : nullptr;
    if (!name) {
        comErrLog("[%s][%d]ret=[%d]key[%s]", kUnit, kLineNoName, WQioObjList::kNoSuchItem, GetId());
        return appcode::kNoTimeZoneName;
    }
    // A copy, so that the trimming can work in place; at most kOffsetBytes bytes are taken.
    std::string offset(GetOffset(), 0, kOffsetBytes);
    comTrimRight(offset.data());
    // comTrimRight works on the characters only, so the string's own size has to be brought down
    // to the new terminator.
    offset.resize(strlen(offset.c_str()));
    // With the hours "+09" and the minutes "00" the text starts with "(UTC+09:00) "; an offset
    // that ends with the hours leaves nothing after the colon.
    std::string text = "(UTC" + offset.substr(0, kHoursChars) + ":" +
                       (offset.size() > kHoursChars ? offset.substr(kHoursChars, kMinutesChars) : "") + ") " +
                       name;
    int r = SetField("tmzname", text.c_str());
    if (r != 0) comErrLog("[%s][%d]ret=[%d]", kUnit, kLineSetName, r);
    return r;
}
