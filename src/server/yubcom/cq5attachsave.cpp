// One save's files until they are in place, and the settling of saves whose
// processes ended before that (the rule: cq5attachsave.h). Reports under
// "cq5attachsave".
#include "yubcom/cq5attachsave.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/pfile.h"
#include "platform/pprocess.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "yubcom/attachcodes.h"
#include "yubcom/cq5attach.h"

namespace {

const char kUnit[] = "cq5attachsave";
const int kLineMakeStaging = 118;
const int kLineStagingLink = 124;
const int kLineMarkerRefused = 147;
const int kLineMarker = 171;
const int kLineStagingList = 236;
const int kLinePutInPlace = 262;
const int kLineDirLock = 305;
const int kLineUndecided = 388;
const int kLineUnordered = 396;
const int kLineRemoveDir = 431;

// The marker's lines.
const char kMarkerDir[] = "dir ";
const char kMarkerTxid[] = "txid ";
const char kMarkerOrder[] = "order ";
const char kMarkerBase[] = "base ";
const char kMarkerFile[] = "file ";
const char kMarkerRemoved[] = "removed ";
// The record's delete: the save removes the record's directory.
const char kMarkerDelete[] = "delete";
const char kMarkerEnd[] = "end";
// A number that a save with a higher order has taken: ".void.<base>".
const char kVoidPrefix[] = ".void.";
// The tries at a directory that another save may remove meanwhile (the
// kind's staging directory, a record's directory).
const int kDirTries = 3;
// The digits of a key in a staging's name: a 64-bit hash in hex.
const size_t kKeyDigits = 16;

// The staging directories of this process's saves that wait for their
// transaction: no settle of this process takes one of them.
std::set<std::string>& liveStagings() {
    // Never destroyed: a connection closed at the process's end may still end
    // a save.
    static auto* paths = new std::set<std::string>();
    return *paths;
}

std::function<void(const std::string&)>& renameObserver() {
    static auto* observer = new std::function<void(const std::string&)>();
    return *observer;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool allDigits(const std::string& t, size_t max) {
    return !t.empty() && t.size() <= max &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A stored name without its extension.
std::string baseOf(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The key of a record's directory in its stagings' names.
std::string keyOf(const std::string& dir) {
    uint64_t h = 14695981039346656037ULL;  // FNV-1a
    for (unsigned char c : dir) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char text[kKeyDigits + 1];
    snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

// What a save's marker holds.
struct Notes {
    std::string dir;
    std::string txid;
    long long order = 0;  // 0: none (the list on its own, the earlier version)
    std::vector<std::string> bases;
    std::vector<std::string> files;
    std::vector<std::string> removed;
    bool deletesRecord = false;  // the record's delete
};

// A staging directory and its marker; complete only with the marker's last
// line.
struct Staged {
    std::string path;
    int pid = 0;
    bool complete = false;
    Notes notes;
};

// What the marker of a staging directory tells.
enum class Marker {
    kIncomplete,  // none, or its process died before it had written all of it
    kComplete,
    kRefused,  // a line its writer never writes: nothing of it is trusted
};

// The marker's line of that kind, "" for a kind the writer never writes.
// Each line but a base, file or removed one stands at most once.
std::string markerKind(const std::string& line, bool* once) {
    *once = true;
    if (startsWith(line, kMarkerDir)) return kMarkerDir;
    if (startsWith(line, kMarkerTxid)) return kMarkerTxid;
    if (startsWith(line, kMarkerOrder)) return kMarkerOrder;
    if (line == kMarkerDelete) return kMarkerDelete;
    if (line == kMarkerEnd) return kMarkerEnd;
    *once = false;
    if (startsWith(line, kMarkerBase)) return kMarkerBase;
    if (startsWith(line, kMarkerFile)) return kMarkerFile;
    if (startsWith(line, kMarkerRemoved)) return kMarkerRemoved;
    return "";
}

// The marker of a staging directory into notes. A marker of the earlier
// version has no directory (dir is taken) and no order (0). Refused: a line
// of a kind the writer never writes, one repeated that it writes once,
// anything after the end line, or a record's delete that also stores or
// removes files; so a name that slipped a line break in cannot steer what a
// settle does.
Marker readMarker(const std::string& staging, const std::string& dir, Notes* notes) {
    std::string path = staging + "/" + CQ5AttachSave::kMarkerName;
    char* raw = comDirExists(path.c_str()) ? comFileReadAll(path.c_str()) : nullptr;
    if (!raw) return Marker::kIncomplete;
    std::string text = raw;
    free(raw);
    bool ended = false;
    std::set<std::string> seen;
    *notes = Notes();
    notes->dir = dir;
    for (size_t at = 0; at < text.size();) {
        if (ended) return Marker::kRefused;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // an unfinished last line
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool once = false;
        const std::string kind = markerKind(line, &once);
        if (kind.empty() || (once && !seen.insert(kind).second)) return Marker::kRefused;
        const std::string value = line.substr(kind.size());
        if (kind == kMarkerDir) {
            notes->dir = value;
        } else if (kind == kMarkerTxid) {
            notes->txid = value;
        } else if (kind == kMarkerOrder) {
            notes->order = allDigits(value, 18) ? atoll(value.c_str()) : 0;
        } else if (kind == kMarkerBase) {
            notes->bases.push_back(value);
        } else if (kind == kMarkerFile) {
            notes->files.push_back(value);
        } else if (kind == kMarkerRemoved) {
            notes->removed.push_back(value);
        } else if (kind == kMarkerDelete) {
            notes->deletesRecord = true;
        } else {
            ended = true;
        }
    }
    if (!ended) return Marker::kIncomplete;
    // The record's delete stages nothing and removes no single file.
    if (notes->deletesRecord && (!notes->bases.empty() || !notes->files.empty() || !notes->removed.empty()))
        return Marker::kRefused;
    return Marker::kComplete;
}

// A staging whose marker is refused stays as it is, for a look.
void reportRefusedMarker(const std::string& staging) {
    comErrLog("[%s:%d]ret[%d]path[%s]", kUnit, kLineMarkerRefused, attachcode::kNotInPlace, staging.c_str());
}

// The process id of a staging's name: "<key>.<pid>.<n>" in a kind's staging
// directory (inRoot), ".q5s.<pid>.<n>" in a record's directory. False for
// any other name.
bool stagingPid(const std::string& name, bool inRoot, int* pid) {
    size_t last = name.rfind('.');
    if (last == std::string::npos || last == 0) return false;
    size_t pidDot = name.rfind('.', last - 1);
    if (pidDot == std::string::npos || pidDot == 0) return false;
    std::string stem = name.substr(0, pidDot), pidText = name.substr(pidDot + 1, last - pidDot - 1);
    if (!allDigits(pidText, 9) || !allDigits(name.substr(last + 1), 9)) return false;
    bool ok =
        inRoot ? stem.size() == kKeyDigits && stem.find_first_not_of("0123456789abcdef") == std::string::npos
               : stem == CQ5AttachSave::kStagingStem;
    if (ok) *pid = atoi(pidText.c_str());
    return ok;
}

// A hidden copy the earlier version kept of an earlier file while its save
// ran: ".<stored name>.<pid>.<n>"; its process id.
bool hiddenCopyPid(const std::string& name, int* pid) {
    if (name.size() < 2 || name[0] != '.') return false;
    size_t last = name.rfind('.');
    size_t pidDot = last == std::string::npos || last == 0 ? std::string::npos : name.rfind('.', last - 1);
    if (pidDot == std::string::npos || pidDot == 0) return false;
    std::string pidText = name.substr(pidDot + 1, last - pidDot - 1);
    if (!allDigits(pidText, 9) || !allDigits(name.substr(last + 1), 9)) return false;
    if (!q5attachIsStoredName(name.substr(1, pidDot - 1).c_str())) return false;
    *pid = atoi(pidText.c_str());
    return true;
}

// True for a staging that its own process may still finish: of a process
// that may be alive, or a save of this process that waits.
bool mayBeFinishedByItsOwner(const std::string& path, int pid) {
    return pid == platform::CurrentProcessId() ? liveStagings().count(path) > 0
                                               : platform::ProcessMayBeAlive(pid);
}

// A staging goes: its marker first, so that what is left of it is never put
// in place.
void removeStaging(const std::string& path) {
    platform::RemoveFile((path + "/" + CQ5AttachSave::kMarkerName).c_str());
    comDeleteDir(path.c_str(), nullptr, false, false);
}

// The stored names of the files in a staging directory (its marker, its void
// notes and anything a helper made under another name are no such names);
// false when it cannot be read.
bool stagedFiles(const std::string& staging, std::vector<std::string>* out) {
    std::vector<platform::DirEntry> entries;
    out->clear();
    if (platform::ListDir(staging.c_str(), &entries) != 0) return false;
    for (const platform::DirEntry& entry : entries)
        if (!entry.isDir && q5attachIsStoredName(entry.name.c_str())) out->push_back(entry.name);
    return true;
}

// The numbers voided in a staging.
std::set<std::string> voidsOf(const std::string& staging) {
    std::set<std::string> out;
    std::vector<platform::DirEntry> entries;
    if (staging.empty() || platform::ListDir(staging.c_str(), &entries) != 0) return out;
    for (const platform::DirEntry& entry : entries)
        if (startsWith(entry.name, kVoidPrefix)) out.insert(entry.name.substr(sizeof kVoidPrefix - 1));
    return out;
}

// The stagings of dir with a complete marker: in the kind's staging
// directory (root) those of its key, and those in dir itself.
std::vector<Staged> stagingsOf(const std::string& dir, const std::string& root) {
    std::vector<Staged> out;
    auto collect = [&out, &dir](const std::string& in, bool inRoot, const std::string& key) {
        std::vector<platform::DirEntry> entries;
        if (in.empty() || platform::ListDir(in.c_str(), &entries) != 0) return;
        for (const platform::DirEntry& entry : entries) {
            Staged s;
            if (!entry.isDir || !stagingPid(entry.name, inRoot, &s.pid)) continue;
            if (inRoot && entry.name.compare(0, key.size(), key) != 0) continue;
            s.path = in + "/" + entry.name;
            s.complete = readMarker(s.path, dir, &s.notes) == Marker::kComplete;
            // One in dir itself is dir's, whatever its marker says.
            if (!inRoot) s.notes.dir = dir;
            if (s.complete && s.notes.dir == dir) out.push_back(std::move(s));
        }
    };
    collect(root, true, keyOf(dir));
    collect(dir, false, "");
    return out;
}

// Removes the files of base (its main, "_thum" and "_org" files) in dir,
// those with the extension ext only when one is given, and none named in
// keep; finding none is no failure.
void deleteFilesOfBase(const std::string& dir, const std::string& base, const std::string& ext,
                       const std::vector<std::string>& keep) {
    comDeleteFiles(dir.c_str(), base.c_str(), ext.empty() ? nullptr : ext.c_str(),
                   [&base, &keep](const char* name) {
                       return q5attachIsFileOfBase(name, base.c_str()) && !contains(keep, name);
                   });
}

// The rule (cq5attachsave.h) for one committed save whose staging is
// staging ("" for a save of the list on its own that only removes), under
// the lock of its directory. False, with the staging kept, when the staging
// cannot be read or a staged file could not take its name.
bool placeLocked(const std::string& root, const std::string& staging, const Notes& notes) {
    const std::string& dir = notes.dir;
    std::vector<std::string> staged;
    if (!staging.empty() && !stagedFiles(staging, &staged)) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineStagingList, attachcode::kCopyFailed, errno,
                  staging.c_str());
        return false;
    }
    const std::set<std::string> voided = voidsOf(staging);
    std::vector<std::string> own, gone, taken;
    for (const std::string& base : notes.bases)
        if (!voided.count(base)) own.push_back(base);
    for (const std::string& name : notes.removed) {
        const std::string base = baseOf(name);
        if (!voided.count(base) && !contains(own, base)) gone.push_back(name);
    }
    // The numbers this save takes are no older save's any more.
    taken = own;
    for (const std::string& name : gone) taken.push_back(baseOf(name));
    if (notes.order > 0) {
        for (const Staged& older : stagingsOf(dir, root)) {
            if (older.path == staging || older.notes.order >= notes.order) continue;
            for (const std::string& base : taken) {
                platform::NoFollowFile note;
                if (note.Open((older.path + "/" + kVoidPrefix + base).c_str()) == 0) note.Close();
            }
        }
    }
    std::vector<std::string> placed;
    for (const std::string& name : staged) {
        if (std::none_of(own.begin(), own.end(), [&name](const std::string& base) {
                return q5attachIsFileOfBase(name.c_str(), base.c_str());
            }))
            continue;
        std::string from = staging + "/" + name;
        std::string to = dir + "/" + name;
        // A free name is taken only while it is free; a stored one is
        // replaced in one step.
        int r = platform::RenameNoReplace(from.c_str(), to.c_str());
        if (r == -EEXIST) r = platform::RenameFile(from.c_str(), to.c_str());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLinePutInPlace, attachcode::kCopyFailed,
                      -r, from.c_str(), to.c_str());
            return false;
        }
        placed.push_back(name);
        if (renameObserver()) renameObserver()(name);
    }
    const std::vector<std::string>& keep = notes.files.empty() ? placed : notes.files;
    for (const std::string& base : own) deleteFilesOfBase(dir, base, "", keep);
    for (const std::string& name : gone) {
        std::string base = baseOf(name);
        deleteFilesOfBase(dir, base, base.size() < name.size() ? name.substr(base.size() + 1) : "", {});
    }
    return true;
}

// The rule for a committed delete of the record whose staging is staging,
// under the lock of its directory: every staging of the directory with a
// lower order goes (committed before it: the delete's order was taken under
// the record's row lock, after they had ended), then every entry of the
// directory but the files of the numbers that a save with a higher order
// has voided in the delete's staging (that save was put in place first), and
// the directory when nothing is left in it. Stagings with a higher order, and
// stagings without a complete marker, stay. False when something could not
// be removed (the staging stays for a later settle).
bool removeLocked(const std::string& root, const std::string& staging, const Notes& notes) {
    const std::string& dir = notes.dir;
    for (const Staged& older : stagingsOf(dir, root)) {
        // One in dir itself (the earlier version's) goes with dir's entries.
        if (older.path == staging || older.notes.order >= notes.order ||
            older.path.compare(0, dir.size() + 1, dir + "/") == 0)
            continue;
        removeStaging(older.path);
        if (comDirExists(older.path.c_str())) return false;
    }
    const std::set<std::string> later = voidsOf(staging);
    auto goes = [&later](const char* name, bool isFile, const ComDirEntry&) {
        return !isFile || std::none_of(later.begin(), later.end(), [name](const std::string& base) {
            return q5attachIsFileOfBase(name, base.c_str());
        });
    };
    if (comDeleteDir(dir.c_str(), goes, false, false) != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineRemoveDir, attachcode::kNotInPlace, errno,
                  dir.c_str());
        return false;
    }
    return true;
}

// The directories of path that do not exist, the deepest first.
std::vector<std::string> missingDirs(const std::string& path) {
    std::vector<std::string> out;
    for (std::string d = path; !d.empty() && !comDirExists(d.c_str());) {
        out.push_back(d);
        size_t cut = d.find_last_of("/\\");
        if (cut == std::string::npos || cut == 0) break;
        d.resize(cut);
    }
    return out;
}

// The lock of dir, waiting at most waitMs; with make, dir is made first when
// it is missing (*made then tells). 0 or -errno.
int lockDir(platform::DirectoryLock* lock, const std::string& dir, int waitMs, bool make, bool* made) {
    int r = -ENOENT;
    for (int i = 0; i < kDirTries && r == -ENOENT; ++i) {
        if (make && !comDirExists(dir.c_str())) {
            if (comDirCreateAll((dir + "/" + CQ5AttachSave::kMarkerName).c_str(), false) != 0) {
                // A directory above it removed meanwhile (by a delete that
                // had made it for its lock) is made again.
                r = errno != 0 ? -errno : -EIO;
                continue;
            }
            *made = true;
        }
        r = lock->LockWithin(dir.c_str(), waitMs);
        if (!make) break;
    }
    if (r != 0)
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineDirLock, attachcode::kCopyFailed, -r,
                  dir.c_str());
    return r;
}

// The numbers a save stores or removes, as base names, but those a later
// save has voided in its staging.
std::vector<std::string> numbersOf(const std::string& staging, const Notes& notes) {
    const std::set<std::string> voided = voidsOf(staging);
    std::vector<std::string> out;
    for (const std::string& base : notes.bases)
        if (!voided.count(base) && !contains(out, base)) out.push_back(base);
    for (const std::string& name : notes.removed)
        if (!voided.count(baseOf(name)) && !contains(out, baseOf(name))) out.push_back(baseOf(name));
    return out;
}

// A committed save (or delete) of a process that is gone, done by the rule:
// false when its directory's lock could not be had or a file could not take
// its name or be removed (it stays for a later settle).
bool settleCommitted(const std::string& root, const Staged& left) {
    // Gone meanwhile: settled by another process, or the record deleted.
    if (!comDirExists(left.path.c_str())) return true;
    const std::vector<std::string> missing = missingDirs(left.notes.dir);
    bool done = false;
    {
        platform::DirectoryLock lock;
        bool made = false;
        if (lockDir(&lock, left.notes.dir, CQ5AttachSave::kSettleWaitMs, true, &made) != 0) return false;
        if (!comDirExists(left.path.c_str())) {
            if (made) platform::RemoveDir(left.notes.dir.c_str());
            return true;
        }
        done = left.notes.deletesRecord ? removeLocked(root, left.path, left.notes)
                                        : placeLocked(root, left.path, left.notes);
        if (done) removeStaging(left.path);
    }
    // A delete leaves none of the directories it had to make for its lock.
    if (left.notes.deletesRecord)
        for (const std::string& d : missing) platform::RemoveDir(d.c_str());
    return done;
}

// Asks about each one's transaction (before any lock) and settles it: see
// the header. A question that fails ends the settling at once with its code
// (the caller's transaction may have ended with it); nothing is decided then.
int settle(const std::string& root, std::vector<Staged> lefts, const CQ5AttachStatusReader& status) {
    std::vector<Staged> committed;
    for (Staged& left : lefts) {
        if (!q5attachIsTransactionId(left.notes.txid)) {
            removeStaging(left.path);  // names no transaction: none of it committed
            continue;
        }
        if (!status) break;  // asked about by a later save
        std::string answer;
        const int r = status(left.notes.txid, &answer);
        if (r != 0) return r;
        if (answer == "committed") {
            committed.push_back(std::move(left));
        } else if (answer == "aborted") {
            removeStaging(left.path);
        } else if (answer != "in progress") {
            comErrLog("[%s:%d]txid[%s]status[%s]path[%s]", kUnit, kLineUndecided, left.notes.txid.c_str(),
                      answer.c_str(), left.path.c_str());
        }
    }
    // Saves of the earlier version carry no order: of two that stage or
    // remove one number neither can be told the later, so both stay.
    std::map<std::pair<std::string, std::string>, int> unordered;  // (dir, base) -> saves
    for (const Staged& left : committed)
        if (left.notes.order == 0)
            for (const std::string& base : numbersOf(left.path, left.notes))
                ++unordered[{left.notes.dir, base}];
    // The latest first: it voids what the older ones would do to its numbers.
    std::stable_sort(committed.begin(), committed.end(),
                     [](const Staged& a, const Staged& b) { return a.notes.order > b.notes.order; });
    for (const Staged& left : committed) {
        const std::vector<std::string> numbers = numbersOf(left.path, left.notes);
        if (left.notes.order == 0 &&
            std::any_of(numbers.begin(), numbers.end(), [&](const std::string& base) {
                return unordered[{left.notes.dir, base}] > 1;
            })) {
            comErrLog("[%s:%d]txid[%s]status[%s]path[%s]", kUnit, kLineUnordered, left.notes.txid.c_str(),
                      "committed", left.path.c_str());
            continue;
        }
        settleCommitted(root, left);
    }
    return 0;
}

}  // namespace

bool q5attachRecordHasFiles(const std::string& dir, const std::string& stagingRoot) {
    // The stagings first: a save put in place meanwhile made the directory
    // before its staging went.
    return !stagingsOf(dir, stagingRoot).empty() || comDirExists(dir.c_str()) != 0;
}

bool q5attachIsTransactionId(const std::string& text) {
    static const char kMaxBigint[] = "9223372036854775807";
    if (!allDigits(text, sizeof kMaxBigint - 1)) return false;
    return text.size() < sizeof kMaxBigint - 1 || text <= kMaxBigint;
}

void CQ5AttachSave::SetRenameObserver(std::function<void(const std::string& name)> observer) {
    renameObserver() = std::move(observer);
}

int CQ5AttachSave::MakeStaging() {
    if (!staging_.empty()) return 0;
    const bool inRoot = !stagingRoot_.empty();
    const std::string parent = inRoot ? stagingRoot_ : dir_;
    const std::string stem = parent + "/" + (inRoot ? keyOf(dir_) : std::string(kStagingStem));
    if (inRoot && platform::IsSymbolicLink(parent.c_str())) {
        // Never written through: a link would lead out of the store.
        comErrLog("[%s:%d]ret[%d]path[%s]", kUnit, kLineStagingLink, attachcode::kNoDirectory,
                  parent.c_str());
        return attachcode::kNoDirectory;
    }
    int r = -ENOENT;
    for (int i = 0; i < kDirTries && r == -ENOENT; ++i) {
        if (!comDirExists(parent.c_str())) {
            // Every directory that is missing now is this save's (deepest first).
            for (const std::string& d : missingDirs(parent))
                if (!contains(dirs_, d)) dirs_.push_back(d);
            if (comDirCreateAll((parent + "/" + kMarkerName).c_str(), false) != 0) {
                r = errno != 0 ? -errno : -EIO;
                break;
            }
        }
        // A kind's staging directory that the last save in it removed
        // meanwhile is made again.
        r = platform::MakeDirUnderNewName(stem.c_str(), &staging_);
    }
    if (r != 0) {
        staging_.clear();
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineMakeStaging, -1, -r, stem.c_str());
        return attachcode::kNoDirectory;
    }
    liveStagings().insert(staging_);
    return 0;
}

void CQ5AttachSave::AddBase(const std::string& base) {
    if (!HasBase(base)) bases_.push_back(base);
}

bool CQ5AttachSave::HasBase(const std::string& base) const { return contains(bases_, base); }

void CQ5AttachSave::AddRemoved(const std::string& name) { removed_.push_back(name); }

int CQ5AttachSave::WriteMarker(const char* transactionId, const char* order) {
    if (!HasWork()) return 0;
    transactionId_ = transactionId ? transactionId : "";
    order_ = order ? order : "";
    int r = MakeStaging();
    if (r != 0) return r;
    const std::string path = staging_ + "/" + kMarkerName;
    r = stagedFiles(staging_, &files_) ? 0 : (errno != 0 ? -errno : -EIO);
    std::string text = std::string(kMarkerDir) + dir_ + "\r\n" + kMarkerTxid + transactionId_ + "\r\n" +
                       kMarkerOrder + order_ + "\r\n";
    for (const std::string& base : bases_) text += kMarkerBase + base + "\r\n";
    for (const std::string& name : files_) text += kMarkerFile + name + "\r\n";
    for (const std::string& name : removed_) text += kMarkerRemoved + name + "\r\n";
    if (deletesRecord_) text += std::string(kMarkerDelete) + "\r\n";
    text += std::string(kMarkerEnd) + "\r\n";
    platform::NoFollowFile file;
    if (r == 0) r = file.Open(path.c_str());
    if (r == 0) r = file.Write(text.data(), text.size());
    int closed = file.IsOpen() ? file.Close() : 0;
    if (r == 0) r = closed;
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineMarker, attachcode::kCopyFailed, -r,
                  path.c_str());
        return attachcode::kCopyFailed;
    }
    return 0;
}

int CQ5AttachSave::Finish(int waitMs) {
    if (ended_) return result_;
    // Nothing to do on disk; or the staging went already: the record's
    // delete took it (or a settle of this process put it in place).
    if (!HasWork() || (staging_.empty() && !comDirExists(dir_.c_str())) ||
        (!staging_.empty() && !comDirExists(staging_.c_str()))) {
        End();
        return result_;
    }
    const std::vector<std::string> missing = deletesRecord_ ? missingDirs(dir_) : std::vector<std::string>();
    {
        platform::DirectoryLock lock;
        bool made = false;
        if (lockDir(&lock, dir_, waitMs, true, &made) != 0) {
            result_ = attachcode::kNotInPlace;
        } else if (!staging_.empty() && !comDirExists(staging_.c_str())) {
            if (made) platform::RemoveDir(dir_.c_str());
        } else {
            Notes notes{dir_, transactionId_, atoll(order_.c_str()), bases_, files_, removed_, deletesRecord_};
            const bool done = deletesRecord_ ? removeLocked(stagingRoot_, staging_, notes)
                                             : placeLocked(stagingRoot_, staging_, notes);
            if (!done) {
                result_ = attachcode::kNotInPlace;
            } else if (!staging_.empty()) {
                removeStaging(staging_);
            }
        }
    }
    // A delete leaves none of the directories it had to make for its lock.
    for (const std::string& d : missing) platform::RemoveDir(d.c_str());
    // What could not be done stays, marker and all, for a later settle.
    End();
    return result_;
}

void CQ5AttachSave::TakeBack() {
    if (ended_) return;
    if (!staging_.empty()) removeStaging(staging_);
    // A directory this save made goes only when nothing else is in it (the
    // deepest first).
    for (const std::string& d : dirs_) platform::RemoveDir(d.c_str());
    End();
}

void CQ5AttachSave::Abandon() { End(); }

void CQ5AttachSave::End() {
    if (!staging_.empty()) liveStagings().erase(staging_);
    // The kind's staging directory goes with the last save in it.
    if (!stagingRoot_.empty()) platform::RemoveDir(stagingRoot_.c_str());
    ended_ = true;
}

int q5attachSettleKind(const std::string& stagingRoot, const CQ5AttachStatusReader& status) {
    std::vector<platform::DirEntry> entries;
    if (stagingRoot.empty() || platform::ListDir(stagingRoot.c_str(), &entries) != 0) return 0;
    std::vector<Staged> lefts;
    for (const platform::DirEntry& entry : entries) {
        Staged left;
        if (!entry.isDir || !stagingPid(entry.name, true, &left.pid)) continue;
        left.path = stagingRoot + "/" + entry.name;
        if (mayBeFinishedByItsOwner(left.path, left.pid)) continue;
        // Without a complete marker its process never sent the COMMIT.
        const Marker marker = readMarker(left.path, "", &left.notes);
        if (marker == Marker::kRefused) {
            reportRefusedMarker(left.path);
            continue;
        }
        if (marker != Marker::kComplete || left.notes.dir.empty()) {
            removeStaging(left.path);
            continue;
        }
        lefts.push_back(std::move(left));
    }
    const int r = settle(stagingRoot, std::move(lefts), status);
    if (r == 0) platform::RemoveDir(stagingRoot.c_str());
    return r;
}

int q5attachSettleLeftSaves(const std::string& dir, const CQ5AttachStatusReader& status) {
    std::vector<platform::DirEntry> entries;
    if (dir.empty() || platform::ListDir(dir.c_str(), &entries) != 0) return 0;
    std::vector<Staged> lefts;
    for (const platform::DirEntry& entry : entries) {
        Staged left;
        left.path = dir + "/" + entry.name;
        if (!entry.isDir && hiddenCopyPid(entry.name, &left.pid)) {
            // A copy the earlier version kept while its save ran: no row names it.
            if (!platform::ProcessMayBeAlive(left.pid) || left.pid == platform::CurrentProcessId())
                platform::RemoveFile(left.path.c_str());
            continue;
        }
        if (!entry.isDir || !stagingPid(entry.name, false, &left.pid)) continue;
        if (mayBeFinishedByItsOwner(left.path, left.pid)) continue;
        const Marker marker = readMarker(left.path, dir, &left.notes);
        if (marker == Marker::kRefused) {
            reportRefusedMarker(left.path);
            continue;
        }
        if (marker != Marker::kComplete) {
            removeStaging(left.path);
            continue;
        }
        left.notes.dir = dir;  // it lies there, whatever its marker says
        lefts.push_back(std::move(left));
    }
    return settle("", std::move(lefts), status);
}
