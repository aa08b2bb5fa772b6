// ChatIoUser: the user record of the chat product: the user record of TM_USER
// with the chat columns (profile URL, self-introduction, user type, a
// guest's company name, the hidden profile items, the inviting user, the
// connection state) and, for bots, the bot settings of TM_BOT_USER
// (ChatIoBotDetail) embedded in it.
//
// User types: inner "i", guest "g", bot "b", assistant "a". A type changes
// only between inner and guest; bots and assistants have no login id, no
// e-mail, no password and no administrator level, and only inner users may
// be administrators.
//
// The writes keep the chat tables in step with the user: a new user gets
// its own chat; a deleted or suspended user's one-to-one and assistant chats
// are suspended and, when a suspension ends while the user is active,
// restored where the partner is active; becoming or ceasing to be a guest
// sets or clears the invited-user mark of the group chats he is an accepted
// member of; a bot's row of TM_BOT_USER is written with the user and
// removed when the user is deleted. Every write runs in the caller's
// transaction, which commits or rolls back.
//
// The bot join: with SetBotJoin, a full-record SELECT reads TM_USER a LEFT
// JOIN TM_BOT_USER b, and the bot settings come with the user; the key of
// such a SELECT is written "a.id". Updates and deletes always work on the
// plain table.
//
// Secrets: the stored password, the access and webhook tokens and the
// service key reach the server only as numbered statement parameters, never
// as the first one (which the database trace writes), and no diagnostic line
// carries them.
//
// Diagnostic units: "ChatIoUser" (most), "ChatIoUser_sql" (the invited-user
// UPDATE), "ChatIoChat_sql" (the chat-state UPDATEs), and the user record's
// units for the steps it shares with it.
#pragma once
#include <memory>

#include "app/cq5user.h"
#include "app/cxiokeyword.h"
#include "app/cyubtype.h"
#include "chat/chatiobotdetail.h"
#include "chat/chattype.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class CXioAttachImageHelper;
class WQString;

class ChatIoUser : public CQ5User {
public:
    // user_type
    static constexpr char kInner[] = "i";
    static constexpr char kGuest[] = "g";
    static constexpr char kBot[] = "b";
    static constexpr char kAssistant[] = "a";
    // The items a new user hides.
    static constexpr char kDefaultHiddenItems[] = "email,phone_number,birth_year";
    // The table text of the bot join.
    static constexpr char kBotJoinTable[] = "TM_USER a LEFT JOIN TM_BOT_USER b ON a.id=b.id";
    // The default icon under the document root.
    static constexpr char kDefaultIconFormat[] = "%schat/themes/images/%s";
    static constexpr char kDefaultIcon[] = "com/default_user.png";
    // The stored-file path handed to the icon helper holds at most this many
    // bytes with its terminator.
    static constexpr int kIconPathSize = 2048;
    // SaveBotDetail's modes.
    static constexpr int kInsertMode = 1;
    static constexpr int kUpdateMode = 2;

    ChatIoUser();
    ~ChatIoUser() override;

    // ---- the record protocol ----
    // hidden_item appends one word and checks the list (emptied when it
    // fails); url, introduce, user_type, invitation_by, company_name,
    // connect_state, issue_access_token, issue_webhook_token set their
    // member; any other name goes to the bot settings, then to the user
    // record. A failure is logged (a password, token or key written empty)
    // and returned.
    int SetField(const char* name, const char* value) override;
    // The user record's, then hidden_item "email,phone_number,birth_year",
    // user_type "i", the other chat members and the previous type empty,
    // both token switches "0", the bot settings cleared, the icon helper
    // deleted.
    void ClearFields() override;
    // The user record's table; a full-record SELECT without the group join
    // and with the bot join reads the bot join.
    int SetTable(CQ5DataDB* statement) override;
    // The user record's conditions (the key of a bot-join SELECT as "a.id"),
    // or, during LoadByLowerEmail, LOWER(email_) = the key among the active,
    // temporary and suspended users, active first, newest first.
    int SetWhere(CQ5DataDB* statement) override;
    int BindColumns(CQ5DataDB* statement) override;
    // The user record's read, then user_type (which the previous type takes)
    // and connect_state.
    int ReadFrom(CQ5DataDB* statement) override;
    // The user record's list; a record that is not read in full, or with the
    // group join, adds user_type and connect_state; a full record with the
    // bot join "a.*" and the bot columns.
    int SelectColumns(CQ5DataDB* statement) override;
    // "a." for the key of a bot-join SELECT, else "".
    int GetKeyPrefix(char* buffer) override;
    // A DELETE removes only a temporary user's row (user_state '4').
    int BindKey(CQ5DataDB* statement, const CQ5Id* idValue) override;
    int ValidateForWrite(CQ5DataDB* statement) override;
    // The icon is the attachment numbered 1: the new file becomes it, the
    // attachments numbered above 1 stay.
    int AddFile(const char* path, const char* logical, const char* mime, int index) override;
    bool HasImageHelper() override;
    // Item 1 through the image helper, item 2 through the icon helper.
    int StoreFile(const char* directory, int index) override;

    // ---- writes ----
    // The user record's insert, the user's own chat, the bot row.
    int InsertUser(const char* retype, CQ5User* op) override;
    // The user record's update (the type read first when the record was not
    // read from the table), the invited-user marks, the bot row.
    int UpdateUser(const char* idText, const char* retype, CQ5User* op, bool updateGroups) override;
    // The logical delete, then the user's one-to-one and assistant chats
    // suspended, the invited-user marks cleared, the bot row removed.
    int DeleteUser(const char* idText, CQ5User* op) override;
    // gender_, birthday_, the chat columns and the bot settings of the row.
    int ReadPersonal(CQ5DataDB* statement) override;
    // Bots and assistants have no password (the row gets NULL) and keep the
    // old password date.
    int UpdatePwdModDate(CQ5User* oldRecord) override;
    // The user record's suspension, then the chats: suspend "1" suspends
    // them and clears the invited-user marks; any other flag restores them
    // and sets the marks, while the user is active.
    int SetSuspended(const char* idText, const char* suspend) override;
    // The icon's URL, or the default icon without one.
    int GetThumbnailUrl(WQString* out, bool thumbnail) override;
    // The user record's check, then -90000111 for a change to or from bot
    // or assistant.
    int CheckLevelChange(CQ5User* op, CQ5User* oldRecord) override;
    // A temporary user's first password is not recorded.
    int AddPassChangeLog(CQ5User* oldRecord) override;
    // A temporary user must receive a password: without one given, the
    // empty password is checked.
    int CheckPasswordPolicy(CQ5User* oldRecord) override;

    // ---- the chat user's own ----
    // The user of that e-mail (compared in lower case): an active one before
    // a suspended one before a temporary one, the newest within a state.
    // The object takes the found user's id. The e-mail key serves this
    // load alone and is emptied when it ends.
    virtual int LoadByLowerEmail(const char* email);
    virtual int BindExtraColumns(CQ5DataDB* statement);
    // The word is empty or not among the hidden items.
    virtual bool IsItemShown(const char* word) const;
    // "<docroot>chat/themes/images/com/default_user.png".
    virtual void DefaultIconPath(WQString* out);
    virtual void GetExtraText(WQString* out);
    // Every hidden item is one of birthday, birth_year, birthday_month_day,
    // gender, url, introduce, email, phone_number: -10007, -62.
    virtual int CheckHiddenItems();
    // The invited-user marks after a change between inner and guest.
    virtual int AfterTypeChange();
    // The bot row after an insert (kInsertMode) or update (kUpdateMode):
    // written for a bot (on an update only when the bot columns were read),
    // deleted for any other user.
    virtual int SaveBotDetail(int mode);
    // exist_invited_user of the group chats this user is an accepted member
    // of: set "1" while he is an active guest, or cleared to "0" where no
    // accepted member is an active guest.
    virtual int UpdateInvitedUserMark(bool set);

    // ---- members ----
    const CQ5LongStr& Url() const { return url_; }
    const ZStringMemo& Introduce() const { return introduce_; }
    const ChatFlgUserType& UserType() const { return user_type_; }
    const CQ5MiddleStr& CompanyName() const { return company_name_; }
    const CXioKeyword& HiddenItem() const { return hidden_item_; }
    const CQ5Id& InvitationBy() const { return invitation_by_; }
    const ChatFlagConnetSts& ConnectState() const { return connect_state_; }
    const ChatFlgUserType& PreviousUserType() const { return previousUserType_; }
    ChatIoBotDetail& BotDetail() { return botDetail_; }
    const ChatIoBotDetail& BotDetail() const { return botDetail_; }
    const CyubUseFlg& IssueAccessToken() const { return issueAccessToken_; }
    const CyubUseFlg& IssueWebhookToken() const { return issueWebhookToken_; }
    void SetBotJoin(bool on) { botJoin_ = on; }
    bool JoinsBot() const { return botJoin_; }
    const CQ5LongStrH& ChatEmailKey() const { return chatEmailKey_; }
    // The helper that processes the attachment numbered 2.
    void SetIconHelper(std::unique_ptr<CXioAttachImageHelper> helper);

    bool IsGuest() const;
    bool IsBot() const;
    bool IsAssistant() const;

protected:
    // A SELECT of this record reads the bot join.
    bool ReadsBotJoin(const CQ5DataDB* statement) const;

    CQ5LongStr url_;
    ZStringMemo introduce_;
    ChatFlgUserType user_type_;
    CQ5MiddleStr company_name_;
    CXioKeyword hidden_item_;
    CQ5Id invitation_by_;
    ChatFlagConnetSts connect_state_;
    ChatFlgUserType previousUserType_;
    ChatIoBotDetail botDetail_;
    CyubUseFlg issueAccessToken_;
    CyubUseFlg issueWebhookToken_;
    bool botJoin_ = false;
    CQ5LongStrH chatEmailKey_;
    std::unique_ptr<CXioAttachImageHelper> iconHelper_;
};

// The user type of a user record: a chat user's user_type, "" for any other
// record or none.
const char* chatUserTypeOf(const CQ5User* user);

// The chat-state statements of a user's one-to-one ("u") and assistant ("t")
// chats, the user's id as a statement parameter; no chat to change is no
// failure. Suspend: every such chat in use (chat_state "0") of which the user
// is a member becomes "3". Restore, while the user is active: every such
// suspended chat becomes "0" again where another member is an active user.
int chatSuspendUserChats(const char* userId);
int chatRestoreUserChats(const char* userId);
