// ChatIoContactIndexSearch: the contact list of a user, searched through a
// ChatContactSearchCondition (the owner, the filters, the keyword and the
// sort come from its form fields). Each item is a ChatIoContactUser whose id
// is the contact's user id (key column sid_assign); a full-record list also
// reads the contact's chat, member state and last change, the user's name,
// state, type, main group and company name, and the user's icon
// (attachment 1) as the item's first attachment.
//
// Diagnostic lines go through comErrLog under the unit
// "ChatIoContactIndexSearch".
#pragma once
#include "app/appioindexsearch.h"

class ChatContactSearchCondition;
class ChatIoContactUser;
class CQ5Index;

class ChatIoContactIndexSearch : public AppIoIndexSearch {
public:
    // No condition object yet; full records, key column sid_assign.
    ChatIoContactIndexSearch();
    // Deletes the items, then the condition object, then the base part.
    ~ChatIoContactIndexSearch() override;

    // The contact's and the user's columns and the icon's, for full
    // records; nothing otherwise (the list then selects its key column).
    int SelectColumns(CQ5DataDB* statement) override;
    // "m.".
    int GetKeyPrefix(char* buffer) override;
    void DeleteItem(CQ5Object* item) override;
    // A new ChatIoContactUser.
    CQ5Object* NewItem() override;
    // The item's id; for full records also its icon and user columns.
    int SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) override;
    // Makes the ChatContactSearchCondition when there is none: 0 or -10.
    int GetCondition() override;
    void DeleteCondition() override;

    // Restricts the search to the chats of a record list (not owned: it
    // must outlive the loads and counts that use it).
    virtual int SetConditionRequest(const CQ5Index* chats);
    // The columns of the user's icon row ("att").
    virtual int IconColumns(CQ5DataDB* statement);

    ChatContactSearchCondition* ContactCondition() const;
    // The item at index as a contact (null outside the list).
    ChatIoContactUser* Contact(int index) const;
};
