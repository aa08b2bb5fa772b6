/*
 * Reads a result as AppComExec does, but returns 0 and leaves the value untouched when the login
 * user's type is known and differs from kReadingUserType.
 */
#include "batch/chatcomexecscheduler.h"

#include <cstring>

#include "batch/cmsioobjapp.h"

ChatComExecScheduler::ChatComExecScheduler() = default;

ChatComExecScheduler::~ChatComExecScheduler() = default;

int ChatComExecScheduler::ReadResult(const char* name, CQ5String* value) {
    CMSioObjApp* app = CMSioObjApp::Global();
    const char* type = app ? app->LoginUserType() : nullptr;
    if (type && strcmp(type, kReadingUserType) != 0) return 0;
    return AppComExec::ReadResult(name, value);
}
