#include "data/cddbconnection.h"

#include <cstring>

void CdDBConnection::SetTraceFile(const char* path) {
    if (!path) path = "";
    size_t n = strnlen(path, kTraceFileSize - 1);
    memcpy(traceFile, path, n);
    traceFile[n] = '\0';
}

void CdDBConnection::SetErrorText(const char* text, int limit) {
    if (!text) text = "";
    if (limit > kErrorTextSize - 1) limit = kErrorTextSize - 1;
    if (limit < 0) limit = 0;
    size_t n = strnlen(text, static_cast<size_t>(limit));
    memcpy(errorText, text, n);
    errorText[n] = '\0';
}
