// ChatIoSetting: the system settings of the chat product, the same one row of
// TM_SETTING as AppIoSetting with the chat columns added: who may create and
// delete rooms, how long a message stays editable, the room storage limit,
// the guest browser paths, presence display, upload keeping, the three
// download permissions as three-way values, the assistant switch and the help
// URL.
//
// The columns allow_download, allow_download_external and
// allow_download_mobile are held twice: as the base's on/off flags and as the
// chat permissions (deny "0" < allow_image "1" < allow "2"). The chat
// permissions are the ones in force: SetField sets them, AllowDownload and
// its kin return them, and BindColumns writes them after the base's items of
// the same names, which they replace.
#pragma once
#include "app/appiosetting.h"
#include "chat/chattype.h"

class CQ5User;

class ChatIoSetting : public AppIoSetting {
public:
    // The buffer GuestPathFor fills, terminator included.
    static constexpr int kGuestPathSize = 1500;

    ChatIoSetting();
    ~ChatIoSetting() override;

    // The chat form names (any case) set their member; every other name goes
    // to AppIoSetting. Every non-zero result is logged and returned.
    int SetField(const char* name, const char* value) override;
    void ClearFields() override;
    int BindColumns(CQ5DataDB* statement) override;
    // AppIoSetting's read (its code, -110 for no row, returned), then the
    // chat columns with their results ignored.
    int ReadFrom(CQ5DataDB* statement) override;
    // AppIoSetting's checks, then the external and mobile permissions are
    // lowered to the general one.
    int ValidateForWrite(CQ5DataDB* statement) override;
    CQ5String* AllowDownload() override;
    CQ5String* AllowDownloadExternal() override;
    CQ5String* AllowDownloadMobile() override;

    // A room's three download permissions against the system's: 0,
    // -90000402 (system deny, room not), -90000403 (system image only, room
    // allow), -90000404 (room external above the system's), -90000405 (room
    // mobile above the system's).
    virtual int CheckRoomDownload(const ChatFlgAllowDL& roomDownload, const ChatFlgAllowDL& roomExternal,
                                  const ChatFlgAllowDL& roomMobile);
    // The URL's text when it is not empty (-99 when it does not fit out),
    // else the guest page beside the base path ("" for an empty base path).
    virtual int GuestUrlFrom(const CQ5String* url, const CQ5String* basePath, char* out, int outSize);
    // The web client's address for user (null: the application object's
    // login user) into out (outSize bytes): the mobile browser path as it
    // stands when there is one (for a guest the guest mobile path, unless
    // the guest has a full guest path and no mobile one), else the guest
    // page beside the full browser path (a guest's guest full path when
    // set); "" without paths. 0, -11002 without user, -99, or GuestPathFor's
    // code.
    virtual int GuestBrowserUrl(char* out, int outSize, CQ5User* user);

    // out (kGuestPathSize bytes) = guestPath for a guest user (null: the
    // login user) when it is not empty, else path. -99 for a missing
    // argument or a text of kGuestPathSize bytes or more (nothing copied),
    // -11002 without user.
    int GuestPathFor(const CQ5String* path, const CQ5String* guestPath, char* out, CQ5User* user);

    const ChatFlagRoomCreatable& AllowCreateRoomUsers() const { return allow_create_room_users_; }
    const ChatFlgRoomDeletable& AllowDeleteRoomUsers() const { return allow_delete_room_users_; }
    const AppIntPositive& LimitEditMessage() const { return limit_edit_message_; }
    const AppBaseUrlStr& GuestFullBrowserPath() const { return guest_full_browser_path_; }
    const AppBaseUrlStr& GuestMobileBrowserPath() const { return guest_mobile_browser_path_; }
    const AppIntPositive& TotalSizeLimit() const { return total_size_limit_; }
    const ChatFlagPresenceTgt& PresenceDisplayedTarget() const { return presence_displayed_target_; }
    const CyubUseFlg& AllowSaveUploadData() const { return allow_save_upload_data_; }
    const ChatFlgAllowDL& ChatDownload() const { return download_; }
    const ChatFlgAllowDL& ChatDownloadExternal() const { return download_external_; }
    const ChatFlgAllowDL& ChatDownloadMobile() const { return download_mobile_; }
    const CyubUseFlg& AssistantUse() const { return assistant_use_; }
    const AppIntPositive& PresenceRefreshTime() const { return presence_refresh_time_; }

protected:
    // The chat member a form name sets (help_url: the base's), or null.
    CQ5String* ChatMemberOfForm(const char* name);

    ChatFlagRoomCreatable allow_create_room_users_;
    ChatFlgRoomDeletable allow_delete_room_users_;
    AppIntPositive limit_edit_message_;
    AppBaseUrlStr guest_full_browser_path_;
    AppBaseUrlStr guest_mobile_browser_path_;
    AppIntPositive total_size_limit_;
    ChatFlagPresenceTgt presence_displayed_target_;
    CyubUseFlg allow_save_upload_data_;
    ChatFlgAllowDL download_;
    ChatFlgAllowDL download_external_;
    ChatFlgAllowDL download_mobile_;
    CyubUseFlg assistant_use_;
    AppIntPositive presence_refresh_time_;
};
