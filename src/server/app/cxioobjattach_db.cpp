// CXioObjAttach: the attachments with the record's load, save and delete.
// Reports under "cxioobjattach_db".
#include "app/cxioobjattach.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/appcontext.h"
#include "data/cddbconnection.h"
#include "data/cq5datadb.h"
#include "data/cq5number.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/comfile.h"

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
const int kLineDeleteFiles = 279;
const int kLineMarker = 160;
const int kLineOwnCommit = 131;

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
    // Without transaction control each row would commit by itself, and a row
    // refused after others would leave theirs naming files that never came:
    // the rows of a save that stores files go in one transaction of its own,
    // ended before the save returns.
    CdDBConnection* connection = changed_ ? comDBGetConnection() : nullptr;
    const bool ownTransaction = connection && connection->IsOpen() && !connection->IsTransactionControlOn();
    if (ownTransaction) connection->SetTransactionControlOff(false);
    // A save of this record made earlier in the caller's transaction is the
    // caller's: a failure here takes back only what this save began.
    const std::shared_ptr<CQ5AttachSave> earlier = attachs_.Pending();
    CQ5DataDB rows;
    std::vector<int> stored;
    // The record's row, written by a statement that committed itself, is
    // locked again: the save's order is taken under that lock.
    int r = ownTransaction ? LockOwnerRow() : 0;
    if (r == 0) r = SetAttachTable(&rows);
    if (r == 0) r = BindOwnerKey(&rows);
    if (r == 0 && changed_) r = StoredNumbers(&stored);
    if (r == 0) {
        attachs_.SetStoredNumbers(std::move(stored));
        r = SaveChanges(statement);
    }
    if (r == 0) r = attachs_.SaveRows(&rows, GetUpdatedTime());
    if (r == 0) r = FollowTransaction();
    const std::shared_ptr<CQ5AttachSave> save = attachs_.Pending() != earlier ? attachs_.Pending() : nullptr;
    if (ownTransaction) r = EndOwnTransaction(connection, r, save);
    if (r != 0) {
        // The rows name the files as they were: what this save staged goes.
        if (save) save->TakeBack();
        attachmentSaveFailed_ = true;
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSave, r);
    }
    return r;
}

int CXioObjAttach::EndOwnTransaction(CdDBConnection* connection, int r,
                                     const std::shared_ptr<CQ5AttachSave>& save) {
    // The save's hook finishes it or takes it back.
    if (r == 0) {
        r = comDBCommit();
        // Committed, but the files could not be put in place (or removed):
        // the store's code, as a Commit gives it.
        if (r != 0 && save && save->Result() != 0 && !connection->IsInTransaction()) r = save->Result();
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineOwnCommit, r);
    } else {
        comDBRollback(0);
    }
    connection->SetTransactionControlOff(true);
    return r;
}

int CXioObjAttach::FollowTransaction() {
    std::shared_ptr<CQ5AttachSave> save = attachs_.Pending();
    if (!save || save->Ended()) return 0;
    const int waitMs = LockWaitMs();
    CdDBConnection* connection = comDBGetConnection();
    if (!connection || !connection->IsTransactionControlOn() || !connection->IsInTransaction()) {
        // Each statement committed itself: the rows stand already.
        return save->Finish(waitMs);
    }
    // Everything the save needs after the COMMIT, before it.
    if (save->HasWork()) {
        std::string txid, order;
        int r = SaveTicket(&txid, &order);
        if (r == 0) r = save->WriteMarker(txid.c_str(), order.c_str());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineMarker, r);
            return r;
        }
    }
    // The one place that finishes the save; a failure to put it in place is
    // the caller's Commit's.
    return EndWithTransaction(connection, save, waitMs);
}

int CXioObjAttach::EndWithTransaction(CdDBConnection* connection, const std::shared_ptr<CQ5AttachSave>& save,
                                      int waitMs) {
    return connection->OnTransactionEndChecked([save, waitMs](CdDBConnection::TransactionEnd how) {
        switch (how) {
        case CdDBConnection::TransactionEnd::kCommitted:
            return save->Finish(waitMs);
        case CdDBConnection::TransactionEnd::kRolledBack:
            save->TakeBack();
            break;
        case CdDBConnection::TransactionEnd::kUnknown:
            save->Abandon();
            break;
        }
        return 0;
    });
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
        // A failed question to the server ends the save before it stages.
        if (r == 0) r = Settle(dir.Get());
        if (r == 0) {
            attachs_.SetStagingRoot(StagingRoot(dir.Get()));
            r = attachs_.SavePending(statement, dir.Get(), false, strictSources_);
        }
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineChangesSave, r);
            return r;
        }
        r = SaveFiles(false);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineChangesFiles, r);
        return r;
    }
    if (rowsOnly_) {
        int r = attachs_.SavePending(statement, attachs_.GetDirectory(), true, true);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineRowsOnly, r);
        return r;
    }
    return 0;
}

int CXioObjAttach::Settle(const char* dir) {
    const std::string path = dir ? dir : "";
    const CQ5AttachStatusReader status = [this](const std::string& txid, std::string* out) {
        return TransactionStatus(txid, out);
    };
    int r = q5attachSettleLeftSaves(path, status);
    if (r == 0) r = q5attachSettleKind(StagingRoot(path), status);
    return r;
}

std::string CXioObjAttach::StagingRoot(const std::string& dir) {
    char base[kComMaxPath * 2] = "";
    AppContext* app = appContext();
    if (!app || app->GetFilePathIn(AttachKind(), base, sizeof base, true) != 0 ||
        !q5attachIsStrictlyBelow(dir, base))
        return "";
    return std::string(base) + CQ5AttachSave::kStagingStem;
}

int CXioObjAttach::LockWaitMs() {
    CdDBConnection* connection = comDBGetConnection();
    const int seconds = connection ? connection->GetStatementTimeout() : 0;
    if (seconds <= 0) return CQ5AttachSave::kDefaultWaitMs;
    // In 64 bits and clamped to the int range, as the connection's own
    // statement_timeout in milliseconds.
    const int64_t ms = static_cast<int64_t>(seconds) * 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int CXioObjAttach::Delete(const char* idText) {
    // Without transaction control the DELETE and the removal's order and
    // marker go in one transaction of the delete's own: no save of a record
    // made again with the id can take its order between them.
    CdDBConnection* connection = comDBGetConnection();
    const bool ownTransaction = connection && connection->IsOpen() && !connection->IsTransactionControlOn();
    if (ownTransaction) connection->SetTransactionControlOff(false);
    removal_.reset();
    int r = CQ5Object::Delete(idText);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineDelete, r);
    } else {
        // The DELETE holds the record's row: the removal's order is taken
        // under that lock.
        ownerRowHeld_ = true;
        r = RemoveFiles();
        ownerRowHeld_ = false;
        // A record without a directory in the store has nothing to remove
        // (RemoveFiles began no removal): deleted as before.
        if (r != 0 && !removal_) r = 0;
        if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineDeleteFiles, r);
    }
    if (ownTransaction) r = EndOwnTransaction(connection, r, removal_);
    return r;
}
