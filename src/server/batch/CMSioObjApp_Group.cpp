// The group list of the application object: the ancestors of an
// organisation code, which the full names of groups are made of, read once
// per parent code.
//
// Reports under the unit "CMSioObjApp_Group".
#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <new>
#include <string>

#include "app/cq5groups.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

using batchunit::kCMSioObjAppGroup;
constexpr int kLineLoadNoApp = 49;
constexpr int kLineLoadCode = 56;
constexpr int kLineLoadParent = 61;
constexpr int kLineLoadCache = 74;
constexpr int kLineLoadCreate = 81;
constexpr int kLineLoadFilter = 88;
constexpr int kLineLoadRead = 96;
constexpr int kLineCreateNoApp = 126;

// Logs a failed step of LoadGroup; it then gives none.
CQ5Groups* LoadFailed(int line, int code) {
    comErrLog("[%s][%d]ret[%d]", kCMSioObjAppGroup, line, code);
    return nullptr;
}

}  // namespace

int CMSioObjApp::CreateGroups() {
    CMSioObjApp* app = Global();
    if (!app) {
        comErrLog("[%s:%d]", kCMSioObjAppGroup, kLineCreateNoApp);
        return batchcode::kMissing;
    }
    app->DeleteGroups();
    groups_.reset(new (std::nothrow) CQ5Groups());
    return groups_ ? 0 : batchcode::kNoMemory;
}

void CMSioObjApp::DeleteGroups() { groups_.reset(); }

CQ5Groups* CMSioObjApp::LoadGroup(const CQ5String* code) {
    if (!Global()) {
        comErrLog("[%s][%d]", kCMSioObjAppGroup, kLineLoadNoApp);
        return nullptr;
    }
    CQ5ConstIDStr parent;
    int r = parent.Set(code ? code->Get() : "");
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]errno[%d]", kCMSioObjAppGroup, kLineLoadCode, r, errno);
        return nullptr;
    }
    r = parent.ToParent();
    if (r != 0) return LoadFailed(kLineLoadParent, r);
    if (groups_ && groupCode_.Compare(parent.Get()) == 0) return groups_.get();

    r = groupCode_.Set(parent.Get());
    if (r != 0) return LoadFailed(kLineLoadCache, r);
    r = CreateGroups();
    if (r != 0) return LoadFailed(kLineLoadCreate, r);
    // The code's parent and every level above it, in code order.
    groups_->SetCodeFilterOn(true);
    groups_->SetAncestors(true);
    r = groups_->CodeFilter().Set(parent.Get());
    if (r != 0) {
        DeleteGroups();
        return LoadFailed(kLineLoadFilter, r);
    }
    groups_->SetFullRecord(true);
    // The top level has no ancestors (-110): its list is empty.
    r = groups_->Load();
    if (r != 0 && r != objcode::kNoRow) {
        // A failed read is not kept: the next call reads again.
        DeleteGroups();
        return LoadFailed(kLineLoadRead, r);
    }
    return groups_.get();
}
