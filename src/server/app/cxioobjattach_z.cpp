// CXioObjAttach: the files of the attachments (helpers, "_org" copies, size
// recount, removal), their URLs and the copying of items between records.
// Reports under "cxioobjattach_z"; the missing application object of the
// URLs under "CMSioObjApp_Cgi", as the suite's web programs report it.
#include "app/cxioobjattach.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appcontext.h"
#include "app/cxioattachthumbhelper.h"
#include "data/cddbconnection.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "data/q5objcodes.h"
#include "platform/pfile.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "util/comtext.h"
#include "util/wqxmllist.h"
#include "yubcom/attachcodes.h"
#include "yubcom/cxioattachimagehelper.h"

namespace {

const char kUnit[] = "cxioobjattach_z";
const char kCgiUnit[] = "CMSioObjApp_Cgi";
const int kLineFilesDir = 118;
const int kLineThumbnails = 131;
const int kLineImages = 144;
const int kLineRecount = 153;
const int kLineItemPath = 181;
const int kLineItemName = 189;
const int kLineOrgCopy = 214;
const int kLineThumbProcess = 231;
const int kLineImageProcess = 262;
const int kLineJpegIndex = 281;
const int kLineRecountSizes = 302;
const int kLineRemoveDir = 321;
const int kLineRemoveOutside = 329;
const int kLineRemoveFailed = 344;
const int kLineLinked = 166;
const int kLineNoApp = 351;
const int kLineUrlArgs = 372;
const int kLineUrlImage = 385;
const int kLineImageDir = 401;
const int kLineImageMake = 408;
const int kLineMakeArgs = 431;
const int kLineMakeMemory = 458;
const int kLineXmlIndex = 491;
const int kLineXmlUrl = 497;
const int kLineXmlAdd = 503;
const int kLineCopyAll = 531;
const int kLineCopyOne = 561;
const int kLineCopyOneSet = 570;
const int kLineCopyNumbered = 593;

const char kOrgSuffix[] = "_org";
const char* const kJpegExtensions[] = {".jpeg", ".jpg", ".jpe"};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A URL-encoded copy of text ("" for none), or false when memory runs out.
bool urlEncoded(const char* text, std::string* out) {
    char* encoded = comUrlEncode(text ? text : "");
    if (!encoded) return false;
    *out = encoded;
    free(encoded);
    return true;
}

}  // namespace

bool q5attachIsStrictlyBelow(const std::string& dir, const std::string& base) {
    if (base.empty() || dir.size() <= base.size() || dir.compare(0, base.size(), base) != 0) return false;
    bool any = false;
    size_t start = base.size();
    while (start <= dir.size()) {
        size_t end = start;
        while (end < dir.size() && !isSeparator(dir[end])) ++end;
        std::string part = dir.substr(start, end - start);
        if (part == "." || part == "..") return false;
        if (!part.empty()) any = true;
        start = end + 1;
    }
    return any;
}

bool CXioObjAttach::HasImageHelper() { return imageHelper_ != nullptr; }

bool CXioObjAttach::HasThumbnailHelper() { return thumbHelper_ != nullptr; }

int CXioObjAttach::SaveFiles(bool useListDirectory) {
    WQString dir;
    if (useListDirectory) {
        dir.Set(attachs_.GetDirectory());
    } else if (*attachs_.StagingDir()) {
        // The files of this save lie in its staging directory until the
        // caller's transaction commits: the helpers work on them there.
        dir.Set(attachs_.StagingDir());
    } else {
        int r = GetAttachDir(&dir);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineFilesDir, r);
            return r;
        }
    }
    // Only the items this save stores: those stored before were processed
    // when they were stored (and have their "_org" copy already).
    for (int i = 0; i < attachs_.Count(); ++i) {
        if (useListDirectory || !HasThumbnailHelper()) break;
        if (!attachs_.At(i)->IsStoredOrChanged()) continue;
        int r = StoreThumbnail(dir.Get(), i);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineThumbnails, r);
            return r;
        }
    }
    for (int i = 0; i < attachs_.Count(); ++i) {
        if (!HasImageHelper()) break;
        if (!attachs_.At(i)->IsStoredOrChanged()) continue;
        int r = StoreFile(dir.Get(), i);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineImages, r);
            return r;
        }
    }
    int r = RecountSizes(dir.Get());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineRecount, r);
    return r;
}

int CXioObjAttach::ItemPath(const char* directory, int index, std::string* path) {
    CQ5Attach* item = attachs_.At(index);
    if (!directory || !item) {
        comErrLog("[%s:%d]count[%d:%d]", kUnit, kLineItemPath, attachs_.Count(), index);
        return objcode::kMissing;
    }
    path->clear();
    const char* name = item->physical_name.Get();
    if (!q5attachIsStoredName(name)) {
        // Not a name the store made: the helpers leave its file alone.
        comErrLog("[%s:%d]name[%s]", kUnit, kLineItemName, name);
        return 0;
    }
    *path = std::string(directory) + "/" + name;
    return 0;
}

int CXioObjAttach::CopyOriginal(const char* path) {
    char copy[kComMaxPath * 2];
    int r = q5attachSuffixName(path, copy, sizeof copy, kOrgSuffix);
    // Beside the file, so in the save's staging directory: it goes with it.
    if (r >= 0 && comCopyFileNoReplace(path, copy) == 0) return 0;
    comErrLog("[%s:%d] ret[%d] errno[%d] path[%s->%s]", kUnit, kLineOrgCopy, attachcode::kCopyFailed, errno, path,
              r >= 0 ? copy : "");
    return attachcode::kCopyFailed;
}

int CXioObjAttach::StoreThumbnail(const char* directory, int index) {
    std::string path;
    int r = ItemPath(directory, index, &path);
    if (r != 0 || path.empty()) return r;
    if (IsJpeg(index)) {
        r = CopyOriginal(path.c_str());
        if (r != 0) return r;
    }
    r = thumbHelper_ ? thumbHelper_->Process(path.c_str()) : 0;
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]path[%s]", kUnit, kLineThumbProcess, r, path.c_str());
        return r;
    }
    return 0;
}

int CXioObjAttach::StoreFile(const char* directory, int index) {
    std::string path;
    int r = ItemPath(directory, index, &path);
    if (r != 0 || path.empty()) return r;
    // With a thumbnail helper StoreThumbnail has made the copy already.
    if (!HasThumbnailHelper() && IsJpeg(index)) {
        r = CopyOriginal(path.c_str());
        if (r != 0) return r;
    }
    r = imageHelper_ ? imageHelper_->Process(path.c_str()) : 0;
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]path[%s]", kUnit, kLineImageProcess, r, path.c_str());
        return r;
    }
    return 0;
}

bool CXioObjAttach::IsJpeg(int index) {
    CQ5Attach* item = attachs_.At(index);
    if (!item) {
        comErrLog("[%s:%d] count[%d:%d]", kUnit, kLineJpegIndex, attachs_.Count(), index);
        return false;
    }
    if (!jpegCopy_) return false;
    const char* dot = strrchr(item->physical_name.Get(), '.');
    if (!dot) return false;
    for (const char* ext : kJpegExtensions)
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

int CXioObjAttach::RecountSizes(const char* directory) {
    // The items stored before lie in the attachment directory, not in the
    // save's staging directory.
    WQString stored;
    const char* storedDir = *attachs_.StagingDir() && GetAttachDir(&stored) == 0 ? stored.Get() : nullptr;
    int r = q5attachRecountSizes(directory, &attachs_, imageHelper_.get(), jpegCopy_, storedDir);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineRecountSizes, r);
    return r;
}

int CXioObjAttach::CheckNoLinks(const char* dir) {
    std::string path = dir ? dir : "";
    char base[kComMaxPath * 2] = "";
    AppContext* app = appContext();
    size_t start = path.size();  // without the store's base: the directory itself
    if (app && app->GetFilePathIn(AttachKind(), base, sizeof base, true) == 0 && q5attachIsStrictlyBelow(path, base))
        start = strlen(base);
    // Every directory from the first below the base down to the one above
    // dir; the store tests dir itself before it writes there.
    for (size_t end = start; end < path.size(); ++end) {
        if (!isSeparator(path[end])) continue;
        std::string part = path.substr(0, end);
        if (end > 0 && !isSeparator(path[end - 1]) && platform::IsSymbolicLink(part.c_str())) {
            comErrLog("[%s:%d]ret[%d]path[%s]", kUnit, kLineLinked, attachcode::kNoDirectory, part.c_str());
            return attachcode::kNoDirectory;
        }
    }
    return 0;
}

int CXioObjAttach::RemoveFiles() {
    removal_.reset();
    WQString dir;
    int r = GetAttachDir(&dir);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineRemoveDir, r);
        return r;
    }
    // Only a directory strictly below "<dbdirfile><kind>/" is ever deleted;
    // without the application object nothing is.
    char base[kComMaxPath * 2] = "";
    AppContext* app = appContext();
    if (!app || app->GetFilePathIn(AttachKind(), base, sizeof base, true) != 0 ||
        !q5attachIsStrictlyBelow(dir.Get(), base)) {
        comErrLog("[%s][%d]dir[%s]", kUnit, kLineRemoveOutside, dir.Get());
        return objcode::kMissing;
    }
    // Nothing on disk of a save committed before now (the stagings are
    // looked at before the directory, which a save put in place meanwhile
    // made before its staging went): nothing to remove, nothing to order.
    const std::string path = dir.Get();
    const std::string root = StagingRoot(path);
    if (!q5attachRecordHasFiles(path, root)) return 0;
    // The files go with the caller's COMMIT, in the order of the record's
    // committed file saves: the order is taken under the record's row lock
    // (Delete's DELETE holds it; else it is taken here, or the table's when
    // there is no row), and the marker written before the COMMIT. Without
    // transaction control all of it goes in a transaction of its own.
    CdDBConnection* connection = comDBGetConnection();
    const bool ownTransaction = connection && connection->IsOpen() && !connection->IsTransactionControlOn();
    if (ownTransaction) connection->SetTransactionControlOff(false);
    auto removal = std::make_shared<CQ5AttachSave>(path, true, root);
    removal->SetRecordDelete();
    removal_ = removal;
    bool found = ownerRowHeld_;
    if (!connection) r = dbcode::kNoConnection;
    if (r == 0 && !ownerRowHeld_) r = LockOwnerRow(&found);
    if (r == 0 && !found) r = LockOwnerTable();
    std::string txid, order;
    if (r == 0) r = SaveTicket(&txid, &order);
    if (r == 0) r = removal->WriteMarker(txid.c_str(), order.c_str());
    if (r == 0) {
        // After a rollback, to a savepoint too, the files stay with their
        // rows; a COMMIT whose end is unknown leaves the marker for a settle.
        r = EndWithTransaction(connection, removal, LockWaitMs());
    }
    if (r != 0 && !removal->Ended()) removal->TakeBack();
    if (ownTransaction) r = EndOwnTransaction(connection, r, removal);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineRemoveFailed, r);
    return r;
}

int CXioObjAttach::ImageUrl(int index, WQString* out, bool thumbnail) {
    AppContext* app = appContext();
    if (!app) comErrLog("[%s:%d]", kCgiUnit, kLineNoApp);
    return MakeUrl(index, app ? app->ReferProgramName() : nullptr, out, thumbnail);
}

int CXioObjAttach::ThumbnailUrl(int index, WQString* out, bool thumbnail) {
    AppContext* app = appContext();
    if (!app) comErrLog("[%s:%d]", kCgiUnit, kLineNoApp);
    return MakeUrl(index, app ? app->SecondReferProgramName() : nullptr, out, thumbnail);
}

int CXioObjAttach::MakeUrl(int index, const char* program, WQString* out, bool thumbnail) {
    if (index < 0 || !out || !program || !*program) {
        comErrLog("[%s:%d]", kUnit, kLineUrlArgs);
        return objcode::kMissing;
    }
    CQ5Attach* item = attachs_.At(index);
    if (!item) return 0;
    int r = MakeImageUrl(item->physical_name.Get(), item->logical_name.Get(), item->mime_type.Get(), program,
                         item->updated_time.Get(), out, thumbnail);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineUrlImage, r);
    return r;
}

int CXioObjAttach::MakeImageUrl(const char* physical, const char* logical, const char* mime, const char* program,
                                const char* updated, WQString* out, bool thumbnail) {
    WQString dir;
    int r = GetAttachDir(&dir);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineImageDir, r);
        return r;
    }
    r = q5attachMakeUrl(dir.Get(), physical, logical, mime, program, updated, out, thumbnail);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineImageMake, r);
    return r;
}

int q5attachMakeUrl(const char* directory, const char* physical, const char* logical, const char* mime,
                    const char* program, const char* updated, WQString* out, bool thumbnail) {
    if (!directory || !program || !out || !physical || !*physical || !mime || !*mime) {
        comErrLog("[%s:%d]", kUnit, kLineMakeArgs);
        return objcode::kMissing;
    }
    // The directory as the web program sees it: relative to the file
    // directory.
    AppContext* app = appContext();
    const char* fileDir = app ? app->GetDBDirFile() : "";
    size_t skip = fileDir ? strlen(fileDir) : 0;
    if (skip >= strlen(directory)) skip = 0;
    std::string imagePath = std::string(directory + skip) + "/" + physical;
    std::string path, type, name;
    if (!urlEncoded(imagePath.c_str(), &path) || !urlEncoded(mime, &type) || !urlEncoded(logical, &name)) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineMakeMemory, ENOMEM);
        return objcode::kNoMemory;
    }
    std::string url = std::string(program) + "?image_path=" + path + "&mime_type=" + type + "&logical_name=" + name;
    if (thumbnail) url += "&thumbnail=on";
    if (updated && *updated) url += std::string("&t=") + updated;
    return out->Set(url.c_str()) == 0 ? 0 : objcode::kNoMemory;
}

int CXioObjAttach::UrlToXml(int index, WQXmlList* list) {
    if (!list || !attachs_.At(index)) {
        comErrLog("[%s:%d] id[%d]", kUnit, kLineXmlIndex, index);
        return objcode::kMissing;
    }
    WQString url;
    int r = ThumbnailUrl(index, &url, false);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineXmlUrl, r);
        return r;
    }
    r = list->AddChildWithAttributes("url", url.Get());
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineXmlAdd, r);
    return r;
}

namespace {

// A copy of item (names, MIME type, sizes, state and its number) at the end
// of list.
int appendCopy(CQ5Attachs* list, const CQ5Attach* item, int line) {
    int r = list->Add("dmy", "dmy", "dmy", nullptr, nullptr, nullptr, true, true);
    CQ5Attach* copy = r == 0 ? list->At(list->Count() - 1) : nullptr;
    if (copy) r = CQ5Attach::CopyFrom(copy, item);
    if (copy && r == 0) r = copy->number.Set(item->number.Get());
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, line, r);
    return r;
}

}  // namespace

int q5attachCopyAll(CXioObjAttach* record, CQ5Attachs* list) {
    if (!record || !list || list->Count() != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCopyAll, objcode::kMissing);
        return objcode::kMissing;
    }
    CQ5Attachs& own = record->Attachments();
    for (int i = 0; i < own.Count(); ++i) {
        int r = appendCopy(list, own.At(i), kLineCopyAll);
        if (r != 0) return r;
    }
    int r = list->SetDirectory(own.GetDirectory());
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCopyAll, r);
        return r;
    }
    own.Clear();
    return 0;
}

int q5attachCopyOne(CXioObjAttach* record, const CQ5Attach* item) {
    if (!record || !item) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineCopyOne, objcode::kMissing);
        return objcode::kMissing;
    }
    return appendCopy(&record->Attachments(), item, kLineCopyOneSet);
}

int q5attachCopyNumberedItems(CXioObjAttach* record, CQ5Attachs* list) {
    if (!record || !list) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCopyNumbered, objcode::kMissing);
        return objcode::kMissing;
    }
    for (int i = 0; i < list->Count(); ++i) {
        const CQ5Attach* item = list->At(i);
        if (atoi(item->number.Get()) <= 1) continue;
        int r = q5attachCopyOne(record, item);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCopyNumbered, r);
            return r;
        }
    }
    CQ5Attachs& own = record->Attachments();
    if (*own.GetDirectory() == 0) {
        int r = own.SetDirectory(list->GetDirectory());
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCopyNumbered, r);
            return r;
        }
    }
    return 0;
}
