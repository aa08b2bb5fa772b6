/*
 * Manages the groups to which chat rooms are released, each target being a room id, a group id and
 * a flag for the groups below it. Targets enter the item list from form fields or by Load();
 * Save() replaces a room's rows with them, and CheckUserInTargets() tests the signed-in user's
 * groups against them. These methods share the one list, so what was added or loaded earlier
 * decides what is written or checked. Without id_ the list spans rooms, and ToNameValueList()
 * condenses it to one entry for each run of equal room and flag.
 */
#include "chat/chatioindexreleasechattogroup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "app/cq5group.h"
#include "app/cq5groupitems.h"
#include "app/cq5user.h"
#include "chat/chatcontext.h"
#include "chat/chatsqltext.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoIndexReleaseChatToGroup";

// Reporting places of this unit.
constexpr int kLineColumns = 121;
constexpr int kLineWhereNone = 143;
constexpr int kLineWhereId = 151;
constexpr int kLineWhereOwn = 159;
constexpr int kLineReadOrder = 178;
constexpr int kLineRead = 185;
constexpr int kLineItemKey = 201;
constexpr int kLineItemGroup = 208;
constexpr int kLineItemNames = 216;
constexpr int kLineNewItem = 231;
constexpr int kLineFormField = 258;
constexpr int kLineTargetValue = 276;
constexpr int kLineTargetAdd = 284;
constexpr int kLineOwnNoUser = 306;
constexpr int kLineOwnSelect = 318;
constexpr int kLineCheckNoUser = 336;
constexpr int kLineCheckGroups = 343;
constexpr int kLineCheckCode = 352;
constexpr int kLineCheckNone = 378;
constexpr int kLineSaveDelete = 401;
constexpr int kLineSaveDeleteRet = 402;
constexpr int kLineSaveNoGroup = 411;
constexpr int kLineSaveId = 417;
constexpr int kLineSaveWrite = 424;
constexpr int kLineSummaryLoad = 447;
constexpr int kLineSummaryAdd = 469;

const char kNoSubGroups[] = "0";
const char kWithSubGroups[] = "1";

}  // namespace

ChatIoIndexReleaseChatToGroup::ChatIoIndexReleaseChatToGroup() { SetFullRecord(true); }

ChatIoIndexReleaseChatToGroup::~ChatIoIndexReleaseChatToGroup() { FreeItems(); }

ChatIoReleaseChatToGroup* ChatIoIndexReleaseChatToGroup::Target(int index) const {
    return dynamic_cast<ChatIoReleaseChatToGroup*>(GetItem(index));
}

int ChatIoIndexReleaseChatToGroup::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    statement->table.Set(kTable);
    return 0;
}

int ChatIoIndexReleaseChatToGroup::SelectColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->AddSelectColumn("rel.*");
    if (r == 0) r = statement->AddSelectColumn("g.organization_code");
    // SetItemKey() reads these two columns under the same groupNames_ flag, so selecting and
    // reading have to change together.
    if (r == 0 && groupNames_) r = statement->AddSelectColumn("g.name_");
    if (r == 0 && groupNames_) r = statement->AddSelectColumn("g.internal_organization_code");
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineColumns, r);
    return r;
}

int ChatIoIndexReleaseChatToGroup::SetWhere(CQ5DataDB* statement) {
    if (!statement) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNone);
        return objcode::kMissing;
    }
    int r = 0;
    // A room id takes precedence: with id_ set, the own-chats mode has no effect. With neither, no
    // condition is added here and the rows of all rooms qualify.
    if (!id_.IsEmpty()) {
        r = statement->SetKeyQualified("id", &id_, "rel.");
        if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereId, r);
    } else if (ownChats_) {
        r = WhereOwnChats(statement);
        if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereOwn, r);
    }
    return r;
}

int ChatIoIndexReleaseChatToGroup::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = 0;
    // Across rooms the rows are sorted by room and flag, because ToNameValueList() compares a row
    // just with the last one it took and needs equal pairs side by side. For a single room they
    // follow the organization code, which puts a group before the groups whose codes begin with
    // its own.
    if (id_.IsEmpty()) {
        r = comItemAppend("rel.id", "asc", &statement->orderByList, kCondEscaped);
        if (r == 0) r = comItemAppend("rel.include_sub_group", "asc", &statement->orderByList, kCondEscaped);
    } else {
        r = comItemAppend("g.organization_code", "asc", &statement->orderByList, kCondEscaped);
    }
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineReadOrder, r);
        return r;
    }
    r = CQ5DBIndex::ReadFrom(statement);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineRead, r);
    return r;
}

int ChatIoIndexReleaseChatToGroup::SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) {
    int r = CQ5DBIndex::SetItemKey(item, statement, key);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineItemKey, r);
        return r;
    }
    ChatIoReleaseChatToGroup* target = dynamic_cast<ChatIoReleaseChatToGroup*>(item);
    // An item of another type, or a missing statement, is no error: it keeps the key set by the
    // base class and gets no group.
    if (!target || !statement) return 0;
    r = statement->GetItem("group_id", &target->GroupId());
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineItemGroup, r);
        return r;
    }
    if (!groupNames_) return 0;
    r = statement->GetItem("name_", &target->GroupName());
    if (r == 0) r = statement->GetItem("internal_organization_code", &target->InternalOrganizationCode());
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineItemNames, r);
    return r;
}

CQ5Object* ChatIoIndexReleaseChatToGroup::NewItem() {
    CQ5Object* item = new (std::nothrow) ChatIoReleaseChatToGroup();
    // The non-throwing new does not promise to set errno, so ENOMEM is written directly.
    if (!item) comErrLog("[%s:%d] errno[%d]", kUnit, kLineNewItem, ENOMEM);
    return item;
}

void ChatIoIndexReleaseChatToGroup::DeleteItem(CQ5Object* item) { delete item; }

int ChatIoIndexReleaseChatToGroup::SetFormField(const char* name, const char* value) {
    const char* include = nullptr;
    // The field name carries the flag and the value carries the group: "release_target_group_id"
    // gives "0", "release_target_group_id_with_sub" gives "1". The comparison is case-sensitive,
    // and other names return kUnknownField without a log line.
    if (name && strcmp(name, "release_target_group_id") == 0)
        include = kNoSubGroups;
    else if (name && strcmp(name, "release_target_group_id_with_sub") == 0)
        include = kWithSubGroups;
    if (!include) return objcode::kUnknownField;
    int r = AddTarget(value, include);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineFormField, r);
    return r;
}

int ChatIoIndexReleaseChatToGroup::AddTarget(const char* groupId, const char* include) {
    // A target without a group would make Save change every row of the room.
    CQ5IdH group;
    CyubUseFlg sub;
    // Both values are tried in local objects before an item exists, so a refused value leaves the
    // list unchanged.
    int r = group.Set(groupId);
    if (r == 0) r = sub.Set(include);
    // A flag that is accepted but empty is refused as well, since it would not say whether the
    // groups below belong to the target.
    if (r == 0 && sub.IsEmpty()) r = q5code::kRequired;
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineTargetValue, r);
        return r;
    }
    // The item starts with an empty id because the room is not known at this point; Save() fills
    // it in through SetId().
    r = AddByKey("", true);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineTargetAdd, r);
        return r;
    }
    // Relies on AddByKey() having put the new item at the end of the list.
    ChatIoReleaseChatToGroup* target = Target(GetCount() - 1);
    target->GroupId().Set(group.Get());
    target->IncludeSubGroup().Set(sub.Get());
    return 0;
}

void ChatIoIndexReleaseChatToGroup::SetOwnChatsMode(bool on) { ownChats_ = on; }

int ChatIoIndexReleaseChatToGroup::WhereOwnChats(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    ChatContext* app = chatContext();
    // A missing context is turned into the empty id, so one test covers it together with nobody
    // being signed in.
    const char* user = app ? app->SignedInUserId() : "";
    if (!*user) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineOwnNoUser, appcode::kNoLoginUser);
        return appcode::kNoLoginUser;
    }
    std::string select;
    try {
        // The select is added raw, so the user id is made a literal here.
        select = "select id from TM_CHAT where created_by=" + chatSqlLiteral(user) + " and chat_state in('0','3')";
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // Longer text is refused with kTextTooLong before it reaches the statement; a text of exactly
    // kMaxOwnChatsSelect characters still passes.
    int r = select.size() > static_cast<size_t>(kMaxOwnChatsSelect)
                ? objcode::kTextTooLong
                : comItemAppend("rel.id", select.c_str(), &statement->inList, kCondRaw);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineOwnSelect, r);
    return r;
}

int ChatIoIndexReleaseChatToGroup::ReadTargetCode(ChatIoReleaseChatToGroup* target) {
    CQ5Group group;
    int r = group.LoadById(target->GroupId().Get());
    if (r != 0) return r;
    r = target->OrganizationCode().Set(group.OrganizationCode().Get());
    // Set after a successful read alone, so later checks do not load the group again. The flag is
    // needed because an empty code is a valid result and could not be told from a code not yet
    // read.
    if (r == 0) target->SetCodeRead(true);
    return r;
}

bool ChatIoIndexReleaseChatToGroup::InTarget(const ChatIoReleaseChatToGroup& target, const char* groupId,
                                             const char* groupCode) {
    const bool itself = strcmp(groupId, target.GroupId().Get()) == 0;
    // Without subgroups the ids alone decide. That is why CheckUserInTargets() reads the code just
    // for targets that include them.
    if (!target.IncludesSubGroups()) return itself;
    // The target's group or any group below it. The empty code is a prefix
    // of every code: it stands for every group only for the root, the top
    // level; any other group without a code (rows of older deployments) has
    // no groups below it that a code could tell, so only its own members
    // are in.
    const char* code = target.OrganizationCode().Get();
    if (!*code) return itself || CQ5Group::IsRootOrNone(target.GroupId().Get());
    // A group lies below the target when its code begins with the target's code. With the target
    // code "0102", four characters are compared: "010205" and "0102" itself match, "0103" does
    // not.
    return strncmp(groupCode, code, strlen(code)) == 0;
}

int ChatIoIndexReleaseChatToGroup::CheckUserInTargets() {
    AppContext* app = appContext();
    CQ5User* user = app ? app->GetLoginUser() : nullptr;
    if (!user) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCheckNoUser, appcode::kNoLoginUser);
        return appcode::kNoLoginUser;
    }
    // The codes of the user's groups are read with them.
    int r = user->SetGroupsFull(true);
    if (r == 0) r = user->LoadGroups();
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCheckGroups, r);
        return r;
    }
    const CQ5GroupItems* groups = user->GroupList();
    // Nothing here loads the targets, so the caller has to fill the list first. With an empty list
    // the loop is passed over and the user is refused. One matching pair of target and group is
    // enough to return 0.
    for (int t = 0; t < GetCount(); ++t) {
        ChatIoReleaseChatToGroup* target = Target(t);
        if (!target) continue;
        if (target->IncludesSubGroups() && !target->IsCodeRead()) {
            r = ReadTargetCode(target);
            // A target whose group is gone matches nobody.
            if (r == objcode::kNoRow) continue;
            if (r != 0) {
                comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCheckCode, r);
                return r;
            }
        }
        // A user without a group list simply matches no target.
        for (int g = 0; groups && g < groups->GetCount(); ++g) {
            const CQ5Group* group = dynamic_cast<const CQ5Group*>(groups->GetItem(g));
            if (group && InTarget(*target, group->GetId(), group->OrganizationCode().Get())) return 0;
        }
    }
    comErrLog("[%s:%d]", kUnit, kLineCheckNone);
    return appcode::kLevelRefused;
}

int ChatIoIndexReleaseChatToGroup::Save(const char* roomId, bool force) {
    if (!roomId || !*roomId) return objcode::kMissing;
    // An empty list without force leaves the stored rows alone. With force the rows are deleted
    // and nothing is written after them, which is how a room loses its last target.
    if (GetCount() > 0 || force) {
        ChatIoReleaseChatToGroup rows;
        // No group is set in this record, so the delete covers all targets of the room and not a
        // single one.
        int r = rows.Delete(roomId);
        // A room that had no targets yet reports kNoRow, which is no failure here.
        if (r != 0 && r != objcode::kNoRow) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSaveDelete, r);
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSaveDeleteRet, r);
            return r;
        }
    }
    CQ5DataIO io;
    for (int i = 0; i < GetCount(); ++i) {
        ChatIoReleaseChatToGroup* target = Target(i);
        if (!target) continue;
        // A row without group would change every row of the room.
        if (target->GroupId().IsEmpty()) {
            comErrLog("[%s:%d]", kUnit, kLineSaveNoGroup);
            return q5code::kRequired;
        }
        int r = target->SetId(roomId);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSaveId, r);
            return r;
        }
        r = io.ChangeOrInsert(target);
        // The items stay in the list after io is destroyed, so the link to its statement is cut
        // before the result is tested, on success and failure alike.
        target->SetStatementIndex(-1);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSaveWrite, r);
            return r;
        }
    }
    return 0;
}

int ChatIoIndexReleaseChatToGroup::ToNameValueList() {
    // The summary is built once; while it has entries, later calls return at once and do not look
    // at the list again.
    if (summary_.Count() > 0) return 0;
    // Targets already in the list are used as they are; an empty list is loaded under the
    // conditions of SetWhere().
    if (GetCount() == 0) {
        int r = Load();
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSummaryLoad, r);
            return r;
        }
    }
    std::string room, sub;
    // Needed for the first row: room and sub start empty, and a first row with empty values would
    // otherwise pass for a repetition.
    bool any = false;
    for (int i = 0; i < GetCount(); ++i) {
        const ChatIoReleaseChatToGroup* target = Target(i);
        if (!target) continue;
        const char* s = target->IncludeSubGroup().Get();
        // The rows (r1,"0"), (r1,"0"), (r1,"1"), (r2,"1") give three entries with the indexes 0, 2
        // and 3: the second row repeats the first, the third differs in the flag and the fourth in
        // the room. The index is thus the position of the first row of its run.
        if (any && room == target->GetId() && sub == s) continue;
        char index[16];
        snprintf(index, sizeof index, "%d", i);
        int r = summary_.AddInChild(target->GetId(), s, index);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSummaryAdd, r);
            return r;
        }
        room = target->GetId();
        sub = s;
        any = true;
    }
    return 0;
}
