// AppIoSetting: the system-wide settings of the groupware layer, the one row
// of TM_SETTING: the installation's time zone and language, password ageing,
// login lock and session rules, download permissions, the profile items
// hidden from users and the browser paths of the web client.
//
// The record has no key: its SELECT has no condition and reads the first row
// the database returns, and its UPDATE has no condition either (the table
// holds one row, so the record marks that whole-table write as intended).
// The application object owns one per process, loads it with
// Load and accepts an empty table (-110), in which case the members keep the
// values ClearFields gives them.
//
// Values read from a row are stored as read; the checks of the value types
// run when a member is set by its form name (SetField) and in
// ValidateForWrite before a write.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/apptype.h"
#include "app/cxiokeyword.h"
#include "app/cxiotype.h"
#include "app/cyubtype.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

// The diagnostic unit of the record, under which records derived from it
// report the lines of its steps too.
inline constexpr char kAppIoSettingUnit[] = "AppIoSetting";

class AppIoIndexIPMaskAddr;

// The profile-item lists (the settings' user_hidden_item, a user's
// hidden_item) are ","-separated words, compared exactly; empty words are
// skipped. Every record that reads such a list walks it with these.

// fn for each word of text, in order, until it returns false; false when fn
// did. A null text has no words.
bool appEachItemWord(const char* text, const std::function<bool(const std::string&)>& fn);
// word is one of the words of text (a null or empty word is none of them).
bool appHasItemWord(const char* text, const char* word);
// Every word of text is one of allowed (a list ended by a null entry) and the
// text is no longer than the allowed words joined by ",": 0; -10007 for
// another word, -62 for a longer text. *limit (when given) receives that
// length.
int comCheckAllowedWords(const char* text, const char* const* allowed, int* limit);

class AppIoSetting : public CQ5Object {
public:
    // The allowed profile-item names: six names and an end marker.
    static constexpr int kAllowedCapacity = 7;
    // The longest user_hidden_item: the allowed names joined by commas.
    static constexpr int kHiddenItemsMaxBytes = 51;

    AppIoSetting();
    ~AppIoSetting() override;

    // Sets the member of that form name (any case) through its Set: 0, -99
    // for a null name, -70 for an unknown one, -10006 for an empty
    // full_browser_path, or the value's code. user_hidden_item appends one
    // word and checks the list; a refused list empties it.
    int SetField(const char* name, const char* value) override;
    void ClearFields() override;
    // "TM_SETTING".
    int SetTable(CQ5DataDB* statement) override;
    // The five column groups in order; the first failure is returned.
    int BindColumns(CQ5DataDB* statement) override;
    // The current row: -110 / -50 / a database failure of the first column
    // are returned, the other columns are read with their results ignored.
    int ReadFrom(CQ5DataDB* statement) override;
    // The checks before a write; may normalise DST_, language_id and
    // login_lock_reset_time.
    int ValidateForWrite(CQ5DataDB* statement) override;

    // time_zone_id, language_id, DST_.
    virtual int BindZoneColumns(CQ5DataDB* statement);
    // pass_max_days .. login_lock_reset_time.
    virtual int BindPasswordColumns(CQ5DataDB* statement);
    // mobile_login_id_save .. session_expiration_day.
    virtual int BindSessionColumns(CQ5DataDB* statement);
    // allow_download .. external_ip.
    virtual int BindDownloadColumns(CQ5DataDB* statement);
    // mail_use .. terminal_authentication.
    virtual int BindOtherColumns(CQ5DataDB* statement);
    // False when item is one of the words of user_hidden_item (exact).
    virtual bool IsItemShown(const char* item) const;
    // Appends every allowed name, in list order, to keyword.
    virtual int AddAllowedItems(CXioKeyword* keyword);
    // Every word of user_hidden_item allowed (-10007) and the text at most
    // 51 bytes (-62).
    virtual int CheckHiddenItems();
    virtual bool IsAllowedItem(const char* name);
    // Makes the allowed-name list once; 0, or -10 without memory.
    virtual int BuildAllowedItems();
    // Whether TM_MASK_ADDRESS holds at least one row (the address-mask list
    // loaded for the question and released).
    virtual bool HasIPMaskEntries();
    // A new, empty address-mask list owned by the caller (nullptr without
    // memory), which hands it back to ReleaseIPMaskIndex.
    virtual AppIoIndexIPMaskAddr* NewIPMaskIndex();
    // Destroys such a list; nothing for nullptr.
    virtual void ReleaseIPMaskIndex(AppIoIndexIPMaskAddr* list);
    // The value objects holding the general, external and mobile download
    // permission.
    virtual CQ5String* AllowDownload();
    virtual CQ5String* AllowDownloadExternal();
    virtual CQ5String* AllowDownloadMobile();

    const CQ5ShortStr& TimeZoneId() const { return time_zone_id_; }
    const CQ5ShortStr& LanguageId() const { return language_id_; }
    const AppDstMin& Dst() const { return dst_; }
    const AppIntPositive& PassMaxDays() const { return pass_max_days_; }
    const AppIntPositive& PassWarnAge() const { return pass_warn_age_; }
    const CyubUseFlg& PassAdminMaxDays() const { return pass_admin_max_days_; }
    const AppIntPositive& LoginFailuresPermitted() const { return login_failures_permitted_; }
    const AppIntPositive& LoginLockResetTime() const { return login_lock_reset_time_; }
    const CyubUseFlg& MobileLoginIdSave() const { return mobile_login_id_save_; }
    const CyubUseFlg& MobileLoginPassSave() const { return mobile_login_pass_save_; }
    const AppIntPositive& MobileSessionExpirationDay() const { return mobile_session_expiration_day_; }
    const AppIntPositive& SessionExpirationDay() const { return session_expiration_day_; }
    const CyubUseFlg& ExternalIp() const { return external_ip_; }
    const CyubUseFlg& MailUse() const { return mail_use_; }
    const CXioMenuColorFlg& MenuColor() const { return menu_color_; }
    const CXioKeyword& UserHiddenItem() const { return user_hidden_item_; }
    const CyubUseFlg& CollectLogs() const { return collect_logs_; }
    const AppBaseUrlStr& FullBrowserPath() const { return full_browser_path_; }
    const AppBaseUrlStr& MobileBrowserPath() const { return mobile_browser_path_; }
    const CyubUseFlg& TerminalAuthentication() const { return terminal_authentication_; }
    const CQ5String& Skind() const { return skind_; }
    const AppHttpUrlStrH& HelpUrl() const { return help_url_; }
    // The on/off download flags of this class (a derived class may keep its
    // own permissions, which AllowDownload and its kin then return).
    const CyubUseFlg& DownloadFlag() const { return allow_download_; }
    const CyubUseFlg& DownloadExternalFlag() const { return allow_download_external_; }
    const CyubUseFlg& DownloadMobileFlag() const { return allow_download_mobile_; }

protected:
    // The member a form name of this class sets, or null.
    CQ5String* MemberOfForm(const char* name);

    CQ5ShortStr time_zone_id_;
    CQ5ShortStr language_id_;
    AppDstMin dst_;
    AppIntPositive pass_max_days_;
    AppIntPositive pass_warn_age_;
    CyubUseFlg pass_admin_max_days_;
    AppIntPositive login_failures_permitted_;
    AppIntPositive login_lock_reset_time_;
    CyubUseFlg mobile_login_id_save_;
    CyubUseFlg mobile_login_pass_save_;
    AppIntPositive mobile_session_expiration_day_;
    AppIntPositive session_expiration_day_;
    CyubUseFlg allow_download_;
    CyubUseFlg allow_download_external_;
    CyubUseFlg allow_download_mobile_;
    CyubUseFlg external_ip_;
    CyubUseFlg mail_use_;
    CXioMenuColorFlg menu_color_;
    CXioKeyword user_hidden_item_;
    CyubUseFlg collect_logs_;
    AppBaseUrlStr full_browser_path_;
    AppBaseUrlStr mobile_browser_path_;
    CyubUseFlg terminal_authentication_;
    CQ5String skind_;
    AppHttpUrlStrH help_url_;

private:
    // Null until BuildAllowedItems; the names end at a null entry.
    std::unique_ptr<const char*[]> allowedItems_;
};
