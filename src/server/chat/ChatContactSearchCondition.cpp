/*
 * Builds the statement parts that list a user's contacts, that is, the other members of the chats
 * the owner takes part in. SetField stores the filters, SetTable turns the owner, label and sort
 * name into joins, and SetWhere and KeywordCondition add the conditions. The table aliases m, u,
 * c, l and g made in SetTable tie these steps together, since conditions and sort columns refer to
 * them. sort_name_ is shared as well: it decides on a join in SetTable and on the tie-breaker in
 * SetOrder.
 */
#include "chat/chatcontactsearchcondition.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "app/appcodes.h"
#include "chat/chatcontext.h"
#include "chat/chatsqltext.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatContactSearchCondition";

// Reporting places of this unit.
constexpr int kLineFieldNoName = 96;
constexpr int kLineFieldSet = 118;
constexpr int kLineFieldBase = 124;
constexpr int kLineTableNoOwner = 151;
constexpr int kLineTableNoOwnerRet = 152;
constexpr int kLineTableLong = 198;
constexpr int kLineWhere = 231;
constexpr int kLineKeyOwner = 254;
constexpr int kLineKeyChat = 261;
constexpr int kLineKeyIds = 268;
constexpr int kLineWord = 286;
constexpr int kLineWordItem = 299;
constexpr int kLineOrderBase = 336;
constexpr int kLineOrderSequence = 343;

const char kAccepted[] = "a";
const char kSequence[] = "sequence";
const char kSequenceColumn[] = "u.sequence_";
const char kAsc[] = "asc";

// Keeps a null pointer away from the %s of a log line.
const char* orEmpty(const char* s) { return s ? s : ""; }

// Refuses a plain signed-in user's request for another user's contacts.
int CheckOwnerRight(const char* value) {
    ChatContext* app = chatContext();
    const char* self = app ? app->SignedInUserId() : "";
    // An empty value passes because Owner then falls back to the signed-in user. A non-empty self
    // implies that app is not null, so the admin test must stay last.
    if (!value || !*value || !*self || strcmp(value, self) == 0 || app->SignedInUserIsAdmin()) return 0;
    return appcode::kLevelRefused;
}

}  // namespace

ChatContactSearchCondition::ChatContactSearchCondition() { member_state_.Set(kAccepted); }

ChatContactSearchCondition::~ChatContactSearchCondition() = default;

// An explicit user_id_ wins over the signed-in user. With neither the result is "", which SetTable
// refuses.
const char* ChatContactSearchCondition::Owner() const {
    if (!user_id_.IsEmpty()) return user_id_.Get();
    ChatContext* app = chatContext();
    return app ? app->SignedInUserId() : "";
}

int ChatContactSearchCondition::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s][%d]", kUnit, kLineFieldNoName);
        return objcode::kMissing;
    }
    CQ5Id* filter = nullptr;
    if (strcasecmp(name, "chat_id") == 0) {
        filter = &chat_id_;
    } else if (strcasecmp(name, "label_id") == 0) {
        filter = &label_id_;
    } else if (strcasecmp(name, "user_id") == 0) {
        filter = &user_id_;
    }
    if (!filter) {
        int r = AppSearchCondition::SetField(name, value);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineFieldBase, r);
        return r;
    }
    // The right is checked before Set, so a refused user id leaves the earlier filter as it was.
    // The chat and label filters need no such check here.
    int r = filter == &user_id_ ? CheckOwnerRight(value) : 0;
    if (r == 0) r = filter->Set(value);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]name[%s]val[%s]", kUnit, kLineFieldSet, r, name, orEmpty(value));
    return r;
}

std::string ChatContactSearchCondition::ChatSelect(const char* owner) const {
    std::string sql = chatMemberChatsSelect(",m.unread_count,m.unread_system_count,m.unread_contact_count", owner,
                                            assistantMode_ ? "t" : "u");
    // Both texts begin with "and", so the select made before must end inside its WHERE clause.
    // State '0' is accepted in both cases, '3' only with includeSuspended_.
    sql += includeSuspended_ ? " and chat_state in('0','3')" : "  and chat_state='0'";
    return sql;
}

// Joins members to their user rows and to the owner's chats. The owner appears only in the inner
// chat select; KeyCondition later removes his own member rows.
int ChatContactSearchCondition::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    const char* owner = Owner();
    if (!*owner) {
        comErrLog("[%s:%d]", kUnit, kLineTableNoOwner);
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineTableNoOwnerRet, objcode::kMissing);
        return objcode::kMissing;
    }
    std::string table;
    try {
        const std::string chats = ChatSelect(owner);
        // The inner select has its own limit, tested before the joins are added; the whole text is
        // tested again below. Text that is too long is an error, never cut.
        if (chats.size() > static_cast<size_t>(kMaxChatSelect)) {
            comErrLog("[%s:%d]", kUnit, kLineTableLong);
            return objcode::kTextTooLong;
        }
        table = std::string("TM_CHAT_MEMBER m inner join TM_USER u on m.sid_assign=u.id and u.user_state") +
                (includeSuspended_ ? " in('0','3')" : " ='0'") + " inner join (" + chats + ") c on c.id=m.id";
        // An inner join, so contacts without the label drop out. The id goes straight into the SQL
        // text and therefore has to pass through chatSqlLiteral.
        if (!label_id_.IsEmpty())
            table += " inner join TMPR_CONTACT_LABEL_USER l on l.sid_assign=m.sid_assign and l.id=" +
                     chatSqlLiteral(label_id_.Get());
        // Alias g exists only for this sort name. The comparison must stay the same as in
        // OrderColumn, or the ORDER BY would name a table that was not joined. The outer join
        // keeps users without a main group.
        if (strcmp(sort_name_.Get(), "main_group") == 0) table += " left outer join TM_GROUP g on u.main_group=g.id";
        // The test on sid_attach belongs to the join condition; in the WHERE clause it would drop
        // users without an attachment.
        table += " left outer join TM_ATTACH_USER att on u.id=att.id and sid_attach=1";
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    if (table.size() > static_cast<size_t>(kMaxTableText)) {
        comErrLog("[%s:%d]", kUnit, kLineTableLong);
        return objcode::kTextTooLong;
    }
    return statement->table.Set(table.c_str());
}

int ChatContactSearchCondition::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = AppSearchCondition::SetWhere(statement);
    // Each step runs only when the one before returned 0, so r holds the first failure.
    if (r == 0) r = comItemSet("m.state_", member_state_.Get(), &statement->eqList, kCondEscaped);
    if (r == 0) r = KeyCondition(statement);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhere, r);
    return r;
}

int ChatContactSearchCondition::KeyCondition(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // The other member, never the owner himself.
    int r = comItemSet("m.sid_assign", Owner(), &statement->neList, kCondEscaped);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyOwner, r);
        return r;
    }
    // A single chat id takes precedence: the method returns here and idList_ is not looked at.
    if (!chat_id_.IsEmpty()) {
        r = comItemSet("m.id", chat_id_.Get(), &statement->eqList, kCondEscaped);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyChat, r);
        return r;
    }
    // A null list means no restriction by id, not an empty result.
    if (!idList_) return 0;
    r = AddIdList(statement, idList_);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyIds, r);
    return r;
}

int ChatContactSearchCondition::KeywordCondition(CQ5DataDB* statement, const char* word) {
    // A word of exactly kMaxWordBytes bytes is already refused.
    if (!statement || !word || strlen(word) >= static_cast<size_t>(kMaxWordBytes)) {
        comErrLog("[%s][%d]", kUnit, kLineWord);
        return objcode::kMissing;
    }
    std::string pattern;
    try {
        // The word "abc" becomes "%abc%" and so matches anywhere in a column.
        pattern = "%" + std::string(word) + "%";
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    ChatContext* app = chatContext();
    // Addresses are searched only outside assistant mode and for a user allowed "email"; otherwise
    // a hit could reveal an address the user may not see.
    const bool email = !assistantMode_ && app && app->UserAllowed("email", false);
    // One OR group: any column holding any word. The outer '%' stay
    // wildcards; the builder escapes the word's own.
    for (const char* column : {"u.name_", email ? "u.email_" : nullptr, "u.other_name"}) {
        // A null entry stands for the e-mail column left out above.
        if (!column) continue;
        int r = comItemAppend(column, pattern.c_str(), &statement->likeList, kCondIlikeOr);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWordItem, r);
            return r;
        }
    }
    return 0;
}

// Maps the sort name to a column of the tables joined in SetTable. Names are compared with case,
// and a null column or kind is skipped.
void ChatContactSearchCondition::OrderColumn(std::string* column, int* kind) {
    const char* name = sort_name_.Get();
    int k = kCondEscaped;
    std::string c;
    if (strcmp(name, "updated_time") == 0) {
        c = "m.updated_time";
    } else if (strcmp(name, "main_group") == 0) {
        // Users without a main group are sorted by their company name instead.
        c = "COALESCE(g.name_,u.company_name)";
        k = kCondRaw;  // missing names first ascending, last descending
    } else {
        c = kSequenceColumn;
        // Writing the fallback back into sort_name_ lets SetOrder see that the sequence is already
        // the main sort key.
        sort_name_.Set(kSequence);
    }
    if (kind) *kind = k;
    if (column) *column = c;
}

int ChatContactSearchCondition::SetOrder(CQ5DataDB* statement) {
    int r = AppSearchCondition::SetOrder(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineOrderBase, r);
        return r;
    }
    // For example, "updated_time" gives m.updated_time followed by u.sequence_ ascending, while
    // "sequence" needs no second entry for the same column.
    if (strcmp(sort_name_.Get(), kSequence) == 0) return 0;
    // Ties are broken by the user's sequence.
    r = comItemAppend(kSequenceColumn, kAsc, &statement->orderByList, kCondEscaped);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineOrderSequence, r);
    return r;
}
