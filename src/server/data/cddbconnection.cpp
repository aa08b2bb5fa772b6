#include "data/cddbconnection.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "data/q5appcontext.h"
#include "data/q5dbcodes.h"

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
        const char* const* list = params + static_cast<ptrdiff_t>(i) * paramCount;
        rc = Execute(sql, list[0], nullptr, list + 1, paramCount - 1);
        if (rc != 0) break;
    }
    if (failedAt) *failedAt = i;
    return rc;
}

bool CdDBConnection::SqlTraceSwitchOn(Q5AppContext* app) {
    const char* v = app ? app->GetConfigText("sqltrace") : nullptr;
    if (!v || !*v) return false;
    if (strcmp(v, "true") == 0) return true;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return end != v && *end == '\0' && n != 0;
}

void CdDBConnection::OnTransactionEnd(TransactionEndHook hook) {
    if (!hook) return;
    if (!inTransaction_ || transactionControlOff_) {
        hook(TransactionEnd::kCommitted);
        return;
    }
    transactionEndHooks_.push_back(std::move(hook));
}

void CdDBConnection::EndTransaction(TransactionEnd how) {
    if (transactionEndHooks_.empty()) return;
    if (commitInFlight_ && how == TransactionEnd::kRolledBack) how = TransactionEnd::kUnknown;
    // Taken first: a hook that begins new work registers for the next
    // transaction.
    std::vector<TransactionEndHook> hooks = std::move(transactionEndHooks_);
    transactionEndHooks_.clear();
    if (how == TransactionEnd::kCommitted) {
        for (auto& hook : hooks) hook(how);
    } else {
        for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)(how);
    }
}
