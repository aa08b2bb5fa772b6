#include "data/cddbconnection.h"

#include <cstdlib>
#include <cstring>

#include "data/q5appcontext.h"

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

bool CdDBConnection::SqlTraceSwitchOn(Q5AppContext* app) {
    const char* v = app ? app->GetConfigText("sqltrace") : nullptr;
    if (!v || !*v) return false;
    if (strcmp(v, "true") == 0) return true;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return end != v && *end == '\0' && n != 0;
}
