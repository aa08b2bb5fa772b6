// CQ5DataDB: qualified key names, ORDER BY and GROUP BY entries.
#include "data/cq5datadb.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5datadb_sort";
const int kLineGroupBy = 607;
const char kSubSelectAlias[] = "a";

// Case-insensitive search of needle in text.
bool ContainsNoCase(const char* text, const char* needle) {
    // strncasecmp stops at the end of the shorter text, so a needle longer than the rest of the
    // text simply fails to match. An empty text never matches.
    size_t n = strlen(needle);
    for (const char* p = text; *p; ++p) {
        if (strncasecmp(p, needle, n) == 0) return true;
    }
    return false;
}

}  // namespace

// Prefixes a column only when the table text names several sources, where a bare name could be
// ambiguous. Results longer than kQualifiedNameSize - 1 bytes are cut.
std::string CQ5DataDB::QualifyName(const char* name) const {
    const char* t = table.Get();
    char out[kQualifiedNameSize];
    const char* comma = strchr(t, ',');
    if (comma) {
        // The comma may lie inside the sub-select itself. A text starting with a bracket therefore
        // gets the fixed alias instead of being split at the comma.
        if (t[0] == '(') {
            snprintf(out, sizeof out, "%s.%s", kSubSelectAlias, name);
        } else {
            // The first table's alias (the text after the first blank of the
            // part before the comma), or its name when it has none.
            std::string first(t, static_cast<size_t>(comma - t));
            // "t1 x,t2 y" gives first "t1 x" and qualifier "x", so id becomes "x.id"; "t1,t2" has
            // no blank and gives "t1.id".
            size_t blank = first.find(' ');
            std::string qualifier = blank == std::string::npos ? first : first.substr(blank + 1);
            snprintf(out, sizeof out, "%s.%s", qualifier.c_str(), name);
        }
    } else if (ContainsNoCase(t, " LEFT OUTER ") || ContainsNoCase(t, " RIGHT OUTER ") ||
               ContainsNoCase(t, " INNER JOIN ")) {
        // A joined table text has to give the alias "a" to the table that owns the column, because
        // this qualifier is fixed.
        snprintf(out, sizeof out, "%s.%s", kSubSelectAlias, name);
    } else {
        snprintf(out, sizeof out, "%s", name);
    }
    return out;
}

int CQ5DataDB::SetKeyQualified(const char* name, const CQ5Id* id, const char* prefix) {
    if (!name) return objcode::kMissing;
    char qualified[kQualifiedNameSize];
    if (prefix && *prefix) {
        // The prefix is joined without a dot, so it must bring its own: "a." and "id" give "a.id".
        // AddOrderKey adds the dot itself and takes "a".
        snprintf(qualified, sizeof qualified, "%s%s", prefix, name);
    } else {
        snprintf(qualified, sizeof qualified, "%s", QualifyName(name).c_str());
    }
    return SetKey(qualified, id);
}

int CQ5DataDB::AddOrderKey(const char* name, const char* prefix) {
    if (!name) return objcode::kMissing;
    char qualified[kQualifiedNameSize];
    if (prefix && *prefix) {
        snprintf(qualified, sizeof qualified, "%s.%s", prefix, name);
    } else {
        snprintf(qualified, sizeof qualified, "%s", QualifyName(name).c_str());
    }
    return comItemAppend(qualified, "asc", &orderByList, kCondEscaped);
}

int CQ5DataDB::AddGroupBy(const char* name) {
    int r = comItemAppend(name, "", &groupByList, kCondEscaped);
    // Only a lack of memory is reported; other codes are left to the caller.
    if (r == objcode::kNoMemory) comErrLog("[%s:%d]ret[%d]", kUnit, kLineGroupBy, r);
    return r;
}
