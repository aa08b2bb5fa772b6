// CQ5DBIndex: the limit of limit mode, the key column in the select list, and
// the key of a row and of a new item.
#include "data/cq5dbindex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5dbindex_z";
// These are the place numbers printed after the unit name in log entries. In AppendLimit a missing
// text or exhausted memory logs its own place first, then kLineLimitResult with the code that goes
// back to the caller.
const int kLineLimitNoText = 61;
const int kLineLimitMemory = 76;
const int kLineLimitResult = 83;
const int kLineKeyPrefix = 118;
const int kLineKeyAppend = 131;
const int kLineTrimRead = 164;
const int kLineItemKeyNone = 190;
const int kLineItemKeySet = 197;

}  // namespace

int CQ5DBIndex::AppendLimit(std::string* sql) {
    // Start -1 or 0 with size 0 means no paging. This test comes before the one for sql, so a null
    // sql is an error only when a limit would be written.
    if (!limitMode_ || !(pageStart_ > 0 || pageSize_ != 0)) return 0;
    if (!sql) {
        comErrLog("[%s:%d]", kUnit, kLineLimitNoText);
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLimitResult, objcode::kMissing);
        return objcode::kMissing;
    }
    const int rows = LimitModeRows();
    if (rows < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLimitResult, rows);
        return rows;
    }
    // Only a row count is written, without an offset: 30 rows append " limit 30". If the append
    // throws, the text is as it was before.
    try {
        *sql += " limit " + std::to_string(rows);
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d]errno[%d]len[%d]", kUnit, kLineLimitMemory, ENOMEM, static_cast<int>(sql->size()));
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLimitResult, objcode::kNoMemory);
        return objcode::kNoMemory;
    }
    return 0;
}

int CQ5DBIndex::AddKeyColumn(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    char prefix[kKeyPrefixSize];
    // GetKeyPrefix receives the statement kind as text and must overwrite it. An override that
    // returned 0 without writing would leave the number in front of the column name.
    snprintf(prefix, sizeof prefix, "%d", statement->kind);
    int r = GetKeyPrefix(prefix);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyPrefix, r);
        return r;
    }
    // An override may fill all 128 bytes, so the last one is forced to end the text before it
    // becomes a string.
    prefix[kKeyPrefixSize - 1] = '\0';
    std::string name;
    try {
        name = std::string(prefix) + KeyColumn();
    } catch (const std::bad_alloc&) {
        r = objcode::kNoMemory;
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyAppend, r);
        return r;
    }
    // comItemAppend cuts the name to 127 bytes.
    r = comItemAppend(name.c_str(), "", &statement->selectList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyAppend, r);
    return r;
}

int CQ5DBIndex::ReadKeyTrimmed(CQ5DataDB* statement, CQ5String* value) {
    if (!value) return objcode::kMissing;
    int r = ReadKeyValue(statement, value);
    if (r != 0) {
        // Running out of rows is the normal end of a read and is returned without a log entry.
        if (r != objcode::kNoRow) comErrLog("[%s:%d]ret[%d]", kUnit, kLineTrimRead, r);
        return r;
    }
    const char* text = value->Get();
    int len = static_cast<int>(strlen(text));
    int cut = len;
    while (cut > 0 && strchr(" \t\r\n", text[cut - 1])) --cut;
    // The value is rewritten only if something was cut. "ab \r\n" has len 5 and cut 2, so "ab" is
    // stored; a key of blanks alone gives cut 0 and becomes "".
    if (cut == len) return 0;
    // text points into the value itself, so the kept part is copied before SetLen replaces what it
    // points to.
    std::string kept(text, static_cast<size_t>(cut));
    return value->SetLen(kept.c_str(), cut);
}

int CQ5DBIndex::SetItemKey(CQ5Object* item, CQ5DataDB* /*statement*/, const CQ5String* key) {
    if (!item) {
        comErrLog("[%s:%d]", kUnit, kLineItemKeyNone);
        return objcode::kMissing;
    }
    // A copy: the key may be the list's own id, which SetId must not read
    // while it is being replaced.
    std::string text = key ? key->Get() : "";
    // A null key arrives here as "", which a text id accepts as empty, whereas SetId would refuse
    // a null pointer.
    int r = item->SetId(text.c_str());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineItemKeySet, r);
    return r;
}
