/*
 * Holds the chat application's settings and checks values as they arrive. SetValue tries the chat
 * keys first, then hands the key to SetNodeValue and last to CMSioObjApp::SetValue, so the first
 * that knows a key decides its result. A bad value for a chat key is replaced or cleared and still
 * answered with 0.
 */
#include "batch/chatioobjapp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoObjApp";
const size_t kUrlChars = 300;

// Reads the leading integer, so "12abc" gives 12 and a text without digits gives 0. Clamping turns
// 3000000000 into 2147483647 instead of letting it wrap.
int toInt(const char* text) {
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool isOnOff(const char* v) { return strcmp(v, "0") == 0 || strcmp(v, "1") == 0; }

bool isAllowDL(const char* v) {
    return strcmp(v, "allow") == 0 || strcmp(v, "allow_image") == 0 || strcmp(v, "deny") == 0;
}

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: the two
// bytes C3 A9 count as one.
size_t utf8Chars(const char* v) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(v); *p; ++p)
        if ((*p & 0xC0) != 0x80) ++n;
    return n;
}

// Empty is accepted, so that a URL can be unset. The prefix is case-sensitive, and the limit
// counts characters, not bytes.
bool isHttpUrl(const char* v) {
    if (!*v) return true;
    if (strncmp(v, "http://", 7) != 0 && strncmp(v, "https://", 8) != 0) return false;
    return utf8Chars(v) <= kUrlChars;
}

}  // namespace

ChatIoObjApp::ChatIoObjApp() {
    cloudMode_.Set("1");
    downloadFile_.Set("allow");
    uploadFile_.Set("allow");
    terminalAuth_.Set("1");
}

ChatIoObjApp::~ChatIoObjApp() = default;

// Null when there is no global object or when it is of another class.
ChatIoObjApp* ChatIoObjApp::GlobalChat() { return dynamic_cast<ChatIoObjApp*>(CMSioObjApp::Global()); }

const char* ChatIoObjApp::GetServerUrl() { return mainServerUrl_.Get(); }

void ChatIoObjApp::DeleteGlobal() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) return;
    delete app;
    // Without this, Global would still give out the deleted object, and a second call would delete
    // it again.
    CMSioObjApp::SetGlobal(nullptr);
}

// Stricter than the constructor: cloud mode starts as "0" and both file transfers as "deny".
int ChatIoObjApp::SetDefaults() {
    // The loopback host of this machine; the password has no built-in value.
    dbs_.Set("localhost");
    logdbs_.Set("localhost");
    dbuser_.Set("vykqjq");
    dbname_.Set("quorvkdb");
    logdbname_.Set("quorvaddb");
    docroot_.Set("/chatres/");
    docroot2_.Set("/chatsares/");
    imageRoot_.Set("/chatres/images/");
    limitRoomMember_ = 1000;
    nodeMaxRetry_ = 5;
    cloudMode_.Set("0");
    minStatementTimeout_ = 30;
    downloadFile_.Set("deny");
    uploadFile_.Set("deny");
    terminalAuth_.Set("1");
    mainServerUrl_.Clear();
    externalMobileUrl_.Clear();
    return 0;
}

int ChatIoObjApp::SetValue(const char* key, const char* value, const char* section) {
    if (!key) return -1;
    if (!value) value = "";
    if (strcmp(key, "limitRoomMember") == 0) {
        limitRoomMember_ = toInt(value);
        return 0;
    }
    if (strcmp(key, "nodeMaxRetry") == 0) {
        nodeMaxRetry_ = toInt(value);
        return 0;
    }
    struct Flag {
        const char* name;
        WQString* member;
        bool (*valid)(const char*);
        const char* fallback;
    };
    const Flag flags[] = {{"cloudMode", &cloudMode_, isOnOff, "0"},
                          {"download_file", &downloadFile_, isAllowDL, "deny"},
                          {"upload_file", &uploadFile_, isAllowDL, "deny"},
                          {"terminal_auth", &terminalAuth_, isOnOff, "1"}};
    for (const Flag& f : flags)
        if (strcmp(key, f.name) == 0) {
            // An unknown value becomes the fallback: "yes" for cloudMode is stored as "0", "ALLOW"
            // for download_file as "deny".
            f.member->Set(f.valid(value) ? value : f.fallback);
            return 0;
        }
    if (strcmp(key, "localRealTimeUrl") == 0) {
        if (localRealTimeUrl_.Set(value) != 0) localRealTimeUrl_.Clear();
        return 0;
    }
    if (strcmp(key, "main_server_url") == 0 || strcmp(key, "external_mobile_url") == 0) {
        // The first letter is enough to tell the two keys apart.
        WQString* m = key[0] == 'm' ? &mainServerUrl_ : &externalMobileUrl_;
        if (isHttpUrl(value)) m->Set(value);
        else m->Clear();
        return 0;
    }
    int r = SetNodeValue(key, value);
    // 1 means that the key is not a realtime one and goes on to the base class; any other result,
    // 0 included, ends here.
    if (r != 1) {
        if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, 208, -10);
        return r;
    }
    r = CMSioObjApp::SetValue(key, value, section);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", "AppIoObjAppNode", 82, r);
        comErrLog("[%s:%d] ret=[%d]", kUnit, 208, r);
    }
    return r;
}
