#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/appiologinsetting.h"
#include "app/appiosetting.h"
#include "app/cq5groups.h"
#include "app/cxiocindextimezone.h"
#include "app/cq5user.h"
#include "app/cyubpersonal.h"
#include "batch/appioobjcomlang.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/zi18nlang.h"
#include "batch/zi18ntzlist.h"
#include "batch/zioobjlanglist.h"
#include "batch/zioobjtraceconf.h"
#include "data/cddbconnection.h"
#include "data/q5dbcodes.h"
#include "util/comcipher.h"
#include "util/comerrlog.h"
#include "util/comid.h"
#include "util/compwd.h"
#include "util/comlog.h"
#include "util/comtime.h"
#include "util/wqfileio.h"
#include "util/wqnvlist.h"

namespace {

using batchunit::kCMSioObjApp;

// Reporting places of this unit.
const int kLineKeepItem = 372;
const int kLineUnauthUrl = 590;
const int kLineLogoutUrl = 598;
const int kLineAllowOrigin = 628;
const int kLineSaveTemporaryDay = 636;
const int kLineLogDbs = 674;
const int kLineLogDbUser = 682;
const int kLineLogDbPwd = 690;
const int kLineLogDbName = 698;
const int kLineLogDbPort = 706;
const int kLineDbsRefused = 714;
const int kLineDbPortRefused = 722;
const int kLineDbNameRefused = 730;
const int kLineDbUserRefused = 738;
const int kLineDbPwdRefused = 746;
const int kLineDbTimeoutRefused = 754;
const int kLineRetryCountRefused = 762;
const int kLineRetryTimeRefused = 770;
const int kLineConfigRead = 1545;
const int kLineUserDirNoId = 2540;
const int kLineUserDirSubPath = 2559;

// saveTemporaryDay: up to 11 bytes, 14 days unless configured.
const int kSaveTemporaryDayBytes = 11;
const int kSaveTemporaryDayDefault = 14;
// The ports a TCP connection can be made to.
const int kFirstPort = 1;
const int kLastPort = 65535;
// The separator of libpq's host lists.
const char kHostListSeparator = ',';

// The settings the connection is opened with, in the order in which they
// are checked, each with the line of its refusal: the five of the server and
// the login, then the whole-number ones of the statement time-out and the
// tries to connect. The password's value is never shown.
struct ConnectionSetting {
    const char* key;
    int line;
    bool secret;
};
enum ConnectionSettingIndex { kDbs, kDbPort, kDbName, kDbUser, kDbPwd };
const ConnectionSetting kConnectionSettings[] = {{"dbs", kLineDbsRefused, false},
                                                 {"dbport", kLineDbPortRefused, false},
                                                 {"dbname", kLineDbNameRefused, false},
                                                 {"dbuser", kLineDbUserRefused, false},
                                                 {"dbpwd", kLineDbPwdRefused, true},
                                                 {"dbtimeout", kLineDbTimeoutRefused, false},
                                                 {"retrycnt", kLineRetryCountRefused, false},
                                                 {"retrytim", kLineRetryTimeRefused, false}};
static_assert(sizeof kConnectionSettings / sizeof kConnectionSettings[0] ==
              CMSioObjApp::kConnectionSettingCount);

// The index of key in kConnectionSettings, -1 for any other key.
int connectionSettingIndex(const char* key) {
    for (int i = 0; i < CMSioObjApp::kConnectionSettingCount; ++i)
        if (strcmp(key, kConnectionSettings[i].key) == 0) return i;
    return -1;
}

// The one line of a refused connection setting: its key and its value as
// configured (nothing for the password). -1000001, as a connection that
// cannot be opened.
int refuseConnectionSetting(int index, const char* value) {
    const ConnectionSetting& s = kConnectionSettings[index];
    comErrLog("[%s:%d] ret=[%d] key[%s] val[%s]", kCMSioObjApp, s.line, dbcode::kDbOpenFailed, s.key,
              s.secret ? "" : value);
    return dbcode::kDbOpenFailed;
}

// The date part (yyyymmdd) of a time stamp.
const int kDateLength = 8;
const int kStoragePathSize = 1024;
// A home of at most this many characters gets a separator even when it ends
// with one.
const size_t kShortHomeLength = 2;

CMSioObjApp* g_app = nullptr;

bool endsWithSep(const char* s) {
    size_t n = strlen(s);
    return n > 0 && (s[n - 1] == '/' || s[n - 1] == '\\');
}

// Integer keys: the text's leading integer, 0 when it has none, clamped to int.
int toInt(const char* text) {
    if (!text) return 0;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Cuts value at its first ".txt" and appends ".txt".
void storeTxt(WQString* member, const char* value) {
    const char* dot = strstr(value, ".txt");
    size_t n = dot ? static_cast<size_t>(dot - value) : strlen(value);
    WQString base;
    base.SetN(value, static_cast<int>(n));
    member->Format("%s.txt", base.Get());
}

int joinPath(char* out, int outSize, const char* a, const char* b, const char* c) {
    if (!out || outSize <= 0) return batchcode::kTooLong;
    int n = snprintf(out, static_cast<size_t>(outSize), "%s%s%s", a, b, c);
    if (n < 0 || n >= outSize) {
        out[0] = 0;
        return batchcode::kTooLong;
    }
    return 0;
}

// ---- configuration key handlers ----

// The line of a value that a key cannot keep.
void reportRefusedKey(int line, int code) {
    comErrLog("[%s:%d] ret=[%d] errno=[%d]", kCMSioObjApp, line, code, errno);
}

// 0 for a kept value; else the refusal is logged and stops the load.
int keptOrLogged(int stored, int line) {
    if (stored == 0) return 0;
    reportRefusedKey(line, batchcode::kNoMemory);
    return batchcode::kNoMemory;
}

// The same for the log database's keys, whose line also shows the value.
int keptOrLogged(int stored, int line, const char* shownValue) {
    if (stored == 0) return 0;
    comErrLog("[%s:%d] ret=[%d] errno=[%d] val=[%s]", kCMSioObjApp, line, batchcode::kNoMemory, errno, shownValue);
    return batchcode::kNoMemory;
}

// A key whose refused value does not stop the load.
int ignored(int) { return 0; }

// The text's date part of today, "" when the clock gives none.
void today(char (&out)[kComStampSize], bool inAppZone) {
    if (inAppZone) comGetDateTime(out, true);
    else comGetLocalDateTime(out);
    out[kDateLength] = 0;
}

// errlogfname: kept only while it names today's file (in the application's
// time zone); then the com log goes to it.
int storeErrLogName(WQString* member, const char* value) {
    if (member->Set(value) != 0) return batchcode::kNoMemory;
    if (!*value) return 0;
    char day[kComStampSize] = {0};
    today(day, true);
    if (day[0] && strstr(value, day)) {
        comLogSetTarget(true, value);
    } else {
        member->Clear();
    }
    return 0;
}

// tracefname: kept (as a ".txt" name) only while it names today's local date.
int storeTraceName(WQString* member, const char* value) {
    char day[kComStampSize] = {0};
    today(day, false);
    if (*value && day[0] && strstr(value, day)) storeTxt(member, value);
    return 0;
}

int storeTimeLogName(WQString* member, const char* value) {
    if (*value) storeTxt(member, value);
    return 0;
}

// Only "true" switches a switch on; nothing switches it off again.
int storeSwitch(unsigned char* member, const char* value) {
    if (strcmp(value, "true") == 0) *member = 1;
    return 0;
}

int storeInt(int* member, const char* value) {
    *member = toInt(value);
    return 0;
}

// A 0 keeps the value before.
int storeNonZeroInt(int* member, const char* value) {
    int v = toInt(value);
    if (v != 0) *member = v;
    return 0;
}

// ---- end of configuration key handlers ----

}  // namespace

CMSioObjApp* CMSioObjApp::Global() { return g_app; }

namespace {
// The cipher helpers ask for the configured secrets when they need them and
// keep no copy.
const char* storedPwdPass() { return g_app ? g_app->StoredPwdPass() : nullptr; }
const char* tokenHmacKey() { return g_app ? g_app->TokenHmacKey() : nullptr; }
}  // namespace

void CMSioObjApp::SetGlobal(CMSioObjApp* app) {
    g_app = app;
    q5SetApp(app);
    comSetStoredPwdPassSource(app ? storedPwdPass : nullptr);
    comSetTokenHmacKeySource(app ? tokenHmacKey : nullptr);
}

CMSioObjApp::CMSioObjApp() {
    SetName("app", false);
    saveTemporaryDay_.SetByteLimit(kSaveTemporaryDayBytes);
    saveTemporaryDay_.SetInt(kSaveTemporaryDayDefault);
}

CMSioObjApp::~CMSioObjApp() {
    DeleteLangList();
    comLogIdFree();
    Close();
    if (g_app == this) SetGlobal(nullptr);
}

const char* CMSioObjApp::GetDir() { return dbdirdata_.Get(); }

int CMSioObjApp::StoreText(WQString* member, const char* value) {
    return member->Set(value ? value : "") == 0 ? 0 : batchcode::kNoMemory;
}

int CMSioObjApp::StoreDir(WQString* member, const char* value) {
    if (!value || !*value) return 0;
    int r = endsWithSep(value) ? member->Set(value) : member->Format("%s/", value);
    return r == 0 ? 0 : batchcode::kNoMemory;
}

int CMSioObjApp::SetHomeDir(const char* home) {
    if (!home) return batchcode::kMissing;
    WQString h;
    size_t n = strlen(home);
    // "C:" and "/" get their separator too.
    int r = (n <= kShortHomeLength || !endsWithSep(home)) ? h.Format("%s/", home) : h.Set(home);
    if (r != 0) return WQString::kNoMemory;
    if ((r = homeDir_.Set(h.Get())) != 0) return r;
    if (dbdirdata_.Format("%sdata/", h.Get()) != 0) return WQString::kNoMemory;
    if (dbdirfile_.Format("%sfile/", h.Get()) != 0) return WQString::kNoMemory;
    if (pageDir_.Format("%spage/", h.Get()) != 0) return WQString::kNoMemory;
    return 0;
}

struct CMSioObjApp::ConfigKey {
    const char* name;
    // Stores value: 0, or the code of a value that stops the load.
    int (*store)(CMSioObjApp& app, const char* value);
};

int CMSioObjApp::SetValue(const char* key, const char* value, const char* section) {
    if (!key) return WQioObjList::kNullArgument;
    if (!value) value = "";
    // Every key is kept in the item list, known or not.
    int r = WQioObjList::SetValue(key, value, section);
    if (r != 0) {
        reportRefusedKey(kLineKeepItem, r);
        return batchcode::kNoMemory;
    }
    // A text replaces a connection setting's earlier value that could not be
    // used, as it replaces any earlier value.
    int setting = connectionSettingIndex(key);
    if (setting >= 0) unusable_[setting].set = false;
    const ConfigKey* handler = FindConfigKey(key);
    return handler ? handler->store(*this, value) : 0;
}

bool CMSioObjApp::IsConnectionSetting(const char* key) { return key && connectionSettingIndex(key) >= 0; }

int CMSioObjApp::SetUnusableConnectionValue(const char* key, const char* shown) {
    int setting = key ? connectionSettingIndex(key) : -1;
    if (setting < 0) return WQioObjList::kNullArgument;
    if (kConnectionSettings[setting].secret || !shown) shown = "";
    int r = WQioObjList::SetValue(key, shown, nullptr);
    if (r != 0) {
        reportRefusedKey(kLineKeepItem, r);
        return batchcode::kNoMemory;
    }
    if (unusable_[setting].shown.Set(shown) != 0) return batchcode::kNoMemory;
    unusable_[setting].set = true;
    return 0;
}

const CMSioObjApp::ConfigKey* CMSioObjApp::FindConfigKey(const char* name) {
    using App = CMSioObjApp;
    static const ConfigKey kKeys[] = {
        {"errlogfname", [](App& a, const char* v) { return storeErrLogName(&a.errlogfname_, v); }},
        {"tracefname", [](App& a, const char* v) { return storeTraceName(&a.tracefname_, v); }},
        {"locklog", [](App& a, const char* v) { return StoreText(&a.locklog_, v); }},
        {"timelog", [](App& a, const char* v) { return storeTimeLogName(&a.timelog_, v); }},
        {"docroot", [](App& a, const char* v) { return a.StoreDocRoot(v); }},
        {"dbs", [](App& a, const char* v) { return StoreText(&a.dbs_, v); }},
        {"dbuser", [](App& a, const char* v) { return StoreText(&a.dbuser_, v); }},
        {"dbname", [](App& a, const char* v) { return StoreText(&a.dbname_, v); }},
        {"dbport", [](App& a, const char* v) { return StoreText(&a.dbport_, v); }},
        {"vumbourl", [](App& a, const char* v) { return StoreText(&a.vumbourl_, v); }},
        {"dbpwd", [](App& a, const char* v) { return a.StoreDbPassword(v); }},
        {"dbdirdata", [](App& a, const char* v) { return StoreDir(&a.dbdirdata_, v); }},
        {"dbdirfile", [](App& a, const char* v) { return StoreDir(&a.dbdirfile_, v); }},
        {"sqltrace", [](App& a, const char* v) { return storeSwitch(&a.sqltrace_, v); }},
        {"dbpooled", [](App& a, const char* v) { return storeSwitch(&a.dbpooled_, v); }},
        {"retrycnt", [](App& a, const char* v) { return storeInt(&a.retrycnt_, v); }},
        {"retrytim", [](App& a, const char* v) { return storeInt(&a.retrytim_, v); }},
        {"dbtimeout", [](App& a, const char* v) { return storeInt(&a.dbtimeout_, v); }},
        {"maxdir", [](App& a, const char* v) { return storeInt(&a.maxdir_, v); }},
        {"maxdispcount", [](App& a, const char* v) { return storeInt(&a.maxdispcount_, v); }},
        {"maxfetchcount", [](App& a, const char* v) { return storeInt(&a.maxfetchcount_, v); }},
        {"mobileUnlimitMaxSession",
         [](App& a, const char* v) { return storeNonZeroInt(&a.mobileUnlimitMaxSession_, v); }},
        {"unauthurl", [](App& a, const char* v) { return keptOrLogged(StoreText(&a.unauthurl_, v), kLineUnauthUrl); }},
        {"logout_url", [](App& a, const char* v) { return keptOrLogged(StoreText(&a.logoutUrl_, v), kLineLogoutUrl); }},
        {"accessControlAllowOrigin",
         [](App& a, const char* v) {
             return keptOrLogged(StoreText(&a.accessControlAllowOrigin_, v), kLineAllowOrigin);
         }},
        {"saveTemporaryDay", [](App& a, const char* v) { return a.StoreSaveTemporaryDay(v); }},
        {"logdbs", [](App& a, const char* v) { return keptOrLogged(StoreText(&a.logdbs_, v), kLineLogDbs, v); }},
        {"logdbuser",
         [](App& a, const char* v) { return keptOrLogged(StoreText(&a.logdbuser_, v), kLineLogDbUser, v); }},
        // The log database's password is a secret: its value never reaches a line.
        {"logdbpwd", [](App& a, const char* v) { return keptOrLogged(StoreText(&a.logdbpwd_, v), kLineLogDbPwd, ""); }},
        {"logdbname",
         [](App& a, const char* v) { return keptOrLogged(StoreText(&a.logdbname_, v), kLineLogDbName, v); }},
        {"logdbport",
         [](App& a, const char* v) { return keptOrLogged(StoreText(&a.logdbport_, v), kLineLogDbPort, v); }},
        // The secrets: a value that cannot be kept does not stop the load.
        {"errlogpass", [](App& a, const char* v) { return ignored(StoreText(&a.errlogpass_, v)); }},
        {"storedpwdpass", [](App& a, const char* v) { return ignored(StoreText(&a.storedpwdpass_, v)); }},
        {"proxypwdpass", [](App& a, const char* v) { return ignored(StoreText(&a.proxypwdpass_, v)); }},
        {"tokenhmackey", [](App& a, const char* v) { return ignored(StoreText(&a.tokenhmackey_, v)); }},
    };
    for (const ConfigKey& k : kKeys)
        if (strcmp(name, k.name) == 0) return &k;
    return nullptr;
}

int CMSioObjApp::StoreDocRoot(const char* value) {
    int r = StoreText(&docroot_, value);
    if (r != 0) return r;
    return imageRoot_.Format("%simages/", value) == 0 ? 0 : batchcode::kNoMemory;
}

int CMSioObjApp::StoreDbPassword(const char* value) {
    int r = StoreText(&dbpwd_, value);
    if (r != 0) return r;
    hasDbPwd_ = true;  // an empty password is still a configured one
    return 0;
}

int CMSioObjApp::StoreSaveTemporaryDay(const char* value) {
    int r = saveTemporaryDay_.Set(value);
    if (r == 0) return 0;
    reportRefusedKey(kLineSaveTemporaryDay, r);
    return batchcode::kNoMemory;
}

int CMSioObjApp::LoadConfig() {
    // The frame's own key=value loader: the file "app" in the data directory,
    // each item handed to SetValue. The realtime-server layer replaces it.
    WQFileIO reader;  // 3 lock tries 2 seconds apart; no lock kept
    int r = reader.Read(this);
    if (r == 0 || r == WQFileIO::kNotFound) return 0;
    comErrLog("[%s:%d] [%s] iret=[%d] errno[%d]", kCMSioObjApp, kLineConfigRead, homeDir_.Get(), r, errno);
    return batchcode::kConfigUnreadable;
}

void CMSioObjApp::Close() {
    DeleteTZList();
    CQ5User* user = loginUser_.release();
    FreeUser(&user);
    DeleteSettings();
    DeletePersonal();
    DeleteDBConnection();
    std::vector<char>().swap(workBuffer_);
    DeleteGroups();
    ClearHolidays();
    FreeTimeZoneIndex();
    FreeLangList();
    FreeMobileAgents();
    DeleteLoginSetting();
    FreeComLang();
    DeleteTraceConf();
}

int CMSioObjApp::GetDataPath(const char* name, char* out, int outSize, bool addSep) {
    return joinPath(out, outSize, dbdirdata_.Get(), name ? name : "", addSep ? "/" : "");
}

int CMSioObjApp::GetFilePathIn(const char* name, char* out, int outSize, bool addSep) {
    return joinPath(out, outSize, dbdirfile_.Get(), name ? name : "", addSep ? "/" : "");
}

int CMSioObjApp::GetTmpDir(WQString* out, bool addSep) {
    return out->Format("%s%s%s", dbdirdata_.Get(), "tmp", addSep ? "/" : "") == 0 ? 0 : WQString::kNoMemory;
}

int CMSioObjApp::MakeWorkDir(WQString* out, bool addSep) {
    WQString tmp;
    GetTmpDir(&tmp, true);
    WQString name;
    if (workDirName_.IsEmpty()) {
        char now[kComStampSize] = {0};
        comGetLocalDateTime(now);
        name.Set(now);
    } else {
        name.Set(workDirName_.Get());
    }
    return out->Format("%s%s%s", tmp.Get(), name.Get(), addSep ? "/" : "") == 0 ? 0 : WQString::kNoMemory;
}

int CMSioObjApp::GetBucketDir(const char* number, const char* subDir, WQString* out, bool addSep) {
    if (!number || !subDir || !out) return batchcode::kMissing;
    int n = toInt(number);
    char bucket[32] = "";
    // In 64 bits: a negative maxdir must not overflow the division.
    if (maxdir_ != 0) snprintf(bucket, sizeof bucket, "%lld/", static_cast<long long>(n) / maxdir_ + 1);
    const char* sep = (!*subDir || endsWithSep(subDir)) ? "" : "/";
    int r = out->Format("%s%s%s%s%s%s", dbdirfile_.Get(), subDir, sep, bucket, number, addSep ? "/" : "");
    return r == 0 ? 0 : WQString::kNoMemory;
}

int CMSioObjApp::UserDir(const WQString& base, const char* id, WQString* out, bool addSep) {
    if (!id || !out) {
        comErrLog("[%s:%d]", kCMSioObjApp, kLineUserDirNoId);
        return batchcode::kMissing;
    }
    char sub[kStoragePathSize];
    int r = comIdToStoragePath(id, sub);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]id[%s]", kCMSioObjApp, kLineUserDirSubPath, r, id);
        return r;
    }
    return out->Format("%s%s/%s%s", base.Get(), "user", sub, addSep ? "/" : "") == 0 ? 0 : WQString::kNoMemory;
}

int CMSioObjApp::GetUserDataDir(const char* id, WQString* out, bool addSep) {
    return UserDir(dbdirdata_, id, out, addSep);
}

int CMSioObjApp::GetUserFileDir(const char* id, WQString* out, bool addSep) {
    return UserDir(dbdirfile_, id, out, addSep);
}

const char* CMSioObjApp::GetDBUser() { return dbuser_.Get(); }
const char* CMSioObjApp::GetDBPassword() { return hasDbPwd_ ? dbpwd_.Get() : nullptr; }
const char* CMSioObjApp::GetDBHost() { return dbs_.Get(); }
const char* CMSioObjApp::GetDBName() { return dbname_.Get(); }
const char* CMSioObjApp::GetDBPort() { return dbport_.Get(); }

int CMSioObjApp::CheckConnectionSettings(WQString* port) {
    for (int i = 0; i < kConnectionSettingCount; ++i)
        if (unusable_[i].set) return refuseConnectionSetting(i, unusable_[i].shown.Get());
    // The values the connection would be given, as the slots give them.
    const char* host = GetDBHost() ? GetDBHost() : "";
    const char* given = GetDBPort() ? GetDBPort() : "";
    if (strchr(host, kHostListSeparator)) return refuseConnectionSetting(kDbs, host);
    port->Clear();
    if (!*given) return 0;
    int n = toInt(given);
    if (n < kFirstPort || n > kLastPort) return refuseConnectionSetting(kDbPort, given);
    return port->Format("%d", n) == 0 ? 0 : batchcode::kNoMemory;
}

int CMSioObjApp::GrowWorkBuffer(const char* text) {
    try {
        if (workBuffer_.empty()) workBuffer_.assign(static_cast<size_t>(workBufferSize_), 0);
        if (text) {
            size_t len = strlen(text);
            if (static_cast<size_t>(workBufferSize_) < 2 * len) {
                if (2 * len + 1 > static_cast<size_t>(INT_MAX)) return batchcode::kNoMemory;
                workBuffer_.resize(2 * len + 1);
                workBufferSize_ = static_cast<int>(2 * len + 1);
            }
        }
    } catch (const std::bad_alloc&) {
        return batchcode::kNoMemory;
    }
    return workBufferSize_;
}


void CMSioObjApp::SetDetailText(const char* text) { detailText_.Set(text); }

const char* CMSioObjApp::GetConfigText(const char* key) {
    if (!key) return nullptr;
    struct Text {
        const char* name;
        const WQString* member;
    };
    const Text texts[] = {{"dbs", &dbs_}, {"dbname", &dbname_}, {"dbport", &dbport_}, {"dbuser", &dbuser_},
                          {"dbdirdata", &dbdirdata_}, {"dbdirfile", &dbdirfile_}, {"errlogfname", &errlogfname_},
                          {"tracefname", &tracefname_}, {"timelog", &timelog_}, {"locklog", &locklog_},
                          {"storedpwdpass", &storedpwdpass_}, {"proxypwdpass", &proxypwdpass_},
                          {"tokenhmackey", &tokenhmackey_}, {"errlogpass", &errlogpass_}};
    for (const Text& t : texts)
        if (strcmp(key, t.name) == 0) return t.member->Get();
    struct Int {
        const char* name;
        int value;
    };
    const Int ints[] = {{"dbtimeout", dbtimeout_}, {"retrycnt", retrycnt_}, {"retrytim", retrytim_},
                        {"maxdir", maxdir_}, {"maxdispcount", maxdispcount_}, {"maxfetchcount", maxfetchcount_},
                        {"sqltrace", sqltrace_}, {"dbpooled", dbpooled_}};
    for (const Int& i : ints)
        if (strcmp(key, i.name) == 0) {
            configText_.Format("%d", i.value);
            return configText_.Get();
        }
    // Switches of the layers below that the application object keeps only
    // as configured: the value of the key's last item, as the configuration
    // gave it (JSON 0 as "0", false as "false").
    static const char* const kKeptOnly[] = {"dbpipeline"};
    for (const char* k : kKeptOnly)
        if (strcmp(key, k) == 0) return LastItemValue(key);
    return nullptr;
}

const char* CMSioObjApp::LastItemValue(const char* key) {
    WQNVList* items = List();
    const char* value = nullptr;
    for (int i = 0, n = items ? items->Count() : 0; i < n; ++i) {
        const char* name = items->NameAt(i);
        if (name && strcmp(name, key) == 0) value = items->ValueTextAt(i);
    }
    return value;
}
