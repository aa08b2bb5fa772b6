// Names of the diagnostic units that more than one file of the data layer
// reports under. A unit that only its own file writes stays a constant there.
#pragma once

namespace q5unit {
// The statement helpers on the global connection (q5comdb.cpp).
inline constexpr char kComDB[] = "Q5ComDB";
// The statement sets (cq5dbdataio.cpp).
inline constexpr char kDataIO[] = "cq5dbdataio";
// The application object's database part: the statement helpers, the SQL
// builder and the key maker write some of its lines, as the application
// object itself would.
inline constexpr char kAppDB[] = "CMSioObjApp_DB";
}  // namespace q5unit
