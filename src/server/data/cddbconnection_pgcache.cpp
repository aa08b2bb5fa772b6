// The statement cache of CdDBConnection_PG (cddbconnection_pgcache.h) and
// the sending of a statement through it.
//
// Planning the statement can cost the server more than running it: a text
// with parameters is therefore prepared once per session and then run by
// name. What the caller sees does not change: a text that fails to prepare
// fails with the very error it would give when run (the server parses and
// checks it the same way), and nothing of it is kept; a cached statement
// that the server refuses because what it holds of it has gone stale (the
// tables under it changed their column types or columns, or the session
// dropped its prepared statements) is prepared anew and run once more where
// that can not touch the caller's transaction; the error texts read as the
// one-off statement's; the trace and the hooks see the statement once, as
// before; the names are the connection's own and never outlive their
// session.
#include "data/cddbconnection_pgcache.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include <libpq-fe.h>

namespace {

const int kNameSize = 32;
const int kDeallocateSize = 64;

std::string_view StateOf(const PGresult* r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state ? state : "";
}

// The server refuses to run a prepared statement whose result columns would
// differ from those it was prepared with (a table under it gained or lost a
// column). It says so before running anything.
bool RefusedForChangedColumns(const PGresult* r) {
    // The source function names the check whatever the server's language;
    // the message is the English text of it.
    const char* function = PQresultErrorField(r, PG_DIAG_SOURCE_FUNCTION);
    const char* message = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    return (function && strcmp(function, "RevalidateCachedQuery") == 0) ||
           (message && strcmp(message, "cached plan must not change result type") == 0);
}

// The server analyses a cached statement again, with the parameter types it
// was prepared with, before it runs it when a table under it has changed;
// an error of that analysis comes without a context. One raised while
// something ran (a function that the statement calls) has one.
bool RaisedByAnalysis(const PGresult* r) {
    const char* context = PQresultErrorField(r, PG_DIAG_CONTEXT);
    return !context || !*context;
}

// Raised while the text of a parameter was read as its prepared type, before
// anything ran: the only context is the one that names the parameter
// ("unnamed portal parameter $1 ..." in English).
bool RaisedForParameter(const PGresult* r) {
    const char* context = PQresultErrorField(r, PG_DIAG_CONTEXT);
    if (!context || strchr(context, '\n')) return false;
    for (const char* p = strchr(context, '$'); p; p = strchr(p + 1, '$')) {
        if (isdigit(static_cast<unsigned char>(p[1]))) return true;
    }
    return false;
}

// The session has no prepared statement of that name (any more).
bool NameUnknown(const PGresult* r, const std::string& name) {
    if (StateOf(r) != "26000") return false;
    const char* message = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    return message && strstr(message, ("\"" + name + "\"").c_str()) != nullptr;
}

// The server refused the cached statement for what it holds of it, before
// running anything: a new prepare of the same text runs as the one-off would
// (or fails as it would).
bool RefusedAsStale(const PGresult* r, const std::string& name) {
    if (PQresultStatus(r) != PGRES_FATAL_ERROR) return false;
    std::string_view state = StateOf(r);
    if (state == "0A000") return RefusedForChangedColumns(r);
    if (state == "26000") return NameUnknown(r, name);
    if (state == "22P02") return RaisedForParameter(r);
    // A parameter's prepared type that no longer fits the column or the
    // operator beside it, or that can no longer be decided.
    if (state == "42804" || state == "42883" || state == "42P18") return RaisedByAnalysis(r);
    return false;
}

const char* SkipBlanksAndComments(const char* p) {
    for (;;) {
        while (isspace(static_cast<unsigned char>(*p))) ++p;
        if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = strstr(p + 2, "*/");
            p = end ? end + 2 : p + strlen(p);
        } else {
            return p;
        }
    }
}

// The key word `word` (lower case) at *p in any case, not followed by more
// of a name; on a match *p moves past it and the blanks after it.
bool TakeWord(const char** p, const char* word) {
    size_t len = strlen(word);
    for (size_t i = 0; i < len; ++i) {
        if (tolower(static_cast<unsigned char>((*p)[i])) != word[i]) return false;
    }
    unsigned char next = static_cast<unsigned char>((*p)[len]);
    if (isalnum(next) || next == '_' || next == '$') return false;
    *p = SkipBlanksAndComments(*p + len);
    return true;
}

// The name a statement names at p: a quoted name as written, an unquoted
// one in lower case as the server folds it; "" when there is none.
std::string TakeName(const char* p) {
    std::string name;
    if (*p == '"') {
        for (++p; *p; ++p) {
            if (*p == '"' && p[1] != '"') return name;
            if (*p == '"') ++p;
            name += *p;
        }
        return "";
    }
    for (; isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$'; ++p) {
        name += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    return name;
}

// What a one-off statement of the caller drops of the session's prepared
// statements: all of them (DEALLOCATE [PREPARE] ALL, DISCARD ALL), the one
// named in *name (DEALLOCATE [PREPARE] name), or nothing.
enum class Drops { kNothing, kOne, kAll };
Drops DropsPrepared(const char* sql, std::string* name) {
    const char* p = SkipBlanksAndComments(sql);
    if (TakeWord(&p, "discard")) return TakeWord(&p, "all") ? Drops::kAll : Drops::kNothing;
    if (!TakeWord(&p, "deallocate")) return Drops::kNothing;
    TakeWord(&p, "prepare");
    if (TakeWord(&p, "all")) return Drops::kAll;
    *name = TakeName(p);
    return name->empty() ? Drops::kNothing : Drops::kOne;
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

void CdDBConnection_PG::StatementCache::Forget(std::string_view name) {
    for (const Entry& e : lru_) {
        if (e.name == name) {
            Remove(e.sql);
            break;
        }
    }
    std::erase(deferred_, name);
}

void CdDBConnection_PG::StatementCache::Clear() {
    index_.clear();
    lru_.clear();
    deferred_.clear();
}

bool CdDBConnection_PG::StatementCache::TakeDeferred(std::string* name) {
    if (deferred_.empty()) return false;
    *name = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    return true;
}

std::string CdDBConnection_PG::StatementCache::NextName() {
    char name[kNameSize];
    snprintf(name, sizeof name, "qv_stmt_%llu", ++serial_);
    return name;
}

PGresult* CdDBConnection_PG::Send(const char* sql, int n, const char* const* values, bool ownTransaction) {
    int64_t deadline = StatementDeadline();
    sentName_.clear();
    if (n > 0 && cacheOn_) return SendPrepared(sql, n, values, deadline, ownTransaction);
    PGresult* r = SendOnce(sql, n, values, deadline);
    std::string name;
    if (PQresultStatus(r) == PGRES_COMMAND_OK) {
        switch (DropsPrepared(sql, &name)) {
        case Drops::kAll: cache_->Clear(); break;
        case Drops::kOne: cache_->Forget(name); break;
        case Drops::kNothing: break;
        }
    }
    return r;
}

PGresult* CdDBConnection_PG::SendOnce(const char* sql, int n, const char* const* values, int64_t deadline) {
    return Await(PQsendQueryParams(pgConn_.get(), sql, n, nullptr, n ? values : nullptr, nullptr, nullptr, 0),
                 deadline);
}

PGresult* CdDBConnection_PG::SendPrepared(const char* sql, int n, const char* const* values, int64_t deadline,
                                          bool ownTransaction) {
    // A statement refused before it ran can run once more only where
    // nothing of the caller's is at stake.
    bool canRunAgain = ownTransaction || PQtransactionStatus(pgConn_.get()) == PQTRANS_IDLE;
    StatementCache::Entry* entry = cache_->Find(sql);
    // Inside the caller's transaction a refusal for changed columns would
    // abort the transaction, and running again could not help: a statement
    // that returns rows runs there as a one-off, as it always did.
    if (entry && entry->mayReturnRows && !canRunAgain) return SendOnce(sql, n, values, deadline);
    for (bool again = false;; again = true) {
        if (!entry) {
            std::string name = cache_->NextName();
            sentName_ = name;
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
        sentName_ = entry->name;
        PGresult* r = Await(
            PQsendQueryPrepared(pgConn_.get(), entry->name.c_str(), n, values, nullptr, nullptr, 0), deadline);
        if (!r) return nullptr;
        ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            entry->mayReturnRows = status == PGRES_TUPLES_OK;
            return r;
        }
        // A failed statement loses its entry: what made it fail may lie in
        // what the server holds of it. Its DEALLOCATE waits: sent now, it
        // would replace the error that the caller reads next.
        bool stale = RefusedAsStale(r, entry->name);
        ForgetFailed(sql, r);
        entry = nullptr;
        if (again || !stale || !canRunAgain) return r;
        // The transaction holds only this statement's BEGIN: ended and
        // begun again, it is as the statement found it. Should that fail,
        // the refusal stands (the error text then tells of the failure).
        if (ownTransaction && !BeginAnew(deadline)) {
            if (pgConn_) return r;
            PQclear(r);  // past the deadline
            return nullptr;
        }
        PQclear(r);
    }
}

void CdDBConnection_PG::ForgetFailed(const char* sql, const PGresult* r) {
    StatementCache::Entry* entry = cache_->Find(sql);
    if (!entry) return;
    if (NameUnknown(r, entry->name)) {
        // The session dropped its prepared statements behind the
        // connection's back: the other names are as good as gone.
        cache_->Clear();
        return;
    }
    cache_->Defer(entry->name);
    cache_->Remove(sql);
}

bool CdDBConnection_PG::BeginAnew(int64_t deadline) {
    for (const char* command : {"ROLLBACK", "BEGIN"}) {
        PGresult* r = Exec(command, deadline);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) return false;
    }
    return true;
}

void CdDBConnection_PG::Deallocate(const char* name, int64_t deadline) {
    if (PQtransactionStatus(pgConn_.get()) != PQTRANS_IDLE) {
        cache_->Defer(name);
        return;
    }
    char sql[kDeallocateSize];
    snprintf(sql, sizeof sql, "DEALLOCATE \"%s\"", name);
    PQclear(Exec(sql, deadline));
}

void CdDBConnection_PG::DeallocateDeferred() {
    if (!pgConn_ || !cache_->HasDeferred() || PQtransactionStatus(pgConn_.get()) != PQTRANS_IDLE) return;
    int64_t deadline = StatementDeadline();
    std::string name;
    // A name that the session no longer has fails here, harming nothing.
    while (pgConn_ && cache_->TakeDeferred(&name)) Deallocate(name.c_str(), deadline);
}

std::string CdDBConnection_PG::AsOneOffText(std::string text) const {
    if (sentName_.empty()) return text;
    const std::string quoted = "\"" + sentName_ + "\"";
    for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 2)) {
        text.replace(at, quoted.size(), "\"\"");
    }
    return text;
}
