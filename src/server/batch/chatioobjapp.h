// ChatIoObjApp: the chat product's application object, the run-time class of
// the global application object in this program.
#pragma once
#include <memory>

#include "batch/appioobjappnode.h"
#include "app/apptype.h"
#include "app/cyubtype.h"
#include "chat/chatcontext.h"
#include "chat/chattype.h"
#include "data/cq5string.h"

class ChatIoChat;
class ChatIoChatMember;
class ChatIoContactIndexSearch;
class ChatIoIndexReleaseChatToGroup;
class ChatIoUser;

class ChatIoObjApp : public AppIoObjAppNode, public ChatContext {
public:
    ChatIoObjApp();
    ~ChatIoObjApp() override;

    static ChatIoObjApp* GlobalChat();

    int SetValue(const char* name, const char* value, const char* section) override;
    void DeleteGlobal() override;
    int SetDefaults() override;
    int GetServerUrl(char* out, int size) override;
    int BuildRealtimeUrl() override;
    // Callable by the records (ChatContext). False while the settings hide
    // the item and flag is not set; then, with a current chat user, the
    // item must also not be among that user's hidden items, unless the
    // login user is that user (no login user: false).
    bool UserAllowed(const char* item, bool flag) override;
    // "message.chat" first, then the named catalogue.
    int GetMessage(const char* key, const char** out, const char* name) override;
    const char* ErrorPageWordsName() override { return "login"; }

    // Whether the address of the current request (REMOTE_ADDR) counts as
    // external by the settings' address masks, 1 or 0 into out; classified
    // on the first call and kept for the process. 0, -99 without out or
    // settings record, -10, or the code of the masks' load.
    virtual int GetClientAddressFlag(unsigned char* out);

    // ---- User factory (CMSioObjApp_User.cpp) ----
    // The chat product's user record: a ChatIoUser; nullptr without memory.
    CQ5User* NewUser() override;
    // ---- end of user factory ----

    // ---- System settings record (CMSioObjApp_Setting.cpp) ----
    // The chat product's settings record: a ChatIoSetting.
    int CreateSettings() override;
    // ---- end of system settings record ----

    // ---- Chat settings and the signed-in user (ChatContext) ----
    // The settings record as the chat one; nullptr while none is held.
    ChatIoSetting* GetChatSettings() override;
    // The login user's id, else the login user id text.
    const char* SignedInUserId() override;
    // The login user's level is set and not "0".
    bool SignedInUserIsAdmin() override;
    // ---- end of chat settings and the signed-in user ----

    // ---- Chat objects ----
    // The cached room, made once: 0, or -10 when none can be made.
    virtual int GetChatObject();
    virtual void ReleaseChatObject();
    // The cached member, made once: 0, or -10 when none can be made.
    virtual int GetMemberObject();
    virtual void ReleaseMemberObject();
    // The cached release-to-group list (whole rows), made once: 0, or -10.
    virtual int GetReleaseIndex();
    virtual void ReleaseReleaseIndex();
    // The cached release list of that room, read unless it already holds
    // that room's targets: 0, -99 without id, or the read's code (a failed
    // read is not kept).
    virtual int LoadReleaseIndex(const char* chatId);
    ChatIoChat* ChatObject() const { return chatObject_.get(); }
    ChatIoChatMember* MemberObject() const { return memberObject_.get(); }
    ChatIoIndexReleaseChatToGroup* ReleaseIndex() const { return releaseIndex_.get(); }
    // ---- end of chat objects ----

    // ---- Contact lists ----
    // A new contact list (full records, key column sid_assign), owned by
    // the caller; nullptr without memory. ReleaseContactSearch deletes one
    // (none: nothing).
    virtual ChatIoContactIndexSearch* NewContactSearch();
    virtual void ReleaseContactSearch(ChatIoContactIndexSearch* list);
    // ---- end of contact lists ----

    // ---- Room titles (ChatContext) ----
    // The current language's separator (CMSioObjApp::GetSeparatorText).
    const char* GetTitleSeparator() override;
    // ---- end of room titles ----

    const char* SessionCookieName() override { return "chatSid"; }
    const char* InfoCookieName() override { return "chatInfo"; }
    const char* HashCommandName() override { return "chatHashcmd"; }
    const char* TokenName() override { return "chatToken"; }
    const char* MainProgramName() override { return "chatmain.cgi"; }
    const char* ReferProgramName() override { return "chatrefer.cgi"; }
    const char* SecondReferProgramName() override { return "chatrefer2.cgi"; }
    const char* PathParameterName() override { return "chatpath"; }
    const char* LoginPageName() override { return "login"; }
    int GetVersion(char* out, int size) override;
    const char* GetProductName() override { return "Quorvane"; }
    const char* GetProductTitle() override { return GetProductName(); }
    // A ChatComExecScheduler; nullptr when none can be made.
    AppComExec* NewScheduler() override;
    // The login user's user_type ("" for a login user that is no chat
    // user); nullptr while no login user is loaded.
    const char* LoginUserType() override;

    int MinStatementTimeout() const { return minStatementTimeout_; }
    int LimitRoomMember() const { return limitRoomMember_; }
    int NodeMaxRetry() const { return nodeMaxRetry_; }
    const char* CloudMode() const { return cloudMode_.Get(); }
    // The permission words ("allow", "allow_image", "deny").
    const char* DownloadFile() const { return downloadFile_.GetName(); }
    const char* UploadFile() const { return uploadFile_.GetName(); }
    const char* TerminalAuth() const { return terminalAuth_.Get(); }
    const char* MainServerUrl() const { return mainServerUrl_.Get(); }
    const char* ExternalMobileUrl() const { return externalMobileUrl_.Get(); }
    const char* LocalRealTimeUrl() const { return localRealTimeUrl_.Get(); }

protected:
    // The chat user whose profile is being shown, consulted by UserAllowed;
    // not owned, and set by no operation of this object.
    ChatIoUser* currentChatUser_ = nullptr;

private:
    // The chat product's own keys; 1 when key is not one of them. A refused
    // value falls back to the key's default (a URL's is empty) and the load
    // goes on.
    int SetChatValue(const char* key, const char* value);

    unsigned char clientAddressComputed_ = 0;
    unsigned char clientAddressAnswer_ = 0;
    int limitRoomMember_ = 0;
    int nodeMaxRetry_ = 0;
    CyubUseFlg cloudMode_;
    int minStatementTimeout_ = 0;
    CQ5String localRealTimeUrl_;
    ChatFlgAllowDL downloadFile_;
    ChatFlgAllowDL uploadFile_;
    CyubUseFlg terminalAuth_;
    AppHttpUrlStr mainServerUrl_;
    AppHttpUrlStr externalMobileUrl_;

    // Chat objects, deleted with the object: the room, the member, then
    // the release list.
    std::unique_ptr<ChatIoChat> chatObject_;
    std::unique_ptr<ChatIoChatMember> memberObject_;
    std::unique_ptr<ChatIoIndexReleaseChatToGroup> releaseIndex_;
};
