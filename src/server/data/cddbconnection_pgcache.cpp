// The statement cache of CdDBConnection_PG (cddbconnection_pgcache.h) and
// the sending of a statement through it.
//
// Planning the statement can cost the server more than running it: a text
// with parameters is therefore prepared once per session and then run by
// name. What the caller sees does not change: a text that fails to prepare
// fails with the very error it would give when run (the server parses and
// checks it the same way), and nothing of it is kept; the trace and the hooks
// see the statement once, as before; the names are the connection's own and
// never outlive their session.
#include "data/cddbconnection_pgcache.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <libpq-fe.h>

namespace {

const int kNameSize = 32;
const int kDeallocateSize = 64;

// The server refuses to run a prepared statement whose result columns would
// differ from those it was prepared with (a table under it gained or lost a
// column). It says so before running anything.
bool RefusedForChangedColumns(const PGresult* r) {
    if (PQresultStatus(r) != PGRES_FATAL_ERROR) return false;
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (!state || strcmp(state, "0A000") != 0) return false;
    // The source function names the check whatever the server's language;
    // the message is the English text of it.
    const char* function = PQresultErrorField(r, PG_DIAG_SOURCE_FUNCTION);
    const char* message = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    return (function && strcmp(function, "RevalidateCachedQuery") == 0) ||
           (message && strcmp(message, "cached plan must not change result type") == 0);
}

}  // namespace

CdDBConnection_PG::StatementCache::Entry* CdDBConnection_PG::StatementCache::Find(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, it->second);
    return &*it->second;
}

CdDBConnection_PG::StatementCache::Entry* CdDBConnection_PG::StatementCache::Add(std::string_view sql,
                                                                                 std::string name,
                                                                                 std::string* dropped) {
    dropped->clear();
    Remove(sql);
    lru_.push_front(Entry{std::string(sql), std::move(name)});
    index_.emplace(lru_.front().sql, lru_.begin());
    if (lru_.size() > capacity_) {
        *dropped = std::move(lru_.back().name);
        index_.erase(lru_.back().sql);
        lru_.pop_back();
    }
    return &lru_.front();
}

void CdDBConnection_PG::StatementCache::Remove(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return;
    List::iterator node = it->second;
    index_.erase(it);
    lru_.erase(node);
}

void CdDBConnection_PG::StatementCache::Clear() {
    index_.clear();
    lru_.clear();
}

std::string CdDBConnection_PG::StatementCache::NextName() {
    char name[kNameSize];
    snprintf(name, sizeof name, "qv_stmt_%llu", ++serial_);
    return name;
}

PGresult* CdDBConnection_PG::Send(const char* sql, int n, const char* const* values) {
    int64_t deadline = StatementDeadline();
    if (n == 0 || !cacheOn_) return SendOnce(sql, n, values, deadline);
    return SendPrepared(sql, n, values, deadline);
}

PGresult* CdDBConnection_PG::SendOnce(const char* sql, int n, const char* const* values, int64_t deadline) {
    return Await(PQsendQueryParams(pgConn_.get(), sql, n, nullptr, n ? values : nullptr, nullptr, nullptr, 0),
                 deadline);
}

PGresult* CdDBConnection_PG::SendPrepared(const char* sql, int n, const char* const* values, int64_t deadline) {
    StatementCache::Entry* entry = cache_->Find(sql);
    // Inside a transaction a refusal for changed columns would abort the
    // transaction, and running again could not help: a statement that
    // returns rows runs there as a one-off, as it always did.
    if (entry && entry->mayReturnRows && PQtransactionStatus(pgConn_.get()) != PQTRANS_IDLE) {
        return SendOnce(sql, n, values, deadline);
    }
    for (bool again = false;; again = true) {
        if (!entry) {
            std::string name = cache_->NextName();
            PGresult* prepared = Await(PQsendPrepare(pgConn_.get(), name.c_str(), sql, n, nullptr), deadline);
            // A refusal is the statement's own error: the caller reports it.
            if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) return prepared;
            PQclear(prepared);
            std::string dropped;
            entry = cache_->Add(sql, std::move(name), &dropped);
            if (!dropped.empty()) {
                Deallocate(dropped.c_str(), deadline);
                if (!pgConn_) return nullptr;  // past the deadline
            }
        }
        PGresult* r = Await(
            PQsendQueryPrepared(pgConn_.get(), entry->name.c_str(), n, values, nullptr, nullptr, 0), deadline);
        if (!r) return nullptr;
        // Outside a transaction the refused statement left nothing behind:
        // it is prepared anew, once, and run.
        if (!again && RefusedForChangedColumns(r) && PQtransactionStatus(pgConn_.get()) == PQTRANS_IDLE) {
            PQclear(r);
            std::string stale = entry->name;
            cache_->Remove(sql);
            entry = nullptr;
            Deallocate(stale.c_str(), deadline);
            if (!pgConn_) return nullptr;
            continue;
        }
        ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK) entry->mayReturnRows = false;
        if (status == PGRES_TUPLES_OK) entry->mayReturnRows = true;
        return r;
    }
}

void CdDBConnection_PG::Deallocate(const char* name, int64_t deadline) {
    char sql[kDeallocateSize];
    snprintf(sql, sizeof sql, "DEALLOCATE \"%s\"", name);
    PQclear(Exec(sql, deadline));
}
