// Names of the diagnostic units that files of more than one place report
// under: the data layer's shared ones and the application object's, whose
// lines the layers below it write in its name. A unit that only its own file
// writes stays a constant there.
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
// The application object itself (the daylight-saving minutes of the value
// types report under it).
inline constexpr char kApp[] = "CMSioObjApp";
}  // namespace q5unit
