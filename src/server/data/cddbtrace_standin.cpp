// STAND-IN for the database trace (Trace and NoticeProcessor of
// CdDBConnection_PG). The connection already calls both at every place the
// trace is written; the trace's own file removes this stand-in and gives the
// bodies: the trace lines through the com log, the ".warn" file, the
// statement and timing hooks, and the notice line with its copy into the
// current connection's error text. Until then nothing is traced and notices
// are dropped.
#include "data/cddbconnection.h"

void CdDBConnection_PG::Trace(CdDBConnection_PG* /*conn*/, const char* /*text*/,
                              int64_t /*startMs*/, const char* /*param*/) {}

void CdDBConnection_PG::NoticeProcessor(void* /*arg*/, const char* /*message*/) {}
