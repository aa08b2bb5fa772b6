// The attachment rows: reading the rows of an owner into the list and
// writing the list's changes back. Reports under "..\yubcom\YubDBComAttachs",
// the name its diagnostics have always carried.
#include "yubcom/cq5attachs.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "util/comerrlog.h"
#include "yubcom/attachcodes.h"

namespace {

const char kUnit[] = "..\\yubcom\\YubDBComAttachs";
// These numbers are printed as the line part of the diagnostics. They are fixed labels and do not
// follow the position of the code.
const int kLineOrder = 64;
const int kLineReadRow = 103;
const int kLineFirstColumn = 128;
const int kLineAddRow = 151;
const int kLineNumber = 158;
const int kLineBadNumber = 201;
const int kLineRowStep = 214;
const int kLineBindSize = 287;
const int kLineNoName = 276;

// The key column of a row. Its number is the one comAttachNumber reads from the physical name,
// which ties an item to its row when saving.
const char kSidColumn[] = "sid_attach";

// Binds a size unquoted when it has a value (an empty one stays unbound).
int bindSize(CQ5DataDB* statement, const char* column, const char* value) {
    if (!value || !*value) return 0;
    int r = statement->SetItemRaw(column, value);
    if (r != 0) comErrLog("[%s:%d] ret[%d] field[%s] val[%s]", kUnit, kLineBindSize, r, column, value);
    return r;
}

}  // namespace

// Counts the owner's rows, then selects them in ascending key order and reads at most that many.
// An owner without rows gives 0. Items added before a failure stay in the list.
int CQ5Attachs::LoadRows(const char* directory, CQ5DataDB* statement, const char* ownerKeyColumn) {
    if (!statement) return objcode::kMissing;
    int r = directory_.Set(directory);
    if (r != 0) return r;
    // The order has to be in the statement before BuildSelect makes the text.
    r = comItemAppend(kSidColumn, "asc", &statement->orderByList, kCondEscaped);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]", kUnit, kLineOrder, r, errno);
        return r;
    }
    int n = statement->Count(ownerKeyColumn);
    if (n <= 0) return n;
    r = statement->BuildSelect();
    if (r != 0) return r;
    r = comExecSql(statement->sqlText.c_str(), nullptr, nullptr, 0);
    // Rows were counted a moment ago, so finding none now means they have gone since. That is an
    // empty result, not a failure.
    if (r == objcode::kNoRow) return 0;
    if (r != 0) return r;
    for (int i = 0; i < n; ++i) {
        // The row is read before comDBNext is called, so the loop starts on the row the select
        // already stands on. With three rows, comDBNext runs three times, and running out of rows
        // at the last call is turned into 0.
        r = ReadRow(statement);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineReadRow, r);
            break;
        }
        // Rows removed since the count end the reading early.
        r = comDBNext();
        if (r == 0) r = comDBCheckResult();
        if (r != 0) {
            if (r == objcode::kNoRow) r = 0;
            break;
        }
    }
    // Both the normal end and every break of the loop come through here, so the result is released
    // after a failed row too.
    comDBFreeResult();
    return r;
}

// Only the logical name can end the reading. The codes of the other columns are not checked. A row
// with an empty logical name returns 0 without adding an item, so the list may end up shorter than
// the count.
int CQ5Attachs::ReadRow(CQ5DataDB* statement) {
    CQ5String logical;
    int r = statement->GetItem("logical_name", &logical);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineFirstColumn, r);
        return r;
    }
    if (logical.IsEmpty()) return 0;
    CQ5String physical, mime, fileSize, updated, thumbSize;
    statement->GetItem("physical_name", &physical);
    statement->GetItem("mime_type", &mime);
    statement->GetItem("file_size", &fileSize);
    statement->GetItem("updated_time", &updated);
    // This column is asked for only when the flag says it is in use; otherwise Add receives null
    // instead of an empty text.
    if (thumbSizeColumn_) statement->GetItem("thumb_size", &thumbSize);
    r = Add(physical.Get(), logical.Get(), mime.Get(), fileSize.Get(), thumbSizeColumn_ ? thumbSize.Get() : nullptr,
            updated.Get(), true, true);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddRow, r);
        return r;
    }
    // The item just added is the last one. Its number and the remaining columns are set on it
    // directly, since Add has no argument for them.
    CQ5Attach* item = At(Count() - 1);
    r = item->number.SetInt(comAttachNumber(item->physical_name.Get()));
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]filename[%s]", kUnit, kLineNumber, r, item->physical_name.Get());
        return r;
    }
    if (originalSizeColumn_) statement->GetItem("original_size", &item->original_size);
    statement->GetItem("sequence_", &item->sequence_);
    return 0;
}

// Binds the columns without executing anything. The result is carried from step to step, so the
// first failure skips the rest and is the code returned.
int CQ5Attachs::BindRow(const char* physical, const char* logical, const char* mime, const char* fileSize,
                        const char* thumbSize, const char* originalSize, CQ5DataDB* statement) {
    char shortened[kShortNameSize];
    // The shortened name is both checked and stored, so a name that shortening leaves unusable is
    // refused as well.
    ShortenLogicalName(logical, shortened);
    // A row without a logical name is hidden from the reader, and its number
    // would be taken again: such a row is never written.
    if (!q5attachKeepsAName(shortened)) {
        comErrLog("[%s:%d]ret[%d]disp[%s]", kUnit, kLineNoName, q5code::kRequired, logical ? logical : "");
        return q5code::kRequired;
    }
    int r = statement->SetItem("logical_name", shortened);
    if (r == 0) r = statement->SetItem("physical_name", physical ? physical : "");
    if (r == 0) r = statement->SetItem("mime_type", mime ? mime : "");
    if (r == 0) r = bindSize(statement, "file_size", fileSize);
    if (r == 0) r = bindSize(statement, "thumb_size", thumbSize);
    // Unlike the other two sizes, an empty original size is written as "0" rather than left
    // unbound.
    if (r == 0 && originalSizeColumn_)
        r = bindSize(statement, "original_size", originalSize && *originalSize ? originalSize : "0");
    return r;
}

int CQ5Attachs::DeleteRow(CQ5DataDB* statement, int number) {
    // The key must be set before the text is built, because it limits the delete to this one row.
    int r = statement->SetKeyNumber(kSidColumn, number);
    if (r == 0) r = statement->BuildDelete();
    if (r == 0) r = comExecSql(statement->sqlText.c_str(), nullptr, nullptr, 0);
    return r;
}

// Expects the columns of BindRow in the statement's current row and adds the key, the times and
// the sequence. A new item is inserted; any other is updated.
int CQ5Attachs::WriteRow(CQ5DataDB* statement, const CQ5Attach& item, int number, const char* ownerTime) {
    bool hasTime = ownerTime && *ownerTime;
    int r = statement->SetKeyNumber(kSidColumn, number);
    if (r == 0 && bindTimes_ && hasTime) r = statement->SetItem("updated_time", ownerTime);
    if (r == 0 && !item.sequence_.IsEmpty()) r = statement->SetItemInt("sequence_", atoi(item.sequence_.Get()));
    bool insert = item.InState(CQ5Attach::kStateNew);
    // An insert binds the creation time even when the owner has none, then as an empty text,
    // whereas the update time is left out in that case.
    if (r == 0 && insert && bindTimes_) r = statement->SetItem("created_time", hasTime ? ownerTime : "");
    if (r != 0) return r;
    CQ5DataRow* row = statement->GetCurrentRow();
    // Without a bound column there is nothing to write, so no statement is built.
    if (!row || row->items.IsEmpty()) return objcode::kNoRow;
    // Filled while the text is built and handed over with it, so it must live until comExecSql
    // returns.
    Q5SqlParams params;
    std::optional<std::string> sql =
        insert ? q5sqlMakeInsert(statement->table.Get(), &row->items, &statement->eqList, params)
               : q5sqlMakeUpdate(statement->table.Get(), &row->items, &statement->gtList, &statement->ltList,
                                 &statement->eqList, &statement->neList, &statement->likeList, &statement->inList,
                                 &statement->existsList, params);
    if (!sql) return objcode::kTextTooLong;
    return comExecSql(sql->c_str(), nullptr, params.data(), static_cast<int>(params.size()));
}

// Goes through the items in list order and stops at the first failure; the statements of earlier
// items have been executed by then. Items that are neither removed nor stored or changed are
// passed over.
int CQ5Attachs::SaveRows(CQ5DataDB* statement, const char* ownerTime) {
    if (!statement) return objcode::kMissing;
    for (const auto& item : items_) {
        int n = comAttachNumber(item->physical_name.Get());
        // The number is checked before the state, so a physical name without one stops the save
        // even for an item that needs no writing.
        if (n < 0) {
            comErrLog("[%s:%d] no=[%s]", kUnit, kLineBadNumber, item->physical_name.Get());
            return attachcode::kNoNumber;
        }
        int r = 0;
        if (item->InState(CQ5Attach::kStateRemoved)) {
            r = DeleteRow(statement, n);
        } else if (item->IsStoredOrChanged()) {
            // Every item's columns afresh: nothing of one item reaches the next.
            statement->ClearItems();
            r = BindRow(item->physical_name.Get(), item->logical_name.Get(), item->mime_type.Get(),
                        item->file_size.Get(), item->thumb_size.Get(), item->original_size.Get(), statement);
            if (r != 0) return r;
            r = WriteRow(statement, *item, n, ownerTime);
        }
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRowStep, r);
            return r;
        }
    }
    return 0;
}
