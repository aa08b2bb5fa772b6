// Fixed names, the holiday cache and the mobile agents of the application object.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "app/appiosetting.h"
#include "batch/chatioobjapp.h"
#include "data/cq5object.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"
#include "util/wqtemplatetooutput.h"

namespace {
const int kHolidayNameSize = 64;
const int kMobilePathSize = 1024;
const char kVersion[] = "V6.0 R1.0";
}  // namespace

int ChatIoObjApp::GetVersion(char* out, int size) {
    if (!out || size <= 0) return -99;
    snprintf(out, static_cast<size_t>(size), "%s", kVersion);
    return 0;
}

const char* CMSioObjApp::GetNoticeFormat() { return "Copyright (C) %s Quorvane. All rights reserved."; }
const char* CMSioObjApp::GetNoticeYear() { return "2024"; }

bool CMSioObjApp::UserAllowed(const char* item, bool flag) {
    AppIoSetting* settings = GetSettings();
    if (!settings) {
        comErrLog("[%s][%d]", "CMSioObjApp_Uset", 145);
        return false;
    }
    return settings->IsItemShown(item) || flag;
}

CMSioObjApp::HolidayList::~HolidayList() {
    // The base destructor would free the records as plain bytes.
    DeleteAllItems();
}

void CMSioObjApp::HolidayList::FreeValue(void* value) { delete static_cast<CQ5Object*>(value); }

int CMSioObjApp::AddHoliday(CQ5Object* record, const char* start, const char* end) {
    char name[kHolidayNameSize];
    snprintf(name, sizeof name, "%s%s", start ? start : "", end ? end : "");
    // The list takes the record; a record it refuses stays the caller's.
    int r = holidays_.InsertAt(name, record, static_cast<int>(sizeof(CQ5Object)), holidays_.Count(), true);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", "CMSioObjApp_Holiday", 198, r);
    return r;
}

CQ5Object* CMSioObjApp::GetHoliday(const char* date, const char* end) {
    if (!date || !end) {
        comErrLog("[%s:%d]", "CMSioObjApp_Holiday", 133);
        return nullptr;
    }
    for (int i = 0; i < holidays_.Count(); ++i) {
        const char* name = holidays_.NameAt(i);
        if (!name || strlen(name) < 8) return nullptr;
        if (strncmp(name, date, 8) <= 0 && strcmp(name + 8, end) >= 0) {
            void* record = nullptr;
            holidays_.GetValue(i, &record);
            return static_cast<CQ5Object*>(record);
        }
    }
    return nullptr;
}

void CMSioObjApp::ClearHolidays() { holidays_.DeleteNamed(nullptr); }

int CMSioObjApp::LoadMobileAgents(const char* dir) {
    if (mobileAgentFile_) return 0;
    const char* base = (dir && *dir) ? dir : GetHomeDirText();
    std::unique_ptr<WQioObjList> file(new (std::nothrow) WQioObjList());
    if (!file) {
        comErrLog("[%s][%d]ret[%d]", "CMSioObjApp_Mobile", 161, -10);
        return -10;
    }
    // Always "dir/spagent": a directory "/" or "" still names the root's file.
    char path[kMobilePathSize];
    int n = snprintf(path, sizeof path, "%s/%s", base ? base : "", "spagent");
    int r = (n < 0 || n >= kMobilePathSize) ? -11 : file->SetPath(path, "");
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", "CMSioObjApp_Mobile", 161, r);
        return r;
    }
    WQFileIO reader;
    reader.noLock = 1;
    r = reader.Read(file.get());
    if (r != 0 && r != WQFileIO::kNotFound) {
        char filePath[kMobilePathSize] = "";
        file->GetPath(filePath, sizeof filePath);
        comErrLog("[%s][%d]ret[%d] path[%s]", "CMSioObjApp_Mobile", 169, r, filePath);
        return r;
    }
    mobileAgentFile_ = std::move(file);
    const char *name, *value, *section;
    for (int i = 0; mobileAgentFile_->GetItem(i, &name, &value, &section) == 0; ++i)
        if (name && strcmp(name, "agent") == 0) mobileAgents_.push_back(value ? value : "");
    return 0;
}

void CMSioObjApp::FreeMobileAgents() {
    mobileAgents_.clear();
    mobileAgentFile_.reset();
}

const char* CMSioObjApp::MobileAgent(int i) const {
    if (i < 0 || i >= static_cast<int>(mobileAgents_.size())) return nullptr;
    return mobileAgents_[static_cast<size_t>(i)];
}

int comExpandTemplate(const char* tmpl, const char* const* names, const char* const* values, char* out,
                      int size) {
    const char kUnit[] = "CMSioObjApp_Local";
    if (!tmpl) {
        comErrLog("[%s][%d]", kUnit, 1534);
        return -99;
    }
    if (!out) {
        comErrLog("[%s][%d]", kUnit, 1538);
        return -99;
    }
    if (size <= 0) {
        comErrLog("[%s][%d]", kUnit, 1542);
        return -99;
    }
    out[0] = 0;
    WQTemplateToOutput engine;
    int r = engine.SetMarkers("{{", "}}");
    if (r == 0) r = engine.Init(0);
    if (r == 0) r = engine.SetTemplateText(tmpl, true);
    for (int i = 0; r == 0 && names && names[i]; ++i)
        if (*names[i]) r = engine.AddValue(names[i], (values && values[i]) ? values[i] : "", 0);
    if (r == 0) r = engine.Run();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]errno[%d]", kUnit, 1564, r, errno);
        return -10;
    }
    std::string result = engine.Result();
    size_t n = result.size() < static_cast<size_t>(size) - 1 ? result.size() : static_cast<size_t>(size) - 1;
    memcpy(out, result.data(), n);
    out[n] = 0;
    return 0;
}
