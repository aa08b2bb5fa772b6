/*
 * Lists chat members as contacts, with membership columns (m.), user columns (u.) and icon
 * columns, and turns the rows into ChatIoContactUser objects. GetCondition() creates the condition
 * object on first need, and SetConditionRequest() puts the wanted chats into it. SelectColumns()
 * and SetItemKey() belong together: both test IsFullRecord(), so a column read by the second has
 * to be selected by the first.
 */
#include "chat/chatiocontactindexsearch.h"

#include <cstdio>
#include <new>

#include "chat/chatcontactsearchcondition.h"
#include "chat/chatiocontactuser.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoContactIndexSearch";

// Reporting places of this unit.
constexpr int kLineColumnsNone = 71;
constexpr int kLineColumnsCondition = 77;
constexpr int kLineColumnsAdd = 96;
constexpr int kLineIconAdd = 118;
constexpr int kLineItemKey = 136;
constexpr int kLineItemIcon = 146;
constexpr int kLineItemUser = 152;

// The contact's member row and user, as a full-record list reads them.
const char* const kContactColumns[] = {
    "m.sid_assign", "m.id",         "m.state_",     "m.updated_time", "u.name_",
    "u.user_state", "u.user_type", "u.main_group", "u.company_name",
};
// These names carry no table prefix, so they must stay unambiguous among the tables of the select.
const char* const kIconColumns[] = {"physical_name", "logical_name", "mime_type"};

}  // namespace

ChatIoContactIndexSearch::ChatIoContactIndexSearch() {
    SetFullRecord(true);
    // The bare column name goes here and GetKeyPrefix() supplies "m.", which together name
    // m.sid_assign, the member's user id.
    SetKeyColumn("sid_assign");
}

ChatIoContactIndexSearch::~ChatIoContactIndexSearch() {
    FreeItems();
    ChatIoContactIndexSearch::DeleteCondition();
}

ChatContactSearchCondition* ChatIoContactIndexSearch::ContactCondition() const {
    // The cast is unchecked and relies on GetCondition() having created the object; before that
    // the result is null.
    return static_cast<ChatContactSearchCondition*>(condition_.get());
}

ChatIoContactUser* ChatIoContactIndexSearch::Contact(int index) const {
    return dynamic_cast<ChatIoContactUser*>(GetItem(index));
}

int ChatIoContactIndexSearch::GetCondition() {
    if (!condition_) condition_.reset(new (std::nothrow) ChatContactSearchCondition());
    return condition_ ? 0 : objcode::kNoMemory;
}

void ChatIoContactIndexSearch::DeleteCondition() { condition_.reset(); }

int ChatIoContactIndexSearch::SetConditionRequest(const CQ5Index* chats) {
    int r = GetCondition();
    if (r != 0) return r;
    // ContactCondition() cannot be null here, since GetCondition() has just returned 0.
    ContactCondition()->SetIdList(chats);
    return 0;
}

int ChatIoContactIndexSearch::SelectColumns(CQ5DataDB* statement) {
    if (!statement) {
        comErrLog("[%s][%d]", kUnit, kLineColumnsNone);
        return objcode::kMissing;
    }
    // Makes sure a condition exists even when SetConditionRequest() was not called; an existing
    // one is kept with its chats.
    int r = GetCondition();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineColumnsCondition, r);
        return r;
    }
    if (!IsFullRecord()) return 0;
    for (const char* column : kContactColumns) {
        r = statement->AddSelectColumn(column);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineColumnsAdd, r);
            return r;
        }
    }
    return IconColumns(statement);
}

int ChatIoContactIndexSearch::IconColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    for (const char* column : kIconColumns) {
        int r = statement->AddSelectColumn(column);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineIconAdd, r);
            return r;
        }
    }
    return 0;
}

int ChatIoContactIndexSearch::GetKeyPrefix(char* buffer) {
    if (!buffer) return objcode::kMissing;
    snprintf(buffer, kKeyPrefixSize, "%s", "m.");
    return 0;
}

void ChatIoContactIndexSearch::DeleteItem(CQ5Object* item) { delete item; }

CQ5Object* ChatIoContactIndexSearch::NewItem() { return new (std::nothrow) ChatIoContactUser(); }

int ChatIoContactIndexSearch::SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) {
    // The base sets the key first; for a list without full records that is all an item gets.
    int r = AppIoIndexSearch::SetItemKey(item, statement, key);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineItemKey, r);
        return r;
    }
    if (!IsFullRecord()) return 0;
    auto* contact = dynamic_cast<ChatIoContactUser*>(item);
    if (!contact || !statement) return objcode::kMissing;
    // Icon and user data come from the same row as the key, so both reads have to happen while the
    // statement still stands on it.
    r = contact->Attachments().ReadRow(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineItemIcon, r);
        return r;
    }
    r = contact->ReadUserColumns(statement);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineItemUser, r);
    return r;
}
