#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/appiosetting.h"
#include "batch/zi18nlang.h"
#include "batch/zi18ntzlist.h"
#include "batch/zioobjlanglist.h"
#include "batch/zioobjtraceconf.h"
#include "data/cddbconnection.h"
#include "util/comcipher.h"
#include "util/comerrlog.h"
#include "util/comid.h"
#include "util/compwd.h"
#include "util/comlog.h"
#include "util/comtime.h"
#include "util/wqfileio.h"

namespace {

const char kUnit[] = "CMSioObjApp";
const int kConfigLoadFailed = -11008;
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
    if (!out || outSize <= 0) return -11;
    int n = snprintf(out, static_cast<size_t>(outSize), "%s%s%s", a, b, c);
    if (n < 0 || n >= outSize) {
        out[0] = 0;
        return -11;
    }
    return 0;
}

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
    saveTemporaryDay_.SetByteLimit(11);
    saveTemporaryDay_.SetInt(14);
}

CMSioObjApp::~CMSioObjApp() {
    DeleteLangList();
    comLogIdFree();
    Close();
    if (g_app == this) SetGlobal(nullptr);
}

const char* CMSioObjApp::GetDir() { return dbdirdata_.Get(); }

int CMSioObjApp::StoreText(WQString* member, const char* value) {
    return member->Set(value ? value : "") == 0 ? 0 : -10;
}

int CMSioObjApp::StoreDir(WQString* member, const char* value) {
    if (!value || !*value) return 0;
    int r = endsWithSep(value) ? member->Set(value) : member->Format("%s/", value);
    return r == 0 ? 0 : -10;
}

int CMSioObjApp::SetHomeDir(const char* home) {
    if (!home) return -99;
    WQString h;
    size_t n = strlen(home);
    int r = (n <= 2 || !endsWithSep(home)) ? h.Format("%s/", home) : h.Set(home);
    if (r != 0) return -2;
    if ((r = homeDir_.Set(h.Get())) != 0) return r;
    if ((r = dbdirdata_.Format("%sdata/", h.Get())) != 0) return -2;
    if ((r = dbdirfile_.Format("%sfile/", h.Get())) != 0) return -2;
    if ((r = pageDir_.Format("%spage/", h.Get())) != 0) return -2;
    return 0;
}

int CMSioObjApp::SetValue(const char* key, const char* value, const char* section) {
    if (!key) return -1;
    if (!value) value = "";
    int r = WQioObjList::SetValue(key, value, section);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kUnit, 372, r, errno);
        return -10;
    }
    if (strcmp(key, "errlogfname") == 0) {
        if (errlogfname_.Set(value) != 0) return -10;
        if (!*value) return 0;
        char today[kComStampSize] = {0};
        comGetDateTime(today, true);
        today[8] = 0;
        if (today[0] && strstr(value, today)) {
            comLogSetTarget(true, value);
        } else {
            errlogfname_.Clear();
        }
        return 0;
    }
    if (strcmp(key, "tracefname") == 0) {
        char today[kComStampSize] = {0};
        comGetLocalDateTime(today);
        today[8] = 0;
        if (*value && today[0] && strstr(value, today)) storeTxt(&tracefname_, value);
        return 0;
    }
    if (strcmp(key, "locklog") == 0) return StoreText(&locklog_, value);
    if (strcmp(key, "timelog") == 0) {
        if (*value) storeTxt(&timelog_, value);
        return 0;
    }
    if (strcmp(key, "docroot") == 0) {
        if ((r = StoreText(&docroot_, value)) != 0) return r;
        return imageRoot_.Format("%simages/", value) == 0 ? 0 : -10;
    }
    struct TextKey {
        const char* name;
        WQString* member;
    };
    const TextKey textKeys[] = {{"dbs", &dbs_}, {"dbuser", &dbuser_}, {"dbname", &dbname_},
                                {"dbport", &dbport_}, {"vumbourl", &vumbourl_}};
    for (const TextKey& k : textKeys)
        if (strcmp(key, k.name) == 0) return StoreText(k.member, value);
    if (strcmp(key, "dbpwd") == 0) {
        if ((r = StoreText(&dbpwd_, value)) != 0) return r;
        hasDbPwd_ = true;
        return 0;
    }
    if (strcmp(key, "dbdirdata") == 0) return StoreDir(&dbdirdata_, value);
    if (strcmp(key, "dbdirfile") == 0) return StoreDir(&dbdirfile_, value);
    if (strcmp(key, "sqltrace") == 0 || strcmp(key, "dbpooled") == 0) {
        if (strcmp(value, "true") == 0) (key[0] == 's' ? sqltrace_ : dbpooled_) = 1;
        return 0;
    }
    struct IntKey {
        const char* name;
        int* member;
    };
    const IntKey intKeys[] = {{"retrycnt", &retrycnt_}, {"retrytim", &retrytim_},
                              {"dbtimeout", &dbtimeout_}, {"maxdir", &maxdir_},
                              {"maxdispcount", &maxdispcount_}, {"maxfetchcount", &maxfetchcount_}};
    for (const IntKey& k : intKeys)
        if (strcmp(key, k.name) == 0) {
            *k.member = toInt(value);
            return 0;
        }
    if (strcmp(key, "mobileUnlimitMaxSession") == 0) {
        int v = toInt(value);
        if (v != 0) mobileUnlimitMaxSession_ = v;
        return 0;
    }
    struct LoggedKey {
        const char* name;
        WQString* member;
        int line;
    };
    const LoggedKey loggedKeys[] = {{"unauthurl", &unauthurl_, 590},
                                    {"logout_url", &logoutUrl_, 598},
                                    {"accessControlAllowOrigin", &accessControlAllowOrigin_, 628}};
    for (const LoggedKey& k : loggedKeys)
        if (strcmp(key, k.name) == 0) {
            if (StoreText(k.member, value) == 0) return 0;
            comErrLog("[%s:%d] ret=[%d] errno=[%d]", kUnit, k.line, -10, errno);
            return -10;
        }
    if (strcmp(key, "saveTemporaryDay") == 0) {
        r = saveTemporaryDay_.Set(value);
        if (r == 0) return 0;
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kUnit, 636, r, errno);
        return -10;
    }
    // The log database's password is a secret: its value never reaches a line.
    const LoggedKey logKeys[] = {{"logdbs", &logdbs_, 674}, {"logdbuser", &logdbuser_, 682},
                                 {"logdbpwd", &logdbpwd_, 690}, {"logdbname", &logdbname_, 698},
                                 {"logdbport", &logdbport_, 706}};
    for (const LoggedKey& k : logKeys)
        if (strcmp(key, k.name) == 0) {
            if (StoreText(k.member, value) == 0) return 0;
            comErrLog("[%s:%d] ret=[%d] errno=[%d] val=[%s]", kUnit, k.line, -10, errno,
                      k.member == &logdbpwd_ ? "" : value);
            return -10;
        }
    const TextKey secretKeys[] = {{"errlogpass", &errlogpass_}, {"storedpwdpass", &storedpwdpass_},
                                  {"proxypwdpass", &proxypwdpass_}, {"tokenhmackey", &tokenhmackey_}};
    for (const TextKey& k : secretKeys)
        if (strcmp(key, k.name) == 0) {
            StoreText(k.member, value);
            return 0;
        }
    return 0;
}

int CMSioObjApp::LoadConfig() {
    // The frame's own key=value loader: the file "app" in the data directory,
    // each item handed to SetValue. The realtime-server layer replaces it.
    WQFileIO reader;  // 3 lock tries 2 seconds apart; no lock kept
    int r = reader.Read(this);
    if (r == 0 || r == WQFileIO::kNotFound) return 0;
    comErrLog("[%s:%d] [%s] iret=[%d] errno[%d]", kUnit, 1545, homeDir_.Get(), r, errno);
    return kConfigLoadFailed;
}

void CMSioObjApp::Close() {
    DeleteTZList();
    DeleteSettings();
    DeleteDBConnection();
    std::vector<char>().swap(workBuffer_);
    ClearHolidays();
    FreeLangList();
    FreeMobileAgents();
    DeleteTraceConf();
}

int CMSioObjApp::GetDataPath(const char* name, char* out, int outSize, bool addSep) {
    return joinPath(out, outSize, dbdirdata_.Get(), name ? name : "", addSep ? "/" : "");
}

int CMSioObjApp::GetFilePathIn(const char* name, char* out, int outSize, bool addSep) {
    return joinPath(out, outSize, dbdirfile_.Get(), name ? name : "", addSep ? "/" : "");
}

int CMSioObjApp::GetTmpDir(WQString* out, bool addSep) {
    return out->Format("%s%s%s", dbdirdata_.Get(), "tmp", addSep ? "/" : "") == 0 ? 0 : -2;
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
    return out->Format("%s%s%s", tmp.Get(), name.Get(), addSep ? "/" : "") == 0 ? 0 : -2;
}

int CMSioObjApp::GetBucketDir(const char* number, const char* subDir, WQString* out, bool addSep) {
    if (!number || !subDir || !out) return -99;
    int n = toInt(number);
    char bucket[32] = "";
    // In 64 bits: a negative maxdir must not overflow the division.
    if (maxdir_ != 0) snprintf(bucket, sizeof bucket, "%lld/", static_cast<long long>(n) / maxdir_ + 1);
    const char* sep = (!*subDir || endsWithSep(subDir)) ? "" : "/";
    return out->Format("%s%s%s%s%s%s", dbdirfile_.Get(), subDir, sep, bucket, number, addSep ? "/" : "") == 0
               ? 0
               : -2;
}

int CMSioObjApp::UserDir(const WQString& base, const char* id, WQString* out, bool addSep) {
    if (!id || !out) {
        comErrLog("[%s:%d]", kUnit, 2540);
        return -99;
    }
    char sub[1024];
    int r = comIdToStoragePath(id, sub);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]id[%s]", kUnit, 2559, r, id);
        return r;
    }
    return out->Format("%s%s/%s%s", base.Get(), "user", sub, addSep ? "/" : "") == 0 ? 0 : -2;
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

int CMSioObjApp::GrowWorkBuffer(const char* text) {
    try {
        if (workBuffer_.empty()) workBuffer_.assign(static_cast<size_t>(workBufferSize_), 0);
        if (text) {
            size_t len = strlen(text);
            if (static_cast<size_t>(workBufferSize_) < 2 * len) {
                if (2 * len + 1 > static_cast<size_t>(INT_MAX)) return -10;
                workBuffer_.resize(2 * len + 1);
                workBufferSize_ = static_cast<int>(2 * len + 1);
            }
        }
    } catch (const std::bad_alloc&) {
        return -10;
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
    return nullptr;
}
