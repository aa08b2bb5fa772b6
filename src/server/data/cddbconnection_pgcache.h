// The statement cache of CdDBConnection_PG: the texts of the statements that
// the session has prepared, by the name each was prepared under, in the order
// of their last use; and the names given up whose DEALLOCATE waits until the
// session is idle. Only the connection's own sources include it.
#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/cddbconnection_pg.h"

class CdDBConnection_PG::StatementCache {
public:
    struct Entry {
        std::string sql;
        std::string name;
        // Until a run has shown that the statement returns no rows. Only a
        // statement that returns rows can be refused later because a table
        // under it changed its columns.
        bool mayReturnRows = true;
    };

    explicit StatementCache(size_t capacity) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The entry of sql, now the most recently used; null when there is none.
    Entry* Find(std::string_view sql);
    // Adds sql, prepared under name, as the most recently used. When that
    // makes one entry too many, the least recently used is dropped and its
    // name goes to *dropped (else *dropped is emptied).
    Entry* Add(std::string_view sql, std::string name, std::string* dropped);
    void Remove(std::string_view sql);
    // Drops the entry prepared under name, if any, and forgets that name
    // among the deferred ones too: the session no longer has it.
    void Forget(std::string_view name);
    // Every entry and every deferred name.
    void Clear();
    size_t Size() const { return lru_.size(); }
    // A name that no statement of this connection has had.
    std::string NextName();

    // A name given up that the session still holds; it is deallocated once
    // the session is idle.
    void Defer(std::string name) { deferred_.push_back(std::move(name)); }
    // The oldest deferred name, which leaves the list; false when none.
    bool TakeDeferred(std::string* name);
    bool HasDeferred() const { return !deferred_.empty(); }

private:
    using List = std::list<Entry>;
    List lru_;  // most recently used first
    std::vector<std::string> deferred_;
    // Keys view the texts held in lru_, whose nodes never move.
    std::unordered_map<std::string_view, List::iterator> index_;
    size_t capacity_;
    unsigned long long serial_ = 0;
};
