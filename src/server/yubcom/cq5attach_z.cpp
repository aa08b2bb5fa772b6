// Name rules of the attachment store and the size recount. Reports under
// "cq5attach_z".
#include "yubcom/cq5attach.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "util/comtext.h"
#include "util/wqstring.h"
#include "yubcom/attachcodes.h"
#include "yubcom/cq5attachs.h"
#include "yubcom/cxioattachimagehelper.h"

namespace {

// Holds the rules that tie an attachment's number, its stored file names and its logical name
// together, and fills in missing file sizes from disk. The name functions keep no state and work
// on the text alone, so they can be called in any order. The recount goes through the list, picks
// a directory for each item without a size, and uses the same name rules to refuse a path outside
// that directory and to find the "_org" copy.
const char kUnit[] = "cq5attach_z";
const int kLineSizeFailed = 212;
const int kLineSizeEmpty = 218;
const int kLineThumbSize = 229;
const int kLineThumbSet = 235;
const int kLineOrgSet = 247;
const int kLineFileSizeSet = 256;

const char kPrefix[] = "attach";
const size_t kPrefixLength = sizeof kPrefix - 1;
const char kThumbSuffix[] = "_thum";
const char kOrgSuffix[] = "_org";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isPathSeparator(char c) { return c == '/' || c == '\\'; }
// A C0 control or DEL: no part of a name that is joined to a path or written
// into a save's marker, whose lines it could split.
bool isControl(char c) {
    // char may be signed: without the cast the bytes of a UTF-8 character, 0x80 and above, would
    // be negative and pass as controls.
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Where the last component of a path begins (after the last '/' or '\';
// ':' as well for a logical name, which may carry a drive).
const char* lastComponent(const char* path, bool colonToo) {
    const char* start = path;
    // Going byte by byte is sound for UTF-8, whose multi-byte characters contain no ASCII bytes. A
    // path that ends in a separator gives an empty component.
    for (const char* p = path; *p; ++p)
        if (isPathSeparator(*p) || (colonToo && *p == ':')) start = p + 1;
    return start;
}

// The extension's '.' in the last component, or nullptr.
const char* extensionDot(const char* path, bool colonToo) {
    const char* component = lastComponent(path, colonToo);
    const char* dot = strrchr(component, '.');
    // A leading '.' starts a name, not an extension: .profile has none, while a.tar.gz has .gz.
    return dot && dot != component ? dot : nullptr;
}

// "%0.0f" of a size into value.
int setSize(CQ5Double& value, double size) {
    char text[64];
    // Writes whole bytes without fraction or exponent, however large the size.
    snprintf(text, sizeof text, "%0.0f", size);
    return value.Set(text);
}

}  // namespace

// The first six characters are skipped without being compared with "attach", so photos7.png gives
// 7. The digits end at the first other character, so attach00012_thum.png gives 12.
int comAttachNumber(const char* name) {
    if (!name) return 0;
    if (comIsInteger(name)) return atoi(name);
    std::string text = name;
    size_t dot = text.rfind('.');
    // Without this cut photo.7z would give 7, because the seventh character of the full name is
    // the 7 of its extension.
    if (dot != std::string::npos && dot != 0) text.resize(dot);
    if (text.size() <= kPrefixLength) return 0;
    long long n = 0;
    for (size_t i = kPrefixLength; i < text.size() && isDigit(text[i]); ++i) {
        n = n * 10 + (text[i] - '0');
        // Tested after each digit, so n is at most INT_MAX before the next multiplication and
        // cannot overflow a long long.
        if (n > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(n);
}

int q5attachSuffixName(const char* path, char* out, int outSize, const char* suffix) {
    if (!path || !out || outSize <= 0) return objcode::kMissing;
    if (!suffix) suffix = kThumbSuffix;
    // Only the last component's extension: a '.' in a directory name never
    // moves the variant into another directory.
    const char* dot = extensionDot(path, false);
    // For d.x/attach00003 there is no extension, and the suffix goes to the end:
    // d.x/attach00003_thum.
    size_t baseLength = dot ? static_cast<size_t>(dot - path) : strlen(path);
    int n = snprintf(out, static_cast<size_t>(outSize), "%.*s%s%s", static_cast<int>(baseLength), path, suffix,
                     dot ? dot : "");
    // snprintf returns the length it needed without the terminator, so n equal to outSize is
    // already cut short. The partial name is wiped, as it could be that of another file.
    if (n < 0 || n >= outSize) {
        out[0] = 0;
        return q5code::kTooLong;
    }
    return n;
}

bool q5attachIsPlainName(const char* name) {
    if (!name || !*name) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p)
        if (isPathSeparator(*p) || isControl(*p)) return false;
    return true;
}

bool q5attachIsStoredName(const char* name) {
    if (!name || strncmp(name, kPrefix, kPrefixLength) != 0) return false;
    const char* p = name + kPrefixLength;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
    if (strncmp(p, kThumbSuffix, sizeof kThumbSuffix - 1) == 0)
        p += sizeof kThumbSuffix - 1;
    else if (strncmp(p, kOrgSuffix, sizeof kOrgSuffix - 1) == 0)
        p += sizeof kOrgSuffix - 1;
    if (!*p) return true;
    if (*p != '.') return false;
    for (++p; *p; ++p)
        if (*p == '.' || *p == ':' || isPathSeparator(*p) || isControl(*p)) return false;
    return true;
}

bool q5attachIsFileOfBase(const char* name, const char* base) {
    if (!name || !base || !*base) return false;
    size_t n = strlen(base);
    if (strncmp(name, base, n) != 0) return false;
    // A digit here means a longer number: attach123456.pdf is no file of the base attach12345.
    // Reading name[n] is within the string, since its first n characters matched.
    char next = name[n];
    return next == 0 || next == '_' || next == '.';
}

// What it returns has one '.', no separator, no ':' and no control character, which is the form
// q5attachIsStoredName accepts after the number.
std::string q5attachExtension(const char* logicalName) {
    if (!logicalName) return "";
    const char* dot = extensionDot(logicalName, true);
    if (!dot) return "";
    for (const char* p = dot; *p; ++p)
        if (isControl(*p)) return "";
    return dot;
}

bool q5attachKeepsAName(const char* logicalName) {
    for (const char* p = logicalName ? logicalName : ""; *p; ++p)
        if (*p != '\r') return true;
    return false;
}

int q5attachCheckLogicalName(const char* logical, const char* shown) {
    // A row without a logical name is skipped when read (its number would be
    // taken again): an item must keep a name.
    if (q5attachKeepsAName(shown)) return 0;
    // The logical name "dir/" is shown as "" and gives kBadValue, since something was given; null
    // or "" gives kRequired.
    return !logical || !*logical ? q5code::kRequired : q5code::kBadValue;
}

std::string q5attachFileNamePart(const char* name, int maxBytes) {
    std::string text = lastComponent(name ? name : "", true);
    // Only the last component is measured, so a long directory part costs the name nothing. The
    // cut keeps the front, and a name over the limit loses its extension.
    if (text.size() > static_cast<size_t>(maxBytes)) text.resize(wqUtf8CutPosition(text.c_str(), maxBytes));
    return text;
}

namespace {

// The recount of one item (its file_size empty).
int recountItem(const char* directory, CQ5Attach* item, CXioAttachImageHelper* helper, bool jpegCopy) {
    std::string path = std::string(directory) + "/" + item->physical_name.Get();
    // A name that is not plain is not looked up on disk and ends like a missing file.
    double size = q5attachIsPlainName(item->physical_name.Get()) ? comFileSize(path.c_str()) : -1.0;
    if (size < 0) {
        comErrLog("[%s:%d]ret[%f]err[%d]path[%s]", kUnit, kLineSizeFailed, size, errno, path.c_str());
        return attachcode::kNoFile;
    }
    if (size == 0) {
        comErrLog("[%s:%d]path[%s]", kUnit, kLineSizeEmpty, path.c_str());
        return attachcode::kEmptyFile;
    }
    double total = size;
    // Without a helper thumb_size stays as it is and the total leaves the thumbnail out.
    if (helper) {
        double thumb = 0;
        int r = helper->GetThumbnailSize(path.c_str(), &thumb);
        if (r < 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineThumbSize, r);
            return r;
        }
        total += thumb;
        r = setSize(item->thumb_size, thumb);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineThumbSet, r);
            return r;
        }
    }
    if (jpegCopy) {
        char org[kComMaxPath * 2];
        double orgSize = q5attachSuffixName(path.c_str(), org, sizeof org, kOrgSuffix) >= 0 ? comFileSize(org) : -1.0;
        // A missing copy is no error: it is kept as size 0 and adds nothing.
        int r = setSize(item->original_size, orgSize > 0 ? orgSize : 0);
        if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineOrgSet, r);
        if (orgSize > 0) total += orgSize;
    }
    // Set last, so a failure further up leaves file_size empty and the next recount takes the item
    // again. A file of 1000 bytes, a thumbnail of 200 and a copy of 3000 give 4200.
    int r = setSize(item->file_size, total);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineFileSizeSet, r);
    return r;
}

}  // namespace

// Stops at the first item that fails; the sizes already set on earlier items remain.
int q5attachRecountSizes(const char* directory, CQ5Attachs* list, CXioAttachImageHelper* helper, bool jpegCopy,
                         const char* storedDirectory) {
    if (!directory || !list) return objcode::kMissing;
    for (int i = 0; i < list->Count(); ++i) {
        CQ5Attach* item = list->At(i);
        if (item->InState(CQ5Attach::kStateRemoved) || !item->file_size.IsEmpty()) continue;
        // After SavePending the new and replaced files lie in staging under their numbered names,
        // while unchanged items still have theirs in the record's own directory.
        const char* dir = storedDirectory && !item->IsStoredOrChanged() ? storedDirectory : directory;
        int r = recountItem(dir, item, helper, jpegCopy);
        if (r != 0) return r;
    }
    return 0;
}
