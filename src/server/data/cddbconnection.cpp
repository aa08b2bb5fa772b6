/*
 * Keeps the connection's bookkeeping on the client side: hooks for the end of a transaction,
 * savepoint marks, session locks, trace file name and error text. Hooks gather while a transaction
 * is open. FollowSavepoint parses a statement that has succeeded and, on a rollback to a
 * savepoint, ends the hooks given since then; EndTransaction ends the remaining ones. A mark
 * stores a hook count, so the order of the hook list must not change while marks exist. Session
 * locks are a separate list that neither of these touches.
 */
#include "data/cddbconnection.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "data/q5appcontext.h"
#include "data/q5dbcodes.h"

namespace {

// The server cuts longer identifiers to this many bytes.
const size_t kMaxIdentifierBytes = 63;

enum class SavepointCommand { kNone, kSet, kRollbackTo, kRelease };

void skipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A key word at p (letters only), lower-cased; p moves past it.
bool readWord(const char*& p, std::string* out) {
    skipBlanks(p);
    out->clear();
    while (isLetter(*p)) out->push_back(lower(*p++));
    // A digit, underscore, dollar sign or non-ASCII byte right after the letters makes them part
    // of a longer identifier: rollback2 is no key word.
    return !out->empty() && !(*p == '_' || *p == '$' || (*p >= '0' && *p <= '9') || (*p & 0x80));
}

// An identifier at p as the server reads it: a quoted one as written (""
// for a quote), a plain one lower-cased; p moves past it.
bool readName(const char*& p, std::string* out) {
    skipBlanks(p);
    out->clear();
    if (*p == '"') {
        for (++p;; ++p) {
            if (!*p) return false;
            if (*p == '"') {
                if (p[1] != '"') break;
                ++p;
            }
            out->push_back(*p);
        }
        ++p;
    } else {
        if (!isLetter(*p) && *p != '_' && !(*p & 0x80)) return false;
        while (isLetter(*p) || *p == '_' || *p == '$' || (*p >= '0' && *p <= '9') || (*p & 0x80))
            out->push_back(lower(*p++));
    }
    // Names that agree in their first 63 bytes count as the same savepoint.
    if (out->size() > kMaxIdentifierBytes) out->resize(kMaxIdentifierBytes);
    return !out->empty();
}

// What sql does to the savepoints: SAVEPOINT name, ROLLBACK [WORK |
// TRANSACTION] TO [SAVEPOINT] name, RELEASE [SAVEPOINT] name, with an
// optional ';'; kNone for any other text.
SavepointCommand parseSavepoint(const char* sql, std::string* name) {
    const char* p = sql;
    std::string word;
    if (!readWord(p, &word)) return SavepointCommand::kNone;
    SavepointCommand kind;
    if (word == "savepoint") {
        kind = SavepointCommand::kSet;
    } else if (word == "release") {
        kind = SavepointCommand::kRelease;
    } else if (word == "rollback") {
        if (!readWord(p, &word)) return SavepointCommand::kNone;
        if ((word == "work" || word == "transaction") && !readWord(p, &word)) return SavepointCommand::kNone;
        if (word != "to") return SavepointCommand::kNone;
        kind = SavepointCommand::kRollbackTo;
    } else {
        return SavepointCommand::kNone;
    }
    if (kind != SavepointCommand::kSet) {
        // "SAVEPOINT" is a key word only when a name follows it.
        const char* after = p;
        std::string next;
        // RELEASE SAVEPOINT a releases a, but in RELEASE SAVEPOINT; no name follows, so p stays
        // and the savepoint itself is called savepoint.
        if (readWord(after, &word) && word == "savepoint") {
            const char* probe = after;
            if (readName(probe, &next)) p = after;
        }
    }
    if (!readName(p, name)) return SavepointCommand::kNone;
    skipBlanks(p);
    if (*p == ';') ++p;
    skipBlanks(p);
    // Anything after the optional semicolon gives kNone, so SAVEPOINT a; SELECT 1 sent as one text
    // leaves the marks unchanged.
    return *p ? SavepointCommand::kNone : kind;
}

}  // namespace

bool CdDBConnection::SetTraceFile(const char* path) {
    if (!path) path = "";
    size_t n = strnlen(path, kTraceFileSize);
    if (n >= static_cast<size_t>(kTraceFileSize)) {
        // A cut name would trace into another file: no trace instead.
        traceFile_[0] = '\0';
        return false;
    }
    memcpy(traceFile_, path, n);
    traceFile_[n] = '\0';
    return true;
}

void CdDBConnection::SetErrorText(const char* text, int limit) {
    if (!text) text = "";
    // The clamp leaves room for the terminator, and a negative limit must become 0 before the cast
    // to size_t.
    if (limit > kErrorTextSize - 1) limit = kErrorTextSize - 1;
    if (limit < 0) limit = 0;
    size_t n = strnlen(text, static_cast<size_t>(limit));
    memcpy(errorText_, text, n);
    errorText_[n] = '\0';
}

int CdDBConnection::ExecuteEach(const char* sql, const char* const* params, int paramCount, int count,
                                int* failedAt) {
    if (count > 0 && (!params || paramCount < 1)) {
        if (failedAt) *failedAt = 0;
        return dbcode::kMissingArgument;
    }
    int i = 0;
    int rc = 0;
    for (; i < count; ++i) {
        // With paramCount 3, list 2 starts at params + 6: its first text is firstParam and the
        // other two follow. Widening before the multiplication avoids int overflow.
        const char* const* list = params + static_cast<ptrdiff_t>(i) * paramCount;
        rc = Execute(sql, list[0], nullptr, list + 1, paramCount - 1);
        if (rc != 0) break;
    }
    // After a full run i equals count; a count of 0 or less runs nothing and gives 0 with index 0.
    if (failedAt) *failedAt = i;
    return rc;
}

bool CdDBConnection::SqlTraceSwitchOn(Q5AppContext* app) {
    const char* v = app ? app->GetConfigText("sqltrace") : nullptr;
    if (!v || !*v) return false;
    if (strcmp(v, "true") == 0) return true;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    // The whole text must be a number: 1 is on, while 0, 1x and TRUE are off.
    return end != v && *end == '\0' && n != 0;
}

void CdDBConnection::OnTransactionEnd(TransactionEndHook hook) {
    if (!hook) return;
    OnTransactionEndChecked([hook = std::move(hook)](TransactionEnd how) {
        // A plain hook has no result, so 0 is returned for it and Commit cannot report its
        // failure.
        hook(how);
        return 0;
    });
}

int CdDBConnection::OnTransactionEndChecked(TransactionEndCheck hook) {
    if (!hook) return 0;
    if (!inTransaction_ || transactionControlOff_) return hook(TransactionEnd::kCommitted);
    transactionEndHooks_.push_back(std::move(hook));
    return 0;
}

void CdDBConnection::KeepSessionLock(const char* releaseSql, const char* param) {
    if (!releaseSql) return;
    const std::string p = param ? param : "";
    for (const SessionLock& lock : sessionLocks_) {
        // A null parameter is kept as an empty one, and TakeSessionLock compares in the same way,
        // so either form finds the entry.
        if (lock.releaseSql == releaseSql && lock.param == p) return;
    }
    sessionLocks_.push_back({releaseSql, p});
}

bool CdDBConnection::TakeSessionLock(const char* releaseSql, const char* param) {
    if (!releaseSql) return false;
    const std::string p = param ? param : "";
    for (auto it = sessionLocks_.begin(); it != sessionLocks_.end(); ++it) {
        if (it->releaseSql == releaseSql && it->param == p) {
            sessionLocks_.erase(it);
            return true;
        }
    }
    return false;
}

bool CdDBConnection::KeepsSessionLock(const char* releaseSql) const {
    if (!releaseSql) return false;
    for (const SessionLock& lock : sessionLocks_) {
        if (lock.releaseSql == releaseSql) return true;
    }
    return false;
}

std::vector<std::string> CdDBConnection::TakeSessionLocks(const char* releaseSql) {
    std::vector<std::string> params;
    if (!releaseSql) return params;
    for (auto it = sessionLocks_.begin(); it != sessionLocks_.end();) {
        if (it->releaseSql == releaseSql) {
            params.push_back(it->param);
            it = sessionLocks_.erase(it);
        } else {
            ++it;
        }
    }
    return params;
}

void CdDBConnection::FollowSavepoint(const char* sql) {
    if (!sql || !inTransaction_ || transactionControlOff_) return;
    std::string name;
    SavepointCommand command = parseSavepoint(sql, &name);
    if (command == SavepointCommand::kNone) return;
    if (command == SavepointCommand::kSet) {
        // The mark is the number of hooks so far. With two hooks given, SAVEPOINT a stores 2;
        // after two more, ROLLBACK TO a ends hook 3, then hook 2, and keeps hooks 0 and 1.
        savepoints_.push_back({name, transactionEndHooks_.size()});
        return;
    }
    // The server takes the latest savepoint of that name.
    size_t at = savepoints_.size();
    while (at > 0 && savepoints_[at - 1].name != name) --at;
    if (at == 0) return;  // not set through Execute
    --at;
    if (command == SavepointCommand::kRelease) {
        // Drops this mark and the later ones but no hooks, which now fall under the savepoint
        // before it.
        savepoints_.resize(at);
        return;
    }
    // Rolled back to: the savepoint stays, those set after it go, and so
    // does the work given since it was set.
    savepoints_.resize(at + 1);
    size_t from = savepoints_[at].hooks < transactionEndHooks_.size() ? savepoints_[at].hooks
                                                                      : transactionEndHooks_.size();
    std::vector<TransactionEndCheck> ended(std::make_move_iterator(transactionEndHooks_.begin() + from),
                                           std::make_move_iterator(transactionEndHooks_.end()));
    // The list is cut before the hooks run, so work that a hook registers is added after the
    // surviving ones.
    transactionEndHooks_.resize(from);
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) (*it)(TransactionEnd::kRolledBack);
}

int CdDBConnection::EndTransaction(TransactionEnd how) {
    savepoints_.clear();
    if (transactionEndHooks_.empty()) return 0;
    // A connection lost after COMMIT was sent leaves the outcome open, so hooks must not be told
    // that the work was undone.
    if (commitInFlight_ && how == TransactionEnd::kRolledBack) how = TransactionEnd::kUnknown;
    // Taken first: a hook that begins new work registers for the next
    // transaction.
    std::vector<TransactionEndCheck> hooks = std::move(transactionEndHooks_);
    transactionEndHooks_.clear();
    int first = 0;
    if (how == TransactionEnd::kCommitted) {
        for (auto& hook : hooks) {
            int r = hook(how);
            // A failing hook does not stop the later ones: results 0, -5 and -7 run all three and
            // return -5.
            if (first == 0) first = r;
        }
    } else {
        for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)(how);
    }
    return first;
}
