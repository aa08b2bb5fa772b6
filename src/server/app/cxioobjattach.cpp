// CXioObjAttach: construction, the attachment directory and the editing of
// the list. Reports under "cxioobjattach".
#include "app/cxioobjattach.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/appcontext.h"
#include "app/cxioattachthumbhelper.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "util/comerrlog.h"
#include "util/comid.h"
#include "yubcom/attachcodes.h"
#include "yubcom/cxioattachimagehelper.h"

namespace {

// The unit and the kLine numbers form the head of the log lines. They are constants, so a message
// keeps its mark when the code around it moves.
const char kUnit[] = "cxioobjattach";
// The text-id path of the directory reports its empty id under this unit.
const char kUnitZ[] = "cxioobjattach_z";
const int kLineNoTable = 96;
const int kLineDirEmptyId = 133;
const int kLineDirFailed = 141;
const int kLineDirForArgs = 171;
const int kLineDirForBase = 180;
const int kLineDirForPath = 188;
const int kLineOwnerKey = 214;
const int kLineAttachIndex = 251;
const int kLineAttachName = 259;
const int kLineAttachLogical = 266;
const int kLineAttachMime = 273;
const int kLineAttachState = 280;
const int kLineAttachFailed = 288;
const int kLineAddFileDir = 322;
const int kLineAddFileSet = 329;
const int kLineReplace = 361;
const int kLineRemoveAt = 379;
const int kLineLearn = 305;
const int kLineOnlyImage = 340;
const int kLineSequenceSet = 412;
const int kLineSequenceSame = 420;
const int kLineSequenceMemory = 402;

// Bytes a logical name keeps when an item is replaced, and the parts of an
// added file's path.
const int kMaxReplacedLogicalBytes = 510;
const int kMaxPathPartBytes = 1023;

// The directory part of an upload path: before its last separator; empty
// without one, or when that separator is a ':' or follows one (a drive root).
std::string directoryPart(const char* path) {
    const char* last = nullptr;
    for (const char* p = path ? path : ""; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') last = p;
    if (!last || *last == ':' || (last > path && last[-1] == ':')) return "";
    std::string dir(path, static_cast<size_t>(last - path));
    if (dir.size() > static_cast<size_t>(kMaxPathPartBytes))
        dir.resize(wqUtf8CutPosition(dir.c_str(), kMaxPathPartBytes));
    return dir;
}

}  // namespace

CXioObjAttach::CXioObjAttach() { attachs_.SetBindTimes(true); }

// The derived part is already destroyed here, so an override of ClearFields would not be reached;
// the qualified name makes that plain.
CXioObjAttach::~CXioObjAttach() { CXioObjAttach::ClearFields(); }

void CXioObjAttach::SetCountColumn(const char* name) {
    // A name longer than 127 bytes is cut to fit, and null gives an empty column name.
    snprintf(countColumn_, sizeof countColumn_, "%s", name ? name : "");
}

void CXioObjAttach::SetImageHelper(std::unique_ptr<CXioAttachImageHelper> helper) { imageHelper_ = std::move(helper); }

void CXioObjAttach::SetThumbnailHelper(std::unique_ptr<CXioAttachThumbHelper> helper) {
    thumbHelper_ = std::move(helper);
}

void CXioObjAttach::ClearFields() {
    attachs_.Clear();
    itemsKnown_ = false;
    storedCount_ = 0;
    // The helpers go with the fields, so a record that is cleared and used again needs them set
    // again. changed_ and rowsOnly_ keep their values.
    imageHelper_.reset();
    thumbHelper_.reset();
}

int CXioObjAttach::ExtraHook() { return 0; }

bool CXioObjAttach::HasChanges() { return changed_ || rowsOnly_; }

int CXioObjAttach::SetAttachTable(CQ5DataDB* /*statement*/) {
    // A record that does not override this gets the failure when LearnStoredItems has rows to
    // load, before any query is made.
    comErrLog("[%s:%d]", kUnit, kLineNoTable);
    return objcode::kNoTable;
}

int q5attachDirFor(const char* id, const char* kind, WQString* out) {
    if (!id || !*id || !kind || !*kind || !out) {
        comErrLog("[%s:%d]", kUnit, kLineDirForArgs);
        return objcode::kMissing;
    }
    char base[2048] = "";
    if (AppContext* app = appContext()) {
        int r = app->GetFilePathIn(kind, base, sizeof base, true);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]kind[%s]", kUnit, kLineDirForBase, r, kind);
            // The code of the lookup goes only into the log: callers see kMissing whether the base
            // directory or the storage sub-path failed.
            return objcode::kMissing;
        }
    }
    char sub[1024];
    int r = comIdToStoragePath(id, sub);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]id[%s]", kUnit, kLineDirForPath, r, id);
        return objcode::kMissing;
    }
    return out->Format("%s%s", base, sub) == 0 ? 0 : objcode::kNoMemory;
}

int CXioObjAttach::GetAttachDir(WQString* out) {
    if (!out) return objcode::kMissing;
    int r;
    // The id's width decides the layout: above 0 it is a text id whose path is derived from its
    // characters, otherwise the application object is asked for the bucket directory.
    if (IdValue().GetWidth() > 0) {
        if (!*GetId()) {
            comErrLog("[%s:%d]", kUnitZ, kLineDirEmptyId);
            r = objcode::kMissing;
        } else {
            r = q5attachDirFor(GetId(), AttachKind(), out);
        }
    } else {
        AppContext* app = appContext();
        out->Clear();
        // Without an application object r is 0 while out has just been cleared; the test for an
        // empty result below turns that into kMissing.
        r = app ? app->GetBucketDir(GetId(), AttachKind(), out, false) : 0;
        // Without a directory every path would start at the root.
        if (r == 0 && out->IsEmpty()) r = objcode::kMissing;
    }
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineDirFailed, r);
    return r;
}

int CXioObjAttach::BindOwnerKey(CQ5DataDB* statement) {
    // An empty id is refused here, as it would give a condition that names no particular owner.
    int r = statement && *GetId() ? statement->SetKey(GetKeyColumn(), &IdValue()) : objcode::kMissing;
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineOwnerKey, r);
    return r;
}

int CXioObjAttach::SetAttachment(const char* physical, const char* logical, const char* mime, int index) {
    int r;
    if (index < 0) {
        r = attachs_.Add(physical, logical, mime, nullptr, nullptr, nullptr, false, false);
    } else {
        r = 0;
        std::string shown = q5attachFileNamePart(logical, kMaxReplacedLogicalBytes);
        CQ5Attach* item = attachs_.At(index);
        if (!item) {
            comErrLog("[%s:%d]attachno[%d]count[%d]", kUnit, kLineAttachIndex, index, attachs_.Count());
            r = objcode::kMissing;
        } else if ((r = q5attachCheckLogicalName(logical, shown.c_str())) != 0) {
            comErrLog("[%s:%d]name[%s]", kUnit, kLineAttachLogical, logical ? logical : "");
        } else if (!q5attachIsPlainName(physical) || item->physical_name.Set(physical) != 0) {
            comErrLog("[%s:%d]name[%s]", kUnit, kLineAttachName, physical ? physical : "");
            r = objcode::kMissing;
        } else if ((r = item->logical_name.Set(shown.c_str())) != 0) {
            comErrLog("[%s:%d]name[%s]", kUnit, kLineAttachLogical, shown.c_str());
        } else if ((r = item->mime_type.Set(mime)) != 0) {
            comErrLog("[%s:%d]mime[%s]", kUnit, kLineAttachMime, mime ? mime : "");
        } else if (!item->InState(CQ5Attach::kStateNew) && (r = item->state.Set(CQ5Attach::kStateReplaced)) != 0) {
            // A new item stays new: it has no row to update yet.
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineAttachState, r);
        } else {
            // The sizes were those of the earlier file: the recount (where
            // the record runs one) fills them from the new one.
            item->file_size.Clear();
            item->thumb_size.Clear();
            item->original_size.Clear();
        }
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineAttachFailed, r);
    return r;
}

int CXioObjAttach::LearnStoredItems() {
    // A list that already holds items is taken as it stands, and an empty id has no rows to load.
    // For a record whose load found no rows the count stays 0, and only itemsKnown_ then saves a
    // query at each edit.
    if (itemsKnown_ || attachs_.Count() > 0 || !*GetId()) return 0;
    // Only the rows: the list directory is the upload's from here on.
    CQ5DataDB rows;
    int r = SetAttachTable(&rows);
    if (r == 0) r = BindOwnerKey(&rows);
    if (r == 0) r = attachs_.LoadRows("", &rows, GetKeyColumn());
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLearn, r);
        // Rows read before the failure must go: with a count above 0 the next call would return 0
        // at once and take the partial list for the whole one.
        attachs_.Clear();
        return r;
    }
    itemsKnown_ = true;
    return 0;
}

int CXioObjAttach::AddFile(const char* path, const char* logical, const char* mime, int index) {
    int r = LearnStoredItems();
    if (r != 0) return r;
    // The directory is set before the item because an appended file is looked for in the list
    // directory. For "/up/a.png" that is "/up", and SetAttachment gets the file name alone. If
    // SetAttachment fails, the list keeps the new directory.
    r = attachs_.SetDirectory(directoryPart(path).c_str());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddFileDir, r);
        return r;
    }
    r = SetAttachment(q5attachFileNamePart(path, kMaxPathPartBytes).c_str(), logical, mime, index);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddFileSet, r);
        return r;
    }
    // Set only after the item was taken, so a refused file does not by itself make HasChanges
    // true.
    changed_ = true;
    return 0;
}

int CXioObjAttach::AddOnlyImage(const char* path, const char* logical, const char* mime, bool asNumberOne) {
    int r = LearnStoredItems();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineOnlyImage, r);
        return r;
    }
    // The number is read from the physical name of the first item. If it is 3, say, the image has
    // to go in front; if it is 1, or the list is empty, the simpler branch below is enough.
    if (asNumberOne && attachs_.Count() > 0 && comAttachNumber(attachs_.At(0)->physical_name.Get()) != 1) {
        // The image goes first; the attachments numbered above 1 follow it.
        CQ5Attachs side;
        r = q5attachCopyAll(this, &side);
        if (r == 0) r = CXioObjAttach::AddFile(path, logical, mime, -1);
        if (r == 0) r = q5attachCopyNumberedItems(this, &side);
    } else {
        // Index 0 replaces the first item and -1 appends to an empty list. The qualified call
        // bypasses a derived AddFile, which chooses the index itself, so the one given here holds.
        r = CXioObjAttach::AddFile(path, logical, mime, attachs_.Count() > 0 ? 0 : -1);
    }
    // At(0) is there without a test, because r is 0 only after the image was put into the list.
    if (r == 0 && asNumberOne) r = attachs_.At(0)->number.SetInt(1);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineOnlyImage, r);
    return r;
}

int CXioObjAttach::AddOrReplaceFile(const char* path, const char* logical, const char* mime) {
    // AddFile learns the items too, but the search below needs the stored names before that;
    // otherwise a stored file of the same name would be missed and a second one added.
    int r = LearnStoredItems();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineReplace, r);
        return r;
    }
    int index = -1;
    // Without a logical name there is nothing to match, so index stays -1 and the file is passed
    // on as a new item.
    if (logical && *logical) {
        for (int i = 0; i < attachs_.Count(); ++i) {
            if (strcasecmp(attachs_.At(i)->logical_name.Get(), logical) == 0) {
                index = i;
                break;
            }
        }
    }
    // This call is virtual: a derived AddFile receives the index found here and may choose
    // another.
    r = AddFile(path, logical, mime, index);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineReplace, r);
    return r;
}

int CXioObjAttach::RemoveAt(int number) {
    // The argument is the attachment's number, not the list position that SetAttachment takes. The
    // stored items are not loaded here, so this works on the list as it is held.
    int r = attachs_.MarkDeleted(number);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineRemoveAt, r);
        return r;
    }
    changed_ = true;
    return 0;
}

int CXioObjAttach::ValidateForWrite(CQ5DataDB* /*statement*/) {
    // Reset before the early return, so that a failure of the previous write does not linger in
    // records that skip the sequence check.
    attachmentSaveFailed_ = false;  // a new write begins
    if (!sequenceCheck_ || attachs_.Count() == 0) return 0;
    std::vector<int> seen;
    try {
        // Room for all items is taken at once, so the push_back below cannot run out of memory
        // outside this try block.
        seen.reserve(static_cast<size_t>(attachs_.Count()));
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d] errno:[%d]", kUnit, kLineSequenceMemory, ENOMEM);
        return objcode::kNoMemory;
    }
    for (int i = 0; i < attachs_.Count(); ++i) {
        CQ5Attach* item = attachs_.At(i);
        if (item->sequence_.IsEmpty()) {
            // An empty sequence becomes the item's position counted from 1: "", "5", "" turn into
            // 1, 5, 3. The value can meet one given explicitly: with "2", "" the second item also
            // gets 2, and the write is refused with kSameSequence.
            int r = item->sequence_.SetInt(i + 1);
            if (r != 0) {
                comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSequenceSet, r);
                return r;
            }
        }
        // The comparison is by number, not by text, so "2" and "02" count as the same sequence,
        // and texts without leading digits all count as 0.
        int seq = atoi(item->sequence_.Get());
        for (int earlier : seen) {
            if (earlier == seq) {
                comErrLog("[%s:%d] seq:[%d]", kUnit, kLineSequenceSame, seq);
                return attachcode::kSameSequence;
            }
        }
        seen.push_back(seq);
    }
    return 0;
}
