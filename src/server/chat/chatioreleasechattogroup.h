// ChatIoReleaseChatToGroup: one group a chat room is released to, a row of
// TM_CHAT_RELEASED_TO_GROUP keyed by the room (the record's id) and the group
// (group_id), with whether the group's sub groups are included. Read through
// the release list (ChatIoIndexReleaseChatToGroup), it also carries the
// group's organisation code and, when the list asks for them, the group's
// name and internal code; those are never written.
//
// Diagnostic lines go through comErrLog under the unit
// "ChatIoReleaseChatToGroup".
#pragma once
#include "app/cyubtype.h"
#include "data/cq5number.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

class ChatIoReleaseChatToGroup : public CQ5Object {
public:
    static constexpr char kTable[] = "TM_CHAT_RELEASED_TO_GROUP";

    ChatIoReleaseChatToGroup();
    ~ChatIoReleaseChatToGroup() override;

    // "group_id" and "include_sub_group" (any case); -70 for any other,
    // -99 for a null name.
    int SetField(const char* name, const char* value) override;
    // include_sub_group back to "1"; the organisation code counts as not read.
    void ClearFields() override;
    int SetTable(CQ5DataDB* statement) override;
    // id = the room and group_id = the group, each when it is not empty.
    int SetWhere(CQ5DataDB* statement) override;
    // include_sub_group (the keys come from SetWhere).
    int BindColumns(CQ5DataDB* statement) override;
    // include_sub_group (first-column rule), then the group's
    // organization_code.
    int ReadFrom(CQ5DataDB* statement) override;

    // The switch is exactly "1".
    bool IncludesSubGroups() const;
    // The organisation code was read with the row.
    bool IsCodeRead() const { return codeRead_; }
    void SetCodeRead(bool on) { codeRead_ = on; }

    CQ5Id& GroupId() { return group_id_; }
    const CQ5Id& GroupId() const { return group_id_; }
    CyubUseFlg& IncludeSubGroup() { return include_sub_group_; }
    const CyubUseFlg& IncludeSubGroup() const { return include_sub_group_; }
    CQ5MiddleStrH& GroupName() { return group_name_; }
    CQ5ConstIDStr& OrganizationCode() { return organization_code_; }
    const CQ5ConstIDStr& OrganizationCode() const { return organization_code_; }
    CQ5OrgConstIDStr& InternalOrganizationCode() { return internal_organization_code_; }

protected:
    CQ5Id group_id_;
    CyubUseFlg include_sub_group_;
    CQ5MiddleStrH group_name_;
    CQ5ConstIDStr organization_code_;
    CQ5OrgConstIDStr internal_organization_code_;
    bool codeRead_ = false;
};
