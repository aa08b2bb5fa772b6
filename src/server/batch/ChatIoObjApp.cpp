/*
 * Extends the common application object for the chat product with its own defaults, setting keys,
 * access checks and a few objects made on first use. SetDefaults has to run before keys are loaded
 * through SetValue, since it overwrites the same members. SetValue offers a key to the chat
 * members, then to the node, then to the common object. The access and address checks work on the
 * settings record and refuse or fail without it. Objects made on first use stay, with their state,
 * until their release method or the destructor.
 */
#include "batch/chatioobjapp.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/appioindexipmaskaddr.h"
#include "app/appiosetting.h"
#include "app/cq5user.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/chatcomexecscheduler.h"
#include "chat/chatiochat.h"
#include "chat/chatiochatmember.h"
#include "chat/chatiocontactindexsearch.h"
#include "chat/chatioindexreleasechattogroup.h"
#include "chat/chatiosetting.h"
#include "chat/chatiouser.h"
#include "data/q5objcodes.h"
#include "platform/penv.h"
#include "util/comerrlog.h"

namespace {

using batchunit::kChatIoObjApp;

const int kLineUrlNoBuffer = 117;
const int kLineUrlNoSettings = 123;
const int kLineUrlTooLong = 128;
const int kLineRealtimeMainServer = 1893;
const int kLineRealtimeUrl = 1900;
const int kLineKey = 208;
const int kLineChatObject = 231;
const int kLineMemberObject = 262;
const int kLineReleaseNoId = 1384;
const int kLineReleaseMake = 1404;
const int kLineReleaseId = 1411;
const int kLineReleaseLoad = 1418;
const int kLineAddressNoOut = 1246;
const int kLineAddressNoList = 1256;
const int kLineAddressLoad = 1261;

// The address of the current request: at most this many characters of the
// environment's REMOTE_ADDR.
constexpr size_t kRemoteAddressChars = 63;

void reportRefusedKey(int code) { comErrLog("[%s:%d] ret=[%d]", kChatIoObjApp, kLineKey, code); }

// Where long is wider than int, a plain cast could turn a huge number into an unrelated one, so it
// is clamped: "3000000000" gives 2147483647. Text after the digits is ignored, and text without
// digits gives 0.
int toInt(const char* text) {
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// These values hold only until SetDefaults, which turns cloud mode off and sets download and
// upload to "deny".
ChatIoObjApp::ChatIoObjApp() {
    cloudMode_.Set("1");
    downloadFile_.Set("allow");
    uploadFile_.Set("allow");
    terminalAuth_.Set("1");
    terminalAuth_.SaveDefault();
}

ChatIoObjApp::~ChatIoObjApp() {
    ReleaseChatObject();
    ReleaseMemberObject();
    ReleaseReleaseIndex();
}

AppComExec* ChatIoObjApp::NewScheduler() { return new (std::nothrow) ChatComExecScheduler(); }

// Null when there is no global object and also when it is not a chat one, so callers must check.
ChatIoObjApp* ChatIoObjApp::GlobalChat() { return dynamic_cast<ChatIoObjApp*>(CMSioObjApp::Global()); }

// The answer is worked out once and kept for the life of the object. A failed load is not kept, so
// the next call tries again; an empty mask table is no failure. The settings record is needed even
// when the answer is already known.
int ChatIoObjApp::GetClientAddressFlag(unsigned char* out) {
    if (!out) {
        comErrLog("[%s:%d]", kChatIoObjApp, kLineAddressNoOut);
        return batchcode::kMissing;
    }
    AppIoSetting* settings = GetSettings();
    if (!settings) return batchcode::kMissing;
    if (!clientAddressComputed_) {
        AppIoIndexIPMaskAddr* masks = settings->NewIPMaskIndex();
        if (!masks) {
            comErrLog("[%s:%d]errno[%d]", kChatIoObjApp, kLineAddressNoList, errno);
            return batchcode::kNoMemory;
        }
        int r = masks->Load();
        if (r != 0 && r != objcode::kNoRow) {
            comErrLog("[%s:%d]ret[%d]", kChatIoObjApp, kLineAddressLoad, r);
            settings->ReleaseIPMaskIndex(masks);
            return r;
        }
        std::string address;
        platform::GetEnv("REMOTE_ADDR", &address);  // "" when it is not set
        // Taking the smaller length matters: resizing a short address to 63 would pad it with zero
        // bytes.
        address.resize(std::min(address.size(), kRemoteAddressChars));
        // An address with a colon is IPv6, an IPv4-mapped one (::ffff:a.b.c.d,
        // as a dual-stack listener reports an IPv4 client) included.
        bool ipv6 = address.find(':') != std::string::npos;
        clientAddressAnswer_ = masks->IsExternalAddress(address.c_str(), ipv6) ? 1 : 0;
        clientAddressComputed_ = 1;
        // The list was made by the settings record and goes back to it, here as on the failed load
        // above.
        settings->ReleaseIPMaskIndex(masks);
    }
    *out = clientAddressAnswer_;
    return 0;
}

int ChatIoObjApp::GetServerUrl(char* out, int size) {
    if (!out || size <= 0) {
        comErrLog("[%s:%d]", kChatIoObjApp, kLineUrlNoBuffer);
        return batchcode::kMissing;
    }
    AppIoSetting* settings = GetSettings();
    if (!settings) {
        comErrLog("[%s:%d]", kChatIoObjApp, kLineUrlNoSettings);
        return batchcode::kMissing;
    }
    const char* path = settings->FullBrowserPath().Get();
    // The final zero needs a byte too, so a path of 100 bytes takes a size of at least 101. A
    // longer one is refused whole, with the buffer left as it was.
    if (strlen(path) >= static_cast<size_t>(size)) {
        comErrLog("[%s:%d]val[%s]", kChatIoObjApp, kLineUrlTooLong, path);
        return batchcode::kMissing;
    }
    memcpy(out, path, strlen(path) + 1);
    return 0;
}

int ChatIoObjApp::BuildRealtimeUrl() {
    // A main server of its own is reached directly: no realtime URL is built.
    if (!mainServerUrl_.IsEmpty()) {
        comErrLog("[%s:%d]", kChatIoObjApp, kLineRealtimeMainServer);
        return batchcode::kRequired;
    }
    int r = AppIoObjAppNode::BuildRealtimeUrl();
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kChatIoObjApp, kLineRealtimeUrl, r);
    return r;
}

// Two checks in a row: the installation must show the item, unless flag overrides that, and then
// the user being viewed must show it. The flag does not override the second check. With no current
// chat user the first one decides alone.
bool ChatIoObjApp::UserAllowed(const char* item, bool flag) {
    AppIoSetting* settings = GetSettings();
    if (!settings) {
        ReportNoSettingsForUserCheck();
        return false;
    }
    if (!settings->IsItemShown(item) && !flag) return false;
    if (!currentChatUser_) return true;
    CQ5User* login = GetLoginUser();
    // Without a login user it cannot be told whether the profile is his own, so the item stays
    // hidden.
    if (!login) return false;
    // A user sees all of his own profile.
    if (strcmp(login->GetId(), currentChatUser_->GetId()) == 0) return true;
    return currentChatUser_->IsItemShown(item);
}

const char* ChatIoObjApp::LoginUserType() {
    CQ5User* login = GetLoginUser();
    return login ? chatUserTypeOf(login) : nullptr;
}

// Null when there is no settings record or when it is not the chat kind; CreateSettings of this
// class makes the chat kind.
ChatIoSetting* ChatIoObjApp::GetChatSettings() { return dynamic_cast<ChatIoSetting*>(GetSettings()); }

// A login record may exist without an id, so an empty one falls back to GetLoginUserId just as a
// missing record does.
const char* ChatIoObjApp::SignedInUserId() {
    CQ5User* user = GetLoginUser();
    if (user && *user->GetId()) return user->GetId();
    return GetLoginUserId();
}

// The level is compared as text: empty and "0" mean no administrator, and anything else, "1" for
// example, means one.
bool ChatIoObjApp::SignedInUserIsAdmin() {
    CQ5User* user = GetLoginUser();
    const char* level = user ? user->Level().Get() : "";
    return *level && strcmp(level, "0") != 0;
}

// Makes sure chatObject_ exists and does not hand it out. An object already there is kept as it
// is, with whatever earlier use left in it; call ReleaseChatObject first for a fresh one.
int ChatIoObjApp::GetChatObject() {
    if (chatObject_) return 0;
    chatObject_.reset(new (std::nothrow) ChatIoChat());
    if (chatObject_) return 0;
    // ENOMEM is logged by name because a failed nothrow new need not set errno.
    comErrLog("[%s:%d] errno[%d]", kChatIoObjApp, kLineChatObject, ENOMEM);
    return batchcode::kNoMemory;
}

void ChatIoObjApp::ReleaseChatObject() { chatObject_.reset(); }

int ChatIoObjApp::GetMemberObject() {
    if (memberObject_) return 0;
    memberObject_.reset(new (std::nothrow) ChatIoChatMember());
    if (memberObject_) return 0;
    comErrLog("[%s:%d] errno[%d]", kChatIoObjApp, kLineMemberObject, ENOMEM);
    return batchcode::kNoMemory;
}

void ChatIoObjApp::ReleaseMemberObject() { memberObject_.reset(); }

int ChatIoObjApp::GetReleaseIndex() {
    if (releaseIndex_) return 0;
    releaseIndex_.reset(new (std::nothrow) ChatIoIndexReleaseChatToGroup());
    if (!releaseIndex_) return batchcode::kNoMemory;
    // Set here so that a list made anew for another room has it before LoadReleaseIndex loads it.
    releaseIndex_->SetFullRecord(true);
    return 0;
}

void ChatIoObjApp::ReleaseReleaseIndex() { releaseIndex_.reset(); }

// The caller owns the list and gives it back through ReleaseContactSearch. Null means no memory.
ChatIoContactIndexSearch* ChatIoObjApp::NewContactSearch() {
    auto* list = new (std::nothrow) ChatIoContactIndexSearch();
    if (!list) return nullptr;
    list->SetKeyColumn("sid_assign");
    list->SetFullRecord(true);
    return list;
}

void ChatIoObjApp::ReleaseContactSearch(ChatIoContactIndexSearch* list) { delete list; }

const char* ChatIoObjApp::GetTitleSeparator() { return GetSeparatorText(); }

// Keeps the list of one room at a time. Asking for the same room again returns 0 without reading,
// so later changes in the database show only after ReleaseReleaseIndex or a load for another room.
int ChatIoObjApp::LoadReleaseIndex(const char* chatId) {
    if (!Global() || !chatId || !*chatId) {
        comErrLog("[%s:%d]", kChatIoObjApp, kLineReleaseNoId);
        return batchcode::kMissing;
    }
    if (releaseIndex_ && strcmp(releaseIndex_->GetId(), chatId) == 0) return 0;
    // A new object is made for each room, so nothing of the previous room's list can remain in it.
    ReleaseReleaseIndex();
    int r = GetReleaseIndex();
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kChatIoObjApp, kLineReleaseMake, r);
        return r;
    }
    r = releaseIndex_->SetId(chatId);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kChatIoObjApp, kLineReleaseId, r);
    } else {
        r = releaseIndex_->Load();
        // Any code but 0 is a failure here, kNoRow included, unlike the mask list in
        // GetClientAddressFlag.
        if (r != 0) comErrLog("[%s:%d] ret:[%d]", kChatIoObjApp, kLineReleaseLoad, r);
    }
    // A list that failed to load would pass for that room's targets.
    if (r != 0) ReleaseReleaseIndex();
    return r;
}

void ChatIoObjApp::DeleteGlobal() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) return;
    delete app;
    // Cleared only after the delete, so code run by the destructor still finds the global object;
    // afterwards no caller can reach the freed one.
    CMSioObjApp::SetGlobal(nullptr);
}

// A key missing from the loaded settings keeps the value given here.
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
    cyubtypeSetOff(&cloudMode_);  // off, and off as its saved default
    // The floor that ChatAppBatDBTimeout::OpenDB applies to the statement timeout.
    minStatementTimeout_ = 30;
    downloadFile_.Set("deny");
    uploadFile_.Set("deny");
    terminalAuth_.Set("1");
    mainServerUrl_.Clear();
    externalMobileUrl_.Clear();
    return 0;
}

// The first owner that knows the key ends the search. kNotOwnKey means only "ask the next one" and
// does not leave this method, as the common object has the last word.
int ChatIoObjApp::SetValue(const char* key, const char* value, const char* section) {
    if (!key) return WQioObjList::kNullArgument;
    if (!value) value = "";
    int r = SetChatValue(key, value);
    if (r != batchcode::kNotOwnKey) return r;
    r = SetNodeValue(key, value);
    if (r != batchcode::kNotOwnKey) {
        if (r != 0) reportRefusedKey(batchcode::kNoMemory);
        return r;
    }
    r = CMSioObjApp::SetValue(key, value, section);
    if (r != 0) {
        ReportFrameKeyRefused(r);
        reportRefusedKey(r);
    }
    return r;
}

// Returns 0 for every key it knows, even when the value was refused, and kNotOwnKey for the
// others.
int ChatIoObjApp::SetChatValue(const char* key, const char* value) {
    if (strcmp(key, "limitRoomMember") == 0) {
        // An empty value sets 0; it does not bring back the default of 1000.
        limitRoomMember_ = toInt(value);
        return 0;
    }
    if (strcmp(key, "nodeMaxRetry") == 0) {
        nodeMaxRetry_ = toInt(value);
        return 0;
    }
    // A refused value falls back to the key's default; the load goes on.
    struct Flag {
        const char* name;
        CQ5String* member;
        const char* fallback;
    };
    // The fallbacks for download and upload are the "deny" of SetDefaults, not the constructor's
    // "allow", so a bad value cannot open them.
    const Flag flags[] = {{"cloudMode", &cloudMode_, "0"},
                          {"download_file", &downloadFile_, "deny"},
                          {"upload_file", &uploadFile_, "deny"},
                          {"terminal_auth", &terminalAuth_, "1"}};
    for (const Flag& f : flags)
        if (strcmp(key, f.name) == 0) {
            if (f.member->Set(value) != 0) f.member->Set(f.fallback);
            return 0;
        }
    // A refused URL leaves the key empty.
    struct Url {
        const char* name;
        CQ5String* member;
    };
    const Url urls[] = {{"localRealTimeUrl", &localRealTimeUrl_},
                        {"main_server_url", &mainServerUrl_},
                        {"external_mobile_url", &externalMobileUrl_}};
    for (const Url& u : urls)
        if (strcmp(key, u.name) == 0) {
            // For main_server_url, empty also has a meaning: BuildRealtimeUrl then goes on to
            // build a URL.
            if (u.member->Set(value) != 0) u.member->Clear();
            return 0;
        }
    return batchcode::kNotOwnKey;
}
