// Fixed names, the holiday cache and the mobile agents of the application
// object, and the template expansion of its texts.
//
// Reports under the units "CMSioObjApp_Uset" (user checks),
// "CMSioObjApp_Holiday", "CMSioObjApp_Mobile" and "CMSioObjApp_Local"
// (comExpandTemplate).
#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "app/appioholidayindex.h"
#include "app/appiosetting.h"
#include "batch/appcomexec.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/chatioobjapp.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"
#include "util/wqtemplatetooutput.h"

namespace {

using batchunit::kCMSioObjAppHoliday;
using batchunit::kCMSioObjAppLocal;
using batchunit::kCMSioObjAppMobile;
using batchunit::kCMSioObjAppUset;

// The line constants are only printed in log entries and steer nothing.
const int kLineUserNoSettings = 145;
const int kLineHolidayAdd = 198;
const int kLineHolidayNoDate = 133;
const int kLineAgentFile = 161;
const int kLineAgentRead = 169;
const int kLineExpandNoTemplate = 1534;
const int kLineExpandNoOut = 1538;
const int kLineExpandNoSize = 1542;
const int kLineExpandRun = 1564;

const int kHolidayNameSize = 64;
// A holiday's name starts with its first day, "yyyymmdd".
const size_t kDateLength = 8;
const int kMobilePathSize = 1024;
const char kVersion[] = "V6.0 R1.0";

// Points file at "base/spagent": a base "/" or "" still names the root's
// file. 0, -11 when the path does not fit, or the path's code.
int pointAtAgentFile(WQioObjList* file, const char* base) {
    // The result of snprintf leaves out the final zero byte, so the longest path that fits has
    // 1023 characters; one of 1024 is refused rather than opened under a shortened name.
    char path[kMobilePathSize];
    int n = snprintf(path, sizeof path, "%s/%s", base ? base : "", "spagent");
    if (n < 0 || n >= kMobilePathSize) return batchcode::kTooLong;
    return file->SetPath(path, "");
}

}  // namespace

// A buffer too small for the whole text gets a shortened, still terminated one, and the result is
// 0 all the same: with size 5 the caller receives "V6.0".
int ChatIoObjApp::GetVersion(char* out, int size) {
    if (!out || size <= 0) return batchcode::kMissing;
    snprintf(out, static_cast<size_t>(size), "%s", kVersion);
    return 0;
}

const char* CMSioObjApp::GetNoticeFormat() { return "Copyright (C) %s Quorvane. All rights reserved."; }
const char* CMSioObjApp::GetNoticeYear() { return "2024"; }

void CMSioObjApp::ReportNoSettingsForUserCheck() { comErrLog("[%s][%d]", kCMSioObjAppUset, kLineUserNoSettings); }

// Without a settings record the answer is no even when flag is true, because the record is asked
// for first. With one, flag alone is enough for a yes.
bool CMSioObjApp::UserAllowed(const char* item, bool flag) {
    AppIoSetting* settings = GetSettings();
    if (!settings) {
        ReportNoSettingsForUserCheck();
        return false;
    }
    return settings->IsItemShown(item) || flag;
}

CMSioObjApp::HolidayList::~HolidayList() {
    // The base destructor would free the lists as plain bytes.
    DeleteAllItems();
}

// The list holds values as untyped pointers. The cast back is right only because AddHoliday, which
// inserts here, takes nothing but AppIoHolidayIndex records.
void CMSioObjApp::HolidayList::FreeValue(void* value) { delete static_cast<AppIoHolidayIndex*>(value); }

// One record may stand under several names, and it must be deleted once. With entries A and B on
// the same record, freeing A only clears A's pointer; freeing B later finds no other holder and
// lets the base free the value.
void CMSioObjApp::HolidayList::FreeItem(Item* item) {
    // While another entry still names the list, this entry lets go of it.
    for (int i = 0; item && item->value && i < Count(); ++i) {
        const Item* other = ItemAt(i);
        if (other && other != item && other->value == item->value) {
            item->value = nullptr;
            break;
        }
    }
    WQNVList::FreeItem(item);
}

// The name is both dates run together, and GetHoliday takes it apart again: "20240101" and
// "20240103" give "2024010120240103". The start must therefore be exactly eight digits. On a
// result other than 0 the caller still has to free the record.
int CMSioObjApp::AddHoliday(AppIoHolidayIndex* record, const char* start, const char* end) {
    char name[kHolidayNameSize];
    snprintf(name, sizeof name, "%s%s", start ? start : "", end ? end : "");
    // The list takes the record; a record it refuses stays the caller's.
    int r = holidays_.InsertAt(name, record, static_cast<int>(sizeof(AppIoHolidayIndex)), holidays_.Count(), true);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kCMSioObjAppHoliday, kLineHolidayAdd, r);
    return r;
}

// Returns the first entry in list order whose period covers the one asked for, or null. The record
// still belongs to the list, so the caller must not delete it, and ClearHolidays may end its life.
AppIoHolidayIndex* CMSioObjApp::GetHoliday(const char* date, const char* end) {
    if (!date || !end) {
        comErrLog("[%s:%d]", kCMSioObjAppHoliday, kLineHolidayNoDate);
        return nullptr;
    }
    for (int i = 0; i < holidays_.Count(); ++i) {
        const char* name = holidays_.NameAt(i);
        if (!name || strlen(name) < kDateLength) return nullptr;
        // Dates written as yyyymmdd sort as text in calendar order, so string comparison is
        // enough. For "2024010120240103", the date "20240102" with end "20240103" matches, as the
        // start is not later and the stored end not earlier; end "20240104" does not.
        if (strncmp(name, date, kDateLength) <= 0 && strcmp(name + kDateLength, end) >= 0) {
            void* record = nullptr;
            holidays_.GetValue(i, &record);
            return static_cast<AppIoHolidayIndex*>(record);
        }
    }
    return nullptr;
}

AppIoHolidayIndex* CMSioObjApp::NewHolidayIndex() { return new (std::nothrow) AppIoHolidayIndex(); }

void CMSioObjApp::ClearHolidays() { holidays_.DeleteNamed(nullptr); }

// The file is read once. After a success further calls return 0 at once, even for another dir,
// until FreeMobileAgents is called. A null or empty dir means the home directory.
int CMSioObjApp::LoadMobileAgents(const char* dir) {
    if (mobileAgentFile_) return 0;
    const char* base = (dir && *dir) ? dir : GetHomeDirText();
    std::unique_ptr<WQioObjList> file(new (std::nothrow) WQioObjList());
    int r = file ? pointAtAgentFile(file.get(), base) : batchcode::kNoMemory;
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kCMSioObjAppMobile, kLineAgentFile, r);
        return r;
    }
    WQFileIO reader;
    reader.noLock = 1;
    r = reader.Read(file.get());
    // A file that is not there counts as one without agents. It is kept like a read one, so the
    // next call does not look for it again.
    if (r != 0 && r != WQFileIO::kNotFound) {
        char filePath[kMobilePathSize] = "";
        file->GetPath(filePath, sizeof filePath);
        comErrLog("[%s][%d]ret[%d] path[%s]", kCMSioObjAppMobile, kLineAgentRead, r, filePath);
        return r;
    }
    // The member is set only after the read went well, so a failed call leaves nothing behind and
    // can be repeated. The vector below stores the pointers GetItem hands out, not copies of the
    // text, which is why the file object is kept beside it.
    mobileAgentFile_ = std::move(file);
    const char *name, *value, *section;
    for (int i = 0; mobileAgentFile_->GetItem(i, &name, &value, &section) == 0; ++i)
        if (name && strcmp(name, "agent") == 0) mobileAgents_.push_back(value ? value : "");
    return 0;
}

void CMSioObjApp::FreeMobileAgents() {
    // The pointers go before the file object they were taken from.
    mobileAgents_.clear();
    mobileAgentFile_.reset();
}

// An index outside the list gives null, so a caller can count up from 0 until null comes back.
const char* CMSioObjApp::MobileAgent(int i) const {
    if (i < 0 || i >= static_cast<int>(mobileAgents_.size())) return nullptr;
    return mobileAgents_[static_cast<size_t>(i)];
}

bool comReturnFalse() { return false; }

bool comReturnTrue() { return true; }

// The names array ends with a null pointer, and values, when given, must have an entry for each
// name before it. A null value is replaced by empty text, and an empty name is skipped together
// with its value.
int comExpandTemplate(const char* tmpl, const char* const* names, const char* const* values, char* out,
                      int size) {
    if (!tmpl) {
        comErrLog("[%s][%d]", kCMSioObjAppLocal, kLineExpandNoTemplate);
        return batchcode::kMissing;
    }
    if (!out) {
        comErrLog("[%s][%d]", kCMSioObjAppLocal, kLineExpandNoOut);
        return batchcode::kMissing;
    }
    if (size <= 0) {
        comErrLog("[%s][%d]", kCMSioObjAppLocal, kLineExpandNoSize);
        return batchcode::kMissing;
    }
    // From here on a failure leaves the caller an empty string instead of old buffer content.
    out[0] = 0;
    WQTemplateToOutput engine;
    int r = engine.SetMarkers("{{", "}}");
    if (r == 0) r = engine.Init(0);
    if (r == 0) r = engine.SetTemplateText(tmpl, true);
    for (int i = 0; r == 0 && names && names[i]; ++i)
        if (*names[i]) r = engine.AddValue(names[i], (values && values[i]) ? values[i] : "", 0);
    if (r == 0) r = engine.Run();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]errno[%d]", kCMSioObjAppLocal, kLineExpandRun, r, errno);
        // The caller gets this one code for any engine failure; the engine's own code is only in
        // the log.
        return batchcode::kNoMemory;
    }
    std::string result = engine.Result();
    // A result that is too long is cut without an error: 10 bytes into a buffer of size 8 leave 7
    // bytes and the final zero.
    size_t n = result.size() < static_cast<size_t>(size) - 1 ? result.size() : static_cast<size_t>(size) - 1;
    memcpy(out, result.data(), n);
    out[n] = 0;
    return 0;
}

// The plain application object has no scheduler, so callers must expect null; ChatIoObjApp returns
// a real one.
AppComExec* CMSioObjApp::NewScheduler() { return nullptr; }

void CMSioObjApp::FreeObject(AppComExec* runner) { delete runner; }

// Null means the type is unknown, which ChatComExecScheduler::ReadResult takes as no reason to
// skip the read.
const char* CMSioObjApp::LoginUserType() { return nullptr; }
