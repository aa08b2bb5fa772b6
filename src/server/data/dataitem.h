// DataItem: the one node type of the data layer's statement lists. The same
// node serves column items, conditions (">", "<", "=", "!=", LIKE, IN,
// EXISTS), select columns, GROUP BY and ORDER BY entries; the SQL text builder
// (q5data_db.h) reads its kind differently per list.
//
// A list is a DataItemList: singly linked, kept in insertion order, owning its
// nodes and their values.
//
// The name of a node always goes into the SQL text as it is (it is a column
// name or an SQL expression such as "LOWER(email_)"). Names come only from
// the program's own code, never from outside input.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// How a node's value is written. The values are those the statements store
// (an int chosen at run time, 0 or 1, is a valid ConditionKind too).
enum ConditionKind : int {
    kCondEscaped = 0,       // quoted literal, quotes doubled; "=": IS NULL when empty
    kCondRaw = 1,           // SQL fragment made by the program, inserted as it is
    kCondQuoted = 2,        // quoted literal; "=": c='' when empty
    kCondQuoted3 = 3,       // as kCondQuoted
    kCondParam = 4,         // UPDATE/INSERT: numbered parameter "$n"
    kCondIlikeOr = 7,       // LIKE list: ILIKE, OR-chained with its kind 7/17 neighbours
    kCondIlike = 8,         // LIKE list: ILIKE with the outer wildcards kept
    kCondNotLike = 9,       // LIKE list: NOT LIKE '%v%'
    kCondStrict = 10,       // ">"/"<" lists: c>'v' / c<'v'
    kCondStrictRaw = 11,    // ">"/"<" lists: c>v / c<v, raw
    kCondIlikeOr17 = 17,    // as kCondIlikeOr
    kCondIlike18 = 18,      // as kCondIlike
    kCondIlikePattern = 20, // LIKE list: ILIKE with the value used as the pattern
};

struct DataItem {
    static constexpr std::size_t kNameSize = 128;  // names are cut to 127 bytes

    DataItem() = default;
    DataItem(std::string_view name, std::string_view value, ConditionKind kind);
    DataItem(const DataItem&) = delete;
    DataItem& operator=(const DataItem&) = delete;
    ~DataItem();  // frees the rest of the chain without recursion

    // Copies name, cut to kNameSize - 1 bytes.
    void SetName(std::string_view text);
    DataItem* Next() const { return next.get(); }

    char name[kNameSize] = {0};
    std::string value;  // "" stands for "no value"
    int isNull = 0;     // set by the statement objects; the builder does not read it
    ConditionKind kind = kCondEscaped;
    std::unique_ptr<DataItem> next;
};

class DataItemList {
public:
    DataItemList() = default;
    DataItemList(const DataItemList&) = delete;
    DataItemList& operator=(const DataItemList&) = delete;
    DataItemList(DataItemList&&) noexcept = default;
    DataItemList& operator=(DataItemList&&) noexcept = default;
    ~DataItemList() = default;

    DataItem* First() const { return head_.get(); }
    bool IsEmpty() const { return !head_; }
    std::size_t Count() const;

    // Appends a new node at the end; returns it. Throws std::bad_alloc.
    DataItem* Append(std::string_view name, std::string_view value, ConditionKind kind);
    // Links node directly after pos, or at the front when pos is null; pos must
    // belong to this list. Returns the linked node.
    DataItem* InsertAfter(DataItem* pos, std::unique_ptr<DataItem> node);
    // Unlinks the node after pos (the first node when pos is null) and hands
    // it back; null when there is none.
    std::unique_ptr<DataItem> UnlinkAfter(DataItem* pos);
    void Clear() { head_.reset(); }

private:
    std::unique_ptr<DataItem> head_;
};
