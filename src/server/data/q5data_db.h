// The SQL text builder of the statement objects and its literal escaper.
//
// A statement object collects column items and condition lists (DataItemList,
// dataitem.h); the builders below turn them into the text of a SELECT, UPDATE
// or INSERT statement, or into the condition of a WHERE clause. Each builder
// returns the new text, or std::nullopt after writing a diagnostic line
// through comErrLog (unit "q5data_db", or "CMSioObjApp_DB" for a missing
// application object).
//
// Literals. Every value that becomes a quoted SQL literal has its quotes
// doubled. The connection runs with standard_conforming_strings on, so a
// backslash in a plain '...' literal is an ordinary character; the only
// literals written in the E'...' form are LIKE patterns whose wildcard and
// backslash characters had to be escaped (comSqlEscapeLike).
//
// Raw text. These parts of the SQL text are inserted exactly as given and must
// come only from the program's own code, never from outside input:
//   - table texts (the table argument of every builder),
//   - every node name (column names, SQL expressions, select list, GROUP BY
//     and ORDER BY columns),
//   - values of kind kCondRaw (1) and kCondStrictRaw (11): numbers made with
//     "%d", column references, "NEXTVAL('..._SEQ')", parameter markers,
//   - values of the IN list (ready-made lists such as comDBQuoteList's output,
//     or sub-selects) and of the EXISTS list (sub-selects).
// Outside text goes in as a value of any other kind, or as a numbered
// parameter (kCondParam).
//
// Limits: a condition value longer than kQ5SqlMaxCondValue bytes fails the
// build, and an escaped condition value must fit in kQ5SqlCondBufferSize bytes
// including its terminating zero.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/dataitem.h"

inline constexpr std::size_t kQ5SqlMaxCondValue = 4096;
inline constexpr std::size_t kQ5SqlCondBufferSize = 8192;
inline constexpr int kQ5SqlMaxSpecials = 5;

// Return codes of this unit.
inline constexpr int kQ5SqlNoOutBuffer = -1099;
inline constexpr int kQ5SqlOutTooSmall = -1105;
inline constexpr int kQ5SqlNoMemory = -1;
inline constexpr int kQ5SqlNullList = -1;

// The parameter values of a statement: pointers to the items' own value texts
// (not copies), in the order of their markers $1, $2, ...; pass data() and
// size() to comDBExecute. The texts stay valid while the items are unchanged.
using Q5SqlParams = std::vector<const char*>;

// Copies value into out (outSize bytes, terminator included) with every quote
// doubled and each of the specials (or none) escaped for an E'' literal: two
// backslashes, the special's bytes, and one more backslash when the special's
// last byte is a backslash. Each special is one (possibly multi-byte)
// character, its 1 to 4 bytes packed most significant first; the list ends at
// the first 0 or after kQ5SqlMaxSpecials entries. *eFlag (when given) tells
// whether a special was escaped.
// Returns 0; kQ5SqlNoOutBuffer without out; kQ5SqlOutTooSmall when the text
// does not fit (out then holds a terminated but incomplete text). Never writes
// beyond out[outSize - 1].
int comSqlEscapeLike(const char* value, char* out, std::size_t outSize, bool* eFlag,
                     const std::uint32_t* specials);

// Makes nodes with equal names adjacent: each node's later namesakes are moved
// directly behind it (A1 B1 A2 C1 A3 -> A1 A3 A2 B1 C1). -1 for a null list.
int q5sqlSortByName(DataItemList* list);

// Appends item's value text to params and sets marker to "$<its position>".
// 0, or kQ5SqlNoMemory.
int q5sqlAddParam(const DataItem& item, std::string& marker, Q5SqlParams& params);

// The outer-wildcard handling of the ILIKE kinds (7, 8, 17, 18, 20):
// LikeStrip gives the value without a leading and a trailing "%"; LikeRestore
// puts them back around the escaped pattern held in pattern (patternSize
// bytes). LikeRestore returns 0, or kQ5SqlOutTooSmall when the restored text
// would not fit (pattern is then unchanged).
std::string q5sqlLikeStrip(const DataItem& item);
int q5sqlLikeRestore(const DataItem& item, char* pattern, std::size_t patternSize);

// The condition of the seven lists without the word WHERE, "" when all are
// empty or null. Sorts eq and like in place. Any list may be null.
std::optional<std::string> q5sqlMakeWhere(const DataItemList* gt, const DataItemList* lt,
                                          DataItemList* eq, const DataItemList* ne,
                                          DataItemList* like, const DataItemList* in,
                                          const DataItemList* exists);

std::optional<std::string> q5sqlMakeSelect(const char* table, const DataItemList* select,
                                           const DataItemList* gt, const DataItemList* lt,
                                           DataItemList* eq, const DataItemList* ne,
                                           DataItemList* like, const DataItemList* in,
                                           const DataItemList* exists,
                                           const DataItemList* groupBy,
                                           const DataItemList* orderBy, bool distinct);

// UPDATE and INSERT need the application object (q5App()) for values of the
// escaped kinds. params grows by one entry per kCondParam item with a value;
// on failure it is left as it was given.
std::optional<std::string> q5sqlMakeUpdate(const char* table, const DataItemList* columns,
                                           const DataItemList* gt, const DataItemList* lt,
                                           DataItemList* eq, const DataItemList* ne,
                                           DataItemList* like, const DataItemList* in,
                                           const DataItemList* exists, Q5SqlParams& params);

std::optional<std::string> q5sqlMakeInsert(const char* table, const DataItemList* columns,
                                           const DataItemList* eq, Q5SqlParams& params);
