// The date of now as the log and trace names carry it, yyyymmdd: in local
// time or in UTC, shifted by offsetSec (9 * 3600 for the application's
// +09:00 zone, a day's seconds for yesterday or tomorrow).
#pragma once
#include <ctime>
#include <string>

namespace qvtest {

inline std::string DateNow(bool local, long offsetSec = 0) {
    time_t t = time(nullptr) + offsetSec;
    struct tm tm {};
    if (local) {
        localtime_r(&t, &tm);
    } else {
        gmtime_r(&t, &tm);
    }
    char buf[16];
    strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

}  // namespace qvtest
