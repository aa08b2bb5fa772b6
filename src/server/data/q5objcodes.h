// Return codes of the statement objects, the statement sets and the record
// base (the data-object layer). The values are program-wide. The general
// codes (no memory, duplicate, missing argument, no row, no column) are
// named here only: the statement helpers (q5dbcodes.h) and the values
// (q5valuecodes.h) return them under these names.
#pragma once

namespace objcode {
inline constexpr int kNoMemory = -10;
inline constexpr int kDuplicate = -50;            // duplicate key in the table
inline constexpr int kBadIndex = -55;             // statement index out of range / entry empty
inline constexpr int kNoTable = -58;              // record class without table
inline constexpr int kTextTooLong = -62;          // statement text not buildable
inline constexpr int kUnknownField = -70;         // form field the record does not know
inline constexpr int kMissing = -99;              // missing or unusable argument, object or key
inline constexpr int kNoRow = -110;               // no (more) rows / nothing to write
inline constexpr int kNoColumn = -111;            // no such column in the result
inline constexpr int kNoRowOrItem = -120;         // statement without current row or item
inline constexpr int kNoStatement = -121;         // record without statement in the set
inline constexpr int kKeyCollision = -6100001;    // a fresh key collided with an existing row
inline constexpr int kBadOrder = -6100401;        // sort direction other than asc / desc
inline constexpr int kUnsupported = -6100402;     // operation the record does not support

// Database failures: a code in this range ends a row read.
inline constexpr int kDbFailureFirst = -1999999;
inline constexpr int kDbFailureLast = -1000000;
inline bool IsDbFailure(int code) { return code >= kDbFailureFirst && code <= kDbFailureLast; }
// The results that end a record's read at its first column.
inline bool EndsRead(int code) { return code == kNoRow || code == kDuplicate || IsDbFailure(code); }
}  // namespace objcode
