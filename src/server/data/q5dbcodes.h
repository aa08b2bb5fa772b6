// Return codes of the database connection (driver codes, -10xx) and of the
// statement helpers on the global connection (database-layer codes, -1000xxx).
// Each meaning has one name in the data layer: a code that the helpers share
// with the statement objects or the values is named in that family only.
#pragma once

namespace dbcode {
// Driver codes of CdDBConnection_PG.
inline constexpr int kConnectFailed = -1001;
inline constexpr int kConnectRetriesFailed = -1002;   // after retryable failures
inline constexpr int kCommitFailed = -1004;
inline constexpr int kRollbackFailed = -1005;
inline constexpr int kOtherFailure = -1006;
inline constexpr int kBadFieldNumber = -1007;         // GetFieldName
inline constexpr int kBadColumn = -1008;              // bad column number or bytea column
inline constexpr int kForeignKey = -1009;
inline constexpr int kTimeoutChange = -1010;          // statement time-out, not a plain SELECT
inline constexpr int kDuplicateKey = -1012;
inline constexpr int kNoRowOrColumn = -1013;
inline constexpr int kStringTooLong = -1014;
inline constexpr int kDeadlock = -1015;
inline constexpr int kSyntax = -1016;
inline constexpr int kUndefinedObject = -1017;
inline constexpr int kBeginFailed = -1019;
inline constexpr int kBadCharacter = -1024;           // character not in the repertoire
inline constexpr int kTimeoutSelect = -1028;          // statement time-out of a plain SELECT
inline constexpr int kInTransaction = -1034;          // auto-commit switch refused
inline constexpr int kCommitRolledBack = -1041;       // the server answered COMMIT with ROLLBACK
inline constexpr int kSessionCommand = -1042;         // SET/RESET statement_timeout failed
inline constexpr int kNullNotAllowed = -1043;
inline constexpr int kNumericRange = -1044;
inline constexpr int kNumberFormat = -1045;           // not produced by the PostgreSQL driver
inline constexpr int kBadXml = -1046;
inline constexpr int kTooManyColumns = -1050;
inline constexpr int kMissingArgument = -1099;
inline constexpr int kNotConnected = -1101;           // not connected or no result
inline constexpr int kNoMemory = -1102;
inline constexpr int kNoRowTouched = -1110;           // UPDATE or DELETE touched no row

// The connection's `status` after a statement that the server failed to
// break a deadlock it was part of (SQLSTATE 40P01); Execute gives kDeadlock.
inline constexpr int kStatusDeadlock = 1205;

// Codes of the statement helpers. They also return the general codes named
// in q5objcodes.h (objcode::kDuplicate, kMissing, kNoRow, kNoColumn) and the
// value codes of q5valuecodes.h (q5code::kTooLong, kTooManyDigits, kRequired,
// kBrokenUtf8) where the server's answer means what those mean.
inline constexpr int kNumberText = -13015;
inline constexpr int kDbOpenFailed = -1000001;
inline constexpr int kDbOpenRetriesFailed = -1000002;
inline constexpr int kDbCommitFailed = -1000004;
inline constexpr int kDbFailure = -1000006;
inline constexpr int kDbRead = -1000008;
inline constexpr int kDbForeignKey = -1000009;
inline constexpr int kDbTimeoutChange = -1000010;
inline constexpr int kDbTimeoutSelect = -1000011;
inline constexpr int kDbInTransaction = -1000012;
inline constexpr int kDbNoResult = -1000020;
inline constexpr int kDbCommitRolledBack = -1000027;
inline constexpr int kDbBadXml = -1000032;
inline constexpr int kNoConnection = -2000001;
}  // namespace dbcode
