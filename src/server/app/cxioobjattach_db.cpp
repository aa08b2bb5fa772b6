// CXioObjAttach: the attachments with the record's load, save and delete.
// Reports under "cxioobjattach_db".
#include "app/cxioobjattach.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/cq5datadb.h"
#include "data/cq5number.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cxioobjattach_db";
const int kLineRead = 121;
const int kLineLoad = 139;
const int kLineSave = 187;
const int kLineChangesDir = 219;
const int kLineChangesSave = 226;
const int kLineChangesFiles = 236;
const int kLineRowsOnly = 245;
const int kLineDelete = 271;

}  // namespace

bool CXioObjAttach::ShouldReadAttachments(CQ5DataDB* statement) {
    if (!IsFullRecord() || !attachmentsOn_) return false;
    return !statement || (statement->kind != kStmtUpdate && statement->kind != kStmtDelete);
}

int CXioObjAttach::AfterRead(CQ5DataDB* statement) {
    if (!ShouldReadAttachments(statement)) return 0;
    CQ5DataDB rows;
    WQString dir;
    int r = SetAttachTable(&rows);
    if (r == 0) r = GetAttachDir(&dir);
    if (r == 0) r = BindOwnerKey(&rows);
    if (r == 0) r = attachs_.LoadRows(dir.Get(), &rows, GetKeyColumn());
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRead, r);
    itemsKnown_ = r == 0;
    return r;
}

int CXioObjAttach::LoadAttachments() {
    CQ5DataDB fresh;
    int r = AfterRead(&fresh);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineLoad, r);
    return r;
}

int CXioObjAttach::ReadFrom(CQ5DataDB* statement) {
    if (attachmentsOn_ || !statement) return 0;
    // Only the number: the items stay unread, and every item operation
    // works on the items held.
    CQ5Int count;
    if (statement->GetItem(countColumn_, &count) == 0) storedCount_ = atoi(count.Get());
    return 0;
}

int CXioObjAttach::OnUpdated(CQ5DataDB* statement) { return OnInserted(statement); }

int CXioObjAttach::OnInserted(CQ5DataDB* statement) {
    if (!HasChanges()) return 0;
    CQ5DataDB rows;
    std::vector<int> stored;
    int r = SetAttachTable(&rows);
    if (r == 0) r = BindOwnerKey(&rows);
    if (r == 0 && changed_) r = StoredNumbers(&stored);
    if (r == 0) {
        attachs_.SetStoredNumbers(std::move(stored));
        r = SaveChanges(statement);
    }
    if (r == 0) {
        r = attachs_.SaveRows(&rows, GetUpdatedTime());
        // The rows name the files as they were: those of this save go, the
        // earlier ones take their names again.
        if (r != 0) attachs_.RemoveCreatedOnDisk();
    }
    if (r == 0) {
        if (saveHolds_ > 0)
            savePending_ = true;
        else
            attachs_.FinishSave();
    }
    if (r != 0) {
        attachmentSaveFailed_ = true;
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSave, r);
    }
    return r;
}

int CXioObjAttach::EndAttachmentSave(int r) {
    if (saveHolds_ > 0) --saveHolds_;
    if (saveHolds_ > 0 || !savePending_) return r;
    savePending_ = false;
    if (r == 0)
        attachs_.FinishSave();
    else
        attachs_.RemoveCreatedOnDisk();
    return r;
}

int CXioObjAttach::SaveChanges(CQ5DataDB* statement) {
    if (changed_) {
        WQString dir;
        // Without the directory no file is stored and no row written.
        int r = GetAttachDir(&dir);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineChangesDir, r);
            return r;
        }
        r = CheckNoLinks(dir.Get());
        if (r == 0) r = attachs_.SavePending(statement, dir.Get(), false, strictSources_);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineChangesSave, r);
            return r;
        }
        r = SaveFiles(false);
        if (r != 0) {
            // The files this save made go again; those stored before take
            // their names again, and stay with their rows.
            attachs_.RemoveCreatedOnDisk();
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineChangesFiles, r);
        }
        return r;
    }
    if (rowsOnly_) {
        int r = attachs_.SavePending(statement, attachs_.GetDirectory(), true, true);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineRowsOnly, r);
        return r;
    }
    return 0;
}

int CXioObjAttach::Delete(const char* idText) {
    int r = CQ5Object::Delete(idText);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineDelete, r);
        return r;
    }
    RemoveFiles();
    return 0;
}
