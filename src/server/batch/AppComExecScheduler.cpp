/*
 * Adds the scheduler's own option pair to the list of arguments for the program it starts.
 */
#include "batch/appcomexecscheduler.h"

#include <cerrno>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "util/comerrlog.h"

namespace {
using batchunit::kAppComExecScheduler;
const int kLineAddOption = 33;
const char kIntervalOption[] = "-i";
const char kIntervalValue[] = "5";
}  // namespace

AppComExecScheduler::AppComExecScheduler() = default;

AppComExecScheduler::~AppComExecScheduler() = default;

int AppComExecScheduler::AddOptions(WQNVList* list) {
    // A null list takes the same failure path as a refused add: the line logs kMissing, but the
    // caller receives kNoMemory.
    int r = list ? list->AddString(kIntervalOption, kIntervalValue) : batchcode::kMissing;
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]errno[%d]", kAppComExecScheduler, kLineAddOption, r, errno);
        return batchcode::kNoMemory;
    }
    return 0;
}
