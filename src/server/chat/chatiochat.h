// ChatIoChat: one chat room, a row of TM_CHAT: a group room ("g"), a one-to-
// one chat ("u"), a user's own chat ("s"), an assistant chat ("t") or an
// administration room ("a"), with its state, the per-room permissions, name
// and memo, creator, category, storage limit and the two counters total_size
// and total_member. The room icon is attachment 1 in TM_CHAT_ICON (kind
// "room"); only group rooms carry one.
//
// Before every write the record brings the room into line with its rules: the
// external and mobile download permissions never above the general one, a
// group room's permissions (when the form changed one) not above the
// system's, a private room managed by its managers and released to no group,
// no reaction members while reactions are off.
//
// total_size is read and written like any other column; the storage recount
// of the batch keeps its own statement.
//
// Diagnostic lines go through comErrLog under the unit "ChatIoChat".
#pragma once
#include "app/apptype.h"
#include "app/cxioobjattach.h"
#include "app/cyubtype.h"
#include "chat/chattype.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class ChatIoChat : public CXioObjAttach {
public:
    ChatIoChat();
    ~ChatIoChat() override;

    // The form names of the columns (any case); -70 for any other. A
    // download permission set marks the download change.
    int SetField(const char* name, const char* value) override;
    // The room's name.
    const char* GetDisplayName() const override;
    // Every column to its initial value, then the attachment list emptied;
    // the download change stays.
    void ClearFields() override;
    // TM_CHAT.
    int SetTable(CQ5DataDB* statement) override;
    // id = the record's id, nothing without one.
    int SetWhere(CQ5DataDB* statement) override;
    // The columns in table order (category_id only for a group room).
    int BindColumns(CQ5DataDB* statement) override;
    // id (first-column rule), then the columns.
    int ReadFrom(CQ5DataDB* statement) override;
    // The checks and adjustments above: -10006, -2000001, -90000402 to
    // -90000405, -90000055, or the attachment base's code.
    int ValidateForWrite(CQ5DataDB* statement) override;
    // TM_CHAT_ICON.
    int SetAttachTable(CQ5DataDB* statement) override;
    // The new icon: appended to an empty list, else replacing the icon; it
    // is attachment 1 either way (the index argument is not used).
    int AddFile(const char* path, const char* logical, const char* mime, int index) override;
    // Room attachments keep their sizes: 0.
    int RecountSizes(const char* directory) override;
    // "room".
    const char* AttachKind() const override;

    // The room's title for the signed-in user into out: for a group room
    // the word "chattitleroom", the separator and the name; for a one-to-one
    // chat the word "chattitlecontact", the separator and the partner's
    // name (the word "comdatanothing" when it has none); for any other room
    // the word "chattitlemyroom". -11002 without a signed-in user for a
    // one-to-one chat, the code of the partner's lookup or load (-110 for a
    // partner who is not an active user), -99 without out.
    virtual int GetTitle(CQ5String* out);

    bool DownloadChanged() const { return downloadChanged_; }

    ChatFlagChatType& ChatType() { return chat_type_; }
    CyubUseFlg& ManagerPermit() { return manager_permit_; }
    CyubUseFlg& Public() { return public_; }
    ChatFlagChatSts& ChatState() { return chat_state_; }
    CyubUseFlg& AllowShowMember() { return allow_show_member_; }
    CyubUseFlg& AllowUpload() { return allow_upload_; }
    ChatFlgAllowDL& AllowDownload() { return allow_download_; }
    ChatFlgAllowDL& AllowDownloadExternal() { return allow_download_external_; }
    ChatFlgAllowDL& AllowDownloadMobile() { return allow_download_mobile_; }
    CyubUseFlg& AllowAddTask() { return allow_add_task_; }
    CyubUseFlg& AllowAddSchedule() { return allow_add_schedule_; }
    CyubUseFlg& AllowAddQuestion() { return allow_add_question_; }
    CyubUseFlg& AllowAddReminder() { return allow_add_reminder_; }
    CyubUseFlg& AllowSendMessage() { return allow_send_message_; }
    CyubUseFlg& AllowUseReaction() { return allow_use_reaction_; }
    ChatFlgAllowReactionMember& AllowUseReactionMember() { return allow_use_reaction_member_; }
    CyubUseFlg& AllowAddTopic() { return allow_add_topic_; }
    CyubUseFlg& AllowLeaveRoom() { return allow_leave_room_; }
    CQ5MiddleStr& Name() { return name_; }
    ZStringMemo& Memo() { return memo_; }
    CQ5Id& CreatedBy() { return created_by_; }
    ChatTotalSizeLimit& TotalSizeLimit() { return total_size_limit_; }
    CQ5Double& TotalSize() { return total_size_; }
    CQ5Int& TotalMember() { return total_member_; }
    CyubUseFlg& ExistInvitedUser() { return exist_invited_user_; }
    CyubUseFlg& ReleaseToSpecifiedGroup() { return release_to_specified_group_; }
    CQ5Id& CategoryId() { return category_id_; }

protected:
    // One column of the table: its member and its form name (null for none).
    struct Column {
        const char* name;
        CQ5String* member;
        const char* form;
    };
    static constexpr int kColumns = 27;
    // The columns in binding order.
    void Columns(Column (&out)[kColumns]);
    // The member a form name sets, or null.
    CQ5String* MemberOfForm(const char* name, bool* download);
    // Brings the external and mobile permissions into line with the
    // general one.
    void LowerDownloads();
    // The system's check of a group room's changed permissions.
    int CheckDownloadWithSystem();
    // The title of a one-to-one chat: the partner's name after the word.
    int ContactTitle(CQ5String* out, const char* word, const char* separator);

    ChatFlagChatType chat_type_;
    CyubUseFlg manager_permit_;
    CyubUseFlg public_;
    ChatFlagChatSts chat_state_;
    CyubUseFlg allow_show_member_;
    CyubUseFlg allow_upload_;
    ChatFlgAllowDL allow_download_;
    ChatFlgAllowDL allow_download_external_;
    ChatFlgAllowDL allow_download_mobile_;
    CyubUseFlg allow_add_task_;
    CyubUseFlg allow_add_schedule_;
    CyubUseFlg allow_add_question_;
    CyubUseFlg allow_add_reminder_;
    CyubUseFlg allow_send_message_;
    CyubUseFlg allow_use_reaction_;
    ChatFlgAllowReactionMember allow_use_reaction_member_;
    CyubUseFlg allow_add_topic_;
    CyubUseFlg allow_leave_room_;
    CQ5MiddleStr name_;
    ZStringMemo memo_;
    CQ5Id created_by_;
    ChatTotalSizeLimit total_size_limit_;
    CQ5Double total_size_;
    CQ5Int total_member_;
    CyubUseFlg exist_invited_user_;
    CyubUseFlg release_to_specified_group_;
    CQ5Id category_id_;
    // A download permission was set through the form; never cleared.
    bool downloadChanged_ = false;
};
