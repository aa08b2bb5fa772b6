// The unread counters of a room's members (chatiochatmember.h): one UPDATE of
// TM_CHAT_MEMBER each, reported under "ChatIoChatMember_sql". The room id is
// always the first statement parameter (the one the trace writes); the
// message and user ids, states, amounts and the time follow as parameters,
// never in the text. Only the column names and the bound come from here.
//
// Every counter stays within 0 .. 999999999: an increment skips a row at the
// bound, a read subtracts in the statement itself and stops at 0, so that a
// message counted by another process after this object was loaded is not
// lost.
#include "chat/chatiochatmember.h"

#include <string>
#include <vector>

#include "chat/chatcontext.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoChatMember_sql";

// Reporting places of this unit.
constexpr int kLineIncrement = 96;
constexpr int kLineMention = 143;
constexpr int kLineRead = 214;
constexpr int kLineClear = 257;

const char kAccepted[] = "a";
const char kSystemKind[] = "s";
const char kContactKind[] = "c";

// The four counters in the order of the read amounts.
const char* const kReadCounters[ChatIoChatMember::kReadAmounts] = {
    "unread_contact_count", "unread_count", "unread_system_count", "unread_mention_count"};

// The signed-in user's id, "" for none (also without application object).
std::string signedInUser() {
    ChatContext* app = chatContext();
    const char* id = app ? app->SignedInUserId() : nullptr;
    return id ? id : "";
}

// An UPDATE whose parameters after the room id ($1) are numbered as they
// are added.
class CounterUpdate {
public:
    explicit CounterUpdate(const char* chatId) : chatId_(chatId) {}

    // "$n" of a new parameter.
    std::string Param(std::string value) {
        params_.push_back(std::move(value));
        return "$" + std::to_string(params_.size() + 1);
    }
    // One more SET entry or WHERE condition, program text.
    void Set(const std::string& entry) { sets_ += (sets_.empty() ? "" : ",") + entry; }
    void Where(const std::string& condition) { where_ += " AND " + condition; }

    // Runs it; no row changed counts as success.
    int Execute() const {
        const std::string sql = "UPDATE TM_CHAT_MEMBER SET " + sets_ + " WHERE id=$1" + where_;
        std::vector<const char*> values;
        for (const std::string& p : params_) values.push_back(p.c_str());
        int r = comDBExecute(sql.c_str(), chatId_, values.data(), static_cast<int>(values.size()));
        return r == objcode::kNoRow ? 0 : r;
    }

private:
    const char* chatId_;
    std::vector<std::string> params_;
    std::string sets_;
    std::string where_;
};

const std::string kBound = std::to_string(ChatIoChatMember::kUnreadLimit);

// counter = counter + 1 below the bound (a NULL counter counts as 0).
void addOne(CounterUpdate* u, const std::string& counter) {
    u->Set(counter + "=COALESCE(" + counter + ",0)+1");
    u->Where("COALESCE(" + counter + ",0)<" + kBound);
}

int failed(int code, int line) {
    if (code != 0) comErrLog("[%s:%d] ret[%d]", kUnit, line, code);
    return code;
}

}  // namespace

int ChatIoChatMember::IncrementUnread(const char* chatId, const char* messageKind, bool excludeSender,
                                      bool allStates) {
    SetTimes(created_time_, nullptr);
    const std::string kind = messageKind ? messageKind : "";
    const char* counter = kind == kSystemKind ? "unread_system_count"
                          : kind == kContactKind ? "unread_contact_count"
                                                 : "unread_count";
    CounterUpdate u(chatId);
    addOne(&u, counter);
    u.Set("updated_time=" + u.Param(updated_time_));
    if (!allStates) u.Where("state_=" + u.Param(kAccepted));
    const std::string sender = signedInUser();
    if (excludeSender && !sender.empty()) u.Where("sid_assign<>" + u.Param(sender));
    return failed(u.Execute(), kLineIncrement);
}

int ChatIoChatMember::IncrementMentions(const char* chatId, const char* messageId) {
    SetTimes(created_time_, nullptr);
    CounterUpdate u(chatId);
    addOne(&u, "unread_mention_count");
    u.Set("updated_time=" + u.Param(updated_time_));
    u.Where("sid_assign IN (SELECT sid_assign FROM TT_CHAT_MSG_MENTION_MEMBER WHERE id=" +
            u.Param(messageId ? messageId : "") + ")");
    const std::string sender = signedInUser();
    if (!sender.empty()) u.Where("sid_assign<>" + u.Param(sender));
    return failed(u.Execute(), kLineMention);
}

int ChatIoChatMember::SetReadPosition(const char* chatId, const char* readMessageId, bool touchTime,
                                      const int* amounts, bool allStates) {
    const std::string reader = signedInUser();
    if (reader.empty()) return 0;
    SetTimes(created_time_, nullptr);
    CounterUpdate u(chatId);
    u.Set("read_message_id=" + u.Param(readMessageId ? readMessageId : ""));
    if (touchTime) {
        u.Set("updated_time=" + u.Param(updated_time_));
    } else if (amounts && amounts[0] >= 0) {
        // Subtracted from the row as it is now, never below 0; a negative
        // amount reads nothing and never raises a counter.
        for (int i = 0; i < kReadAmounts; ++i) {
            const int amount = amounts[i] < 0 ? 0 : amounts[i];
            const std::string c = kReadCounters[i];
            u.Set(c + "=GREATEST(COALESCE(" + c + ",0)-" + u.Param(std::to_string(amount)) + "::integer,0)");
        }
    } else {
        for (const char* c : kReadCounters) u.Set(std::string(c) + "=0");
    }
    u.Where("sid_assign=" + u.Param(reader));
    if (!allStates) u.Where("state_=" + u.Param(kAccepted));
    return failed(u.Execute(), kLineRead);
}

int ChatIoChatMember::ClearUnread() {
    const std::string reader = signedInUser();
    if (reader.empty()) return 0;
    SetTimes(created_time_, nullptr);
    CounterUpdate u(chatId_.Get());
    for (const char* c : kReadCounters) u.Set(std::string(c) + "=0");
    u.Where("sid_assign=" + u.Param(reader));
    u.Where("state_=" + u.Param(kAccepted));
    return failed(u.Execute(), kLineClear);
}
