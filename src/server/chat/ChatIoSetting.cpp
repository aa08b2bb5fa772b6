// ChatIoSetting: the chat settings record (chatiosetting.h).
//
// Reports under "ChatIoSetting"; the column binds it shares with its base
// report under the base's unit, "AppIoSetting".
#include "chat/chatiosetting.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "chat/chatcodes.h"
#include "chat/chatiouser.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoSetting";
// The base's column groups report under the base's name too.
const char* const kBaseUnit = kAppIoSettingUnit;

// Reporting places of this unit.
constexpr int kLineFieldNoName = 96;
constexpr int kLineFieldRet = 131;
constexpr int kLineReadBase = 162;
constexpr int kLineBindZone = 201;
constexpr int kLineBindPassword = 208;
constexpr int kLineBindSession = 215;
constexpr int kLineBindDownload = 222;
constexpr int kLineBindOther = 229;
constexpr int kLineCreateRoom = 237;
constexpr int kLineDeleteRoom = 243;
constexpr int kLineLimitEdit = 249;
constexpr int kLineGuestFull = 255;
constexpr int kLineGuestMobile = 261;
constexpr int kLineTotalSize = 267;
constexpr int kLineChatItem = 273;
constexpr int kLineValidate = 312;
constexpr int kLineRoomDeny = 351;
constexpr int kLineRoomImage = 358;
constexpr int kLineRoomExternal = 364;
constexpr int kLineRoomMobile = 370;
constexpr int kLineGuestUrlLong = 398;
constexpr int kLineBrowserNoUser = 421;
constexpr int kLineBrowserMobile = 431;
constexpr int kLineBrowserFull = 444;
constexpr int kLineGuestPathNone = 472;
constexpr int kLineGuestPathNoUser = 479;
constexpr int kLineGuestPathLong = 488;
constexpr int kLinePathLong = 495;

const int kEditMinutes = 5;
const int kTwoDigitBytes = 4;
const int kFiveDigitBytes = 7;
const char kZeroMinimum[] = "0";

// The permission numbers: deny 0, allow_image 1, allow 2.
const int kDeny = 0;
const int kAllowImage = 1;
const int kAllow = 2;

// The guest page beside a browser path, and the longest base kept.
const char kGuestPageFormat[] = "%s/quorvksa";
const size_t kGuestBaseMaxBytes = 2046;
// The longest base of a browser path that GuestBrowserUrl keeps.
const size_t kGuestBrowserBaseMaxBytes = 1499;

const char* orEmpty(const char* s) { return s ? s : ""; }

// The stored text read as an integer (an empty text counts 0).
int numberOf(const CQ5String& v) { return atoi(v.Get()); }

// The text before its last '\', '/' or ':' when that separator is not the
// first character, not ':' and not preceded by ':'; otherwise "".
std::string pathBase(const char* text) {
    // Only the last separator is examined: "/web/main" gives "/web", while "main", "/main" and
    // "C:\main" give an empty base. An empty base turns kGuestPageFormat into "/quorvksa".
    std::string t = orEmpty(text);
    size_t pos = t.find_last_of("\\/:");
    if (pos == std::string::npos || pos == 0 || t[pos] == ':' || t[pos - 1] == ':') return "";
    return t.substr(0, pos);
}

// The user given, or the application object's login user; null for none.
CQ5User* userOrLogin(CQ5User* user) {
    if (user) return user;
    AppContext* app = appContext();
    return app ? app->GetLoginUser() : nullptr;
}

// A user object that is not a ChatIoUser has an empty type here, so it counts as no guest.
bool isGuest(const CQ5User* user) { return strcmp(chatUserTypeOf(user), ChatIoUser::kGuest) == 0; }

}  // namespace

ChatIoSetting::ChatIoSetting() {
    // Inside a constructor this runs the ClearFields of this class, which the base constructor
    // could not reach. The defaults go in before the byte limits and minimums, and ClearFields
    // does not set those again.
    ClearFields();
    limit_edit_message_.SetByteLimit(kTwoDigitBytes);
    total_size_limit_.SetByteLimit(kFiveDigitBytes);
    presence_refresh_time_.SetByteLimit(kTwoDigitBytes);
    limit_edit_message_.SetMin(kZeroMinimum);
    total_size_limit_.SetMin(kZeroMinimum);
}

ChatIoSetting::~ChatIoSetting() = default;

// The base members are reset first, then the chat defaults. total_size_limit_ is left empty, which
// BindColumns writes as 0, while limit_edit_message_ starts at 5. Downloads start out allowed in
// general and on mobile, but denied externally.
void ChatIoSetting::ClearFields() {
    AppIoSetting::ClearFields();
    allow_create_room_users_.Clear();
    allow_delete_room_users_.Clear();
    limit_edit_message_.SetInt(kEditMinutes);
    total_size_limit_.Clear();
    guest_full_browser_path_.Clear();
    guest_mobile_browser_path_.Clear();
    presence_displayed_target_.Clear();
    presence_refresh_time_.Clear();
    allow_save_upload_data_.Set("1");
    download_.Set("allow");
    download_external_.Set("deny");
    download_mobile_.Set("allow");
    // Off, while an unset switch reads as its saved default "1".
    assistant_use_.Set("0");
}

// Maps a form name, in either letter case, to the member it fills; allow_download, for instance,
// leads to download_. The name must not be null, because strcasecmp reads it; SetField checks that
// first. A name that is not listed gives null, which SetField takes as a field of the base.
CQ5String* ChatIoSetting::ChatMemberOfForm(const char* name) {
    struct Form {
        const char* name;
        CQ5String* member;
    };
    const Form forms[] = {
        {"allow_create_room_users", &allow_create_room_users_},
        {"allow_delete_room_users", &allow_delete_room_users_},
        {"limit_edit_message", &limit_edit_message_},
        {"guest_full_browser_path", &guest_full_browser_path_},
        {"guest_mobile_browser_path", &guest_mobile_browser_path_},
        {"total_size_limit", &total_size_limit_},
        {"presence_displayed_target", &presence_displayed_target_},
        {"allow_save_upload_data", &allow_save_upload_data_},
        {"allow_download", &download_},
        {"allow_download_external", &download_external_},
        {"allow_download_mobile", &download_mobile_},
        {"assistant_use", &assistant_use_},
        {"help_url", &help_url_},
    };
    for (const Form& f : forms)
        if (strcasecmp(name, f.name) == 0) return f.member;
    return nullptr;
}

int ChatIoSetting::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, kLineFieldNoName);
        return objcode::kMissing;
    }
    CQ5String* member = ChatMemberOfForm(name);
    // The chat members are tried before the base, so a name known to both would stay here. A name
    // known to neither ends with whatever code the base returns.
    int r = member ? member->Set(value) : AppIoSetting::SetField(name, value);
    if (r != 0) comErrLog("[%s:%d] ret:[%d] name:[%s] val:[%s]", kUnit, kLineFieldRet, r, name, orEmpty(value));
    return r;
}

int ChatIoSetting::ReadFrom(CQ5DataDB* s) {
    // The base record decides whether the read succeeds. The chat columns after it are optional:
    // the results of their GetItem calls are not looked at, so a column the row lacks does not
    // fail the load.
    int r = AppIoSetting::ReadFrom(s);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineReadBase, r);
        return r;
    }
    s->GetItem("allow_create_room_users", &allow_create_room_users_);
    s->GetItem("allow_delete_room_users", &allow_delete_room_users_);
    s->GetItem("limit_edit_message", &limit_edit_message_);
    s->GetItem("total_size_limit", &total_size_limit_);
    s->GetItem("guest_full_browser_path", &guest_full_browser_path_);
    s->GetItem("guest_mobile_browser_path", &guest_mobile_browser_path_);
    s->GetItem("presence_refresh_time", &presence_refresh_time_);
    s->GetItem("presence_displayed_target", &presence_displayed_target_);
    s->GetItem("allow_save_upload_data", &allow_save_upload_data_);
    s->GetItem("allow_download", &download_);
    s->GetItem("allow_download_external", &download_external_);
    s->GetItem("allow_download_mobile", &download_mobile_);
    s->GetItem("assistant_use", &assistant_use_);
    return 0;
}

// Hands the record to the statement for writing: the base's column groups, then the chat columns.
// The first failure ends the call and its code is returned, so after an error the statement is
// only partly filled.
int ChatIoSetting::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    using Group = int (AppIoSetting::*)(CQ5DataDB*);
    // Pairs each base group with the place it reports, so that one loop can call them all and the
    // failures can still be told apart.
    struct Step {
        Group bind;
        int line;
    };
    const Step groups[] = {
        {&AppIoSetting::BindZoneColumns, kLineBindZone},
        {&AppIoSetting::BindPasswordColumns, kLineBindPassword},
        {&AppIoSetting::BindSessionColumns, kLineBindSession},
        {&AppIoSetting::BindDownloadColumns, kLineBindDownload},
        {&AppIoSetting::BindOtherColumns, kLineBindOther},
    };
    for (const Step& g : groups) {
        int r = (this->*g.bind)(s);
        if (r != 0) {
            // One failure gives two lines with the same place number, one under the base's unit
            // and one under this class's own.
            comErrLog("[%s:%d] ret=[%d]", kBaseUnit, g.line, r);
            comErrLog("[%s:%d] ret[%d]", kUnit, g.line, r);
            return r;
        }
    }

    int r = s->SetItemFrom("allow_create_room_users", &allow_create_room_users_);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] val[%s]", kUnit, kLineCreateRoom, r, allow_create_room_users_.Get());
        return r;
    }
    r = s->SetItemFrom("allow_delete_room_users", &allow_delete_room_users_);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] val[%s]", kUnit, kLineDeleteRoom, r, allow_delete_room_users_.Get());
        return r;
    }
    // The text becomes a number before it is bound: "5" is written as 5, and an empty text as 0.
    int minutes = numberOf(limit_edit_message_);
    r = s->SetItemInt("limit_edit_message", minutes);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] val[%d]", kUnit, kLineLimitEdit, r, minutes);
        return r;
    }
    r = s->SetItemFrom("guest_full_browser_path", &guest_full_browser_path_);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] val[%s]", kUnit, kLineGuestFull, r, guest_full_browser_path_.Get());
        return r;
    }
    r = s->SetItemFrom("guest_mobile_browser_path", &guest_mobile_browser_path_);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] val[%s]", kUnit, kLineGuestMobile, r, guest_mobile_browser_path_.Get());
        return r;
    }
    // No limit is written as 0.
    int limit = numberOf(total_size_limit_);
    r = s->SetItemInt("total_size_limit", limit);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d] val[%d]", kUnit, kLineTotalSize, r, limit);
        return r;
    }
    struct Item {
        const char* column;
        const CQ5String* value;
    };
    const Item items[] = {
        {"presence_displayed_target", &presence_displayed_target_},
        {"allow_save_upload_data", &allow_save_upload_data_},
        {"allow_download", &download_},
        {"allow_download_external", &download_external_},
        {"allow_download_mobile", &download_mobile_},
        {"assistant_use", &assistant_use_},
        {"help_url", &help_url_},
    };
    for (const Item& it : items) {
        r = s->SetItemFrom(it.column, it.value);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d] val[%s]", kUnit, kLineChatItem, r, it.value->Get());
            return r;
        }
    }
    return 0;
}

int ChatIoSetting::ValidateForWrite(CQ5DataDB* statement) {
    int r = AppIoSetting::ValidateForWrite(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineValidate, r);
        return r;
    }
    // Neither the external nor the mobile permission goes beyond the general one.
    if (download_.IsDeny()) {
        download_external_.Set("deny");
        download_mobile_.Set("deny");
    } else if (download_.IsAllowImage()) {
        if (download_external_.IsAllow()) download_external_.Set("allow_image");
        if (download_mobile_.IsAllow()) download_mobile_.Set("allow_image");
    }
    return 0;
}

// These three hand out the members themselves, so a caller's change goes straight into this
// record, and the pointer is good only as long as the record lives.
CQ5String* ChatIoSetting::AllowDownload() { return &download_; }
CQ5String* ChatIoSetting::AllowDownloadExternal() { return &download_external_; }
CQ5String* ChatIoSetting::AllowDownloadMobile() { return &download_mobile_; }

// Compares a room's three permissions with the system's and returns the code of the first rule
// broken, or 0. The order of the tests matters: with a system value of 1 and a room asking for 1,
// 0 and 2, the answer is kRoomAboveImage, even if the mobile value is also above the system's own.
// Nothing is lowered here, unlike in ValidateForWrite.
int ChatIoSetting::CheckRoomDownload(const ChatFlgAllowDL& roomDownload, const ChatFlgAllowDL& roomExternal,
                                     const ChatFlgAllowDL& roomMobile) {
    // The comparisons need the flags to hold digits, since atoi reads a word such as "allow" as 0.
    const int room[] = {numberOf(roomDownload), numberOf(roomExternal), numberOf(roomMobile)};
    const int system = numberOf(download_);
    bool anyNotDenied = false, anyAllowed = false;
    for (int n : room) {
        anyNotDenied = anyNotDenied || n != kDeny;
        anyAllowed = anyAllowed || n == kAllow;
    }
    if (system == kDeny && anyNotDenied) {
        comErrLog("[%s:%d]", kUnit, kLineRoomDeny);
        return chatcode::kRoomNotDenied;
    }
    if (system == kAllowImage && anyAllowed) {
        comErrLog("[%s:%d]", kUnit, kLineRoomImage);
        return chatcode::kRoomAboveImage;
    }
    // The general permission is settled by now, so the external and mobile values are each
    // compared with their own system value: a system external of 0 refuses a room external of 1.
    if (numberOf(download_external_) < room[1]) {
        comErrLog("[%s:%d]", kUnit, kLineRoomExternal);
        return chatcode::kRoomExternalAbove;
    }
    if (numberOf(download_mobile_) < room[2]) {
        comErrLog("[%s:%d]", kUnit, kLineRoomMobile);
        return chatcode::kRoomMobileAbove;
    }
    return 0;
}

// A filled url wins and is copied whole; without one the address is built from basePath; with
// neither, out becomes an empty string and the result is still 0. A null url or basePath counts as
// empty.
int ChatIoSetting::GuestUrlFrom(const CQ5String* url, const CQ5String* basePath, char* out, int outSize) {
    if (!out || outSize <= 0) return objcode::kMissing;
    const char* u = url ? url->Get() : "";
    if (*u) {
        // strlen leaves out the terminator, so a url of exactly outSize bytes is already one too
        // long. It is refused rather than cut.
        if (strlen(u) >= static_cast<size_t>(outSize)) {
            comErrLog("[%s:%d]ret[%d]url[%s]", kUnit, kLineGuestUrlLong, outSize, u);
            return objcode::kMissing;
        }
        memcpy(out, u, strlen(u) + 1);
        return 0;
    }
    const char* path = basePath ? basePath->Get() : "";
    if (!*path) {
        out[0] = '\0';
        return 0;
    }
    // A basePath of "/web/main" ends as "/web/quorvksa". snprintf keeps the result, terminator
    // included, within outSize.
    std::string base = pathBase(path);
    if (base.size() > kGuestBaseMaxBytes) base.resize(kGuestBaseMaxBytes);
    snprintf(out, static_cast<size_t>(outSize), kGuestPageFormat, base.c_str());
    return 0;
}

// Copies the path this user should open into out, which must have room for kGuestPathSize bytes,
// as no size is passed. The guest path is chosen only for a guest and only when it is filled; a
// guest without one gets the ordinary path. If the chosen path is empty, out is empty and the
// result is 0, which GuestBrowserUrl takes as the sign to move on.
int ChatIoSetting::GuestPathFor(const CQ5String* path, const CQ5String* guestPath, char* out, CQ5User* user) {
    if (!path || !guestPath || !out) {
        comErrLog("[%s:%d] path[%p]geust[%p]", kUnit, kLineGuestPathNone, static_cast<const void*>(path),
                  static_cast<const void*>(guestPath));
        return objcode::kMissing;
    }
    CQ5User* who = userOrLogin(user);
    if (!who) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineGuestPathNoUser, appcode::kNoLoginUser);
        return appcode::kNoLoginUser;
    }
    const bool guest = isGuest(who) && !guestPath->IsEmpty();
    const char* text = guest ? guestPath->Get() : path->Get();
    if (strlen(text) >= static_cast<size_t>(kGuestPathSize)) {
        if (guest) {
            comErrLog("[%s:%d]ret[%d]url[%s]", kUnit, kLineGuestPathLong, kGuestPathSize, text);
        } else {
            comErrLog("[%s:%d]bufsiz[%d]url[%s]", kUnit, kLinePathLong, kGuestPathSize, text);
        }
        return objcode::kMissing;
    }
    memcpy(out, text, strlen(text) + 1);
    return 0;
}

// Tries the mobile path first and then the full one. A mobile path is returned unchanged, a full
// path is replaced by the guest page beside it, and out is empty when neither gives a text. The
// login user is looked up at most once, as who is passed on to GuestPathFor.
int ChatIoSetting::GuestBrowserUrl(char* out, int outSize, CQ5User* user) {
    if (!out || outSize <= 0) return objcode::kMissing;
    char work[kGuestPathSize + 1] = {};
    CQ5User* who = userOrLogin(user);
    if (!who) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineBrowserNoUser, appcode::kNoLoginUser);
        return appcode::kNoLoginUser;
    }
    // A guest with a full guest page and no mobile one goes to the full one.
    const bool guest = isGuest(who);
    // Without this test GuestPathFor would fall back to the ordinary mobile path for such a guest,
    // and a filled one would be returned before the full guest page is reached.
    if (!(guest && !guest_full_browser_path_.IsEmpty() && guest_mobile_browser_path_.IsEmpty())) {
        int r = GuestPathFor(&mobile_browser_path_, &guest_mobile_browser_path_, work, who);
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineBrowserMobile, r);
            return r;
        }
        if (work[0]) {
            // The mobile path as it stands.
            snprintf(out, static_cast<size_t>(outSize), "%s", work);
            return 0;
        }
    }
    int r = GuestPathFor(&full_browser_path_, &guest_full_browser_path_, work, who);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineBrowserFull, r);
        return r;
    }
    if (!work[0]) {
        out[0] = '\0';
        return 0;
    }
    // This holds for every user who gets here, guest or not: "/web/full" becomes "/web/quorvksa".
    std::string base = pathBase(work);
    if (base.size() > kGuestBrowserBaseMaxBytes) base.resize(kGuestBrowserBaseMaxBytes);
    snprintf(out, static_cast<size_t>(outSize), kGuestPageFormat, base.c_str());
    return 0;
}
