#include "app/appioindexipmaskaddr.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "app/appiosetting.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/wqstring.h"

namespace {

const char kUnit[] = "AppIoIndexIPMaskAddr";
const char kTable[] = "TM_MASK_ADDRESS";
const char kExternalIsMatched[] = "1";

// Reporting places of this unit.
constexpr int kLineRead = 86;
constexpr int kLineCheckMissing = 109;
constexpr int kLineCheckDelete = 122;
constexpr int kLineCheckInvalid = 131;
constexpr int kLineCheckInsert = 139;
constexpr int kLineExpandNull = 262;
constexpr int kLineExpandLongGroup = 276;
constexpr int kLineExpandLoneColon = 290;
constexpr int kLineExpandSecondGap = 297;
constexpr int kLineExpandStore = 318;
constexpr int kLineExpandFill = 333;
constexpr int kLineExpandBadGroup = 280;
constexpr int kLineExpandBadIPv4 = 304;

// A dotted IPv4 address: four octets of at most three digits.
constexpr int kIPv4Octets = 4;
constexpr size_t kOctetDigits = 3;
constexpr int kOctetMax = 255;
// The groups before an IPv4 address that ends a text without "::".
constexpr int kGroupsBeforeIPv4 = 6;

// Where the scan of an IPv6 text stops: a blank, a zone ('%'), a prefix.
bool EndsScan(char c) { return c == '\0' || c == ' ' || c == '%' || c == '/'; }

// A group of at most four characters left-padded with '0' to four.
std::string Padded(const std::string& group) {
    const size_t width = AppIoIndexIPMaskAddr::kGroupDigits;
    return group.size() >= width ? group : std::string(width - group.size(), '0') + group;
}

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsHexGroup(const std::string& group) {
    return group.size() <= static_cast<size_t>(AppIoIndexIPMaskAddr::kGroupDigits) &&
           group.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The '.'-separated parts of text.
std::vector<std::string> Octets(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Where the IPv4 part of an address text begins: after its last ':', or at
// its start.
size_t IPv4Start(const std::string& text) {
    size_t colon = text.rfind(':');
    return colon == std::string::npos ? 0 : colon + 1;
}

// The two hex groups of a dotted IPv4 address (four octets of one to three
// digits, each at most 255), as "hhhh:hhhh"; false for any other text.
bool IPv4Groups(const std::string& text, std::string* out) {
    std::vector<std::string> octets = Octets(text);
    if (octets.size() != static_cast<size_t>(kIPv4Octets)) return false;
    int value[kIPv4Octets];
    for (int i = 0; i < kIPv4Octets; ++i) {
        const std::string& o = octets[static_cast<size_t>(i)];
        if (!IsDigits(o) || o.size() > kOctetDigits) return false;
        value[i] = atoi(o.c_str());
        if (value[i] > kOctetMax) return false;
    }
    char groups[16];
    snprintf(groups, sizeof groups, "%02x%02x:%02x%02x", value[0], value[1], value[2], value[3]);
    *out = groups;
    return true;
}

// Whether the dotted part of a mask (after its last ':') writes every octet
// in its one plain form: digits, without leading zeros. Another reader would
// take 010 for octal 8 where the comparison takes ten.
bool PlainOctets(const std::string& text) {
    std::string tail = text.substr(IPv4Start(text));
    if (tail.find('.') == std::string::npos) return true;
    for (const std::string& o : Octets(tail)) {
        if (!IsDigits(o) || o.size() > kOctetDigits || (o.size() > 1 && o[0] == '0')) return false;
    }
    return true;
}

// A client address with the leading zeros of its IPv4 octets dropped, so
// that 010.0.0.5 is compared as the 10.0.0.5 it is read as.
std::string CanonicalOctets(const std::string& address) {
    size_t start = IPv4Start(address);
    std::string tail = address.substr(start);
    if (tail.find('.') == std::string::npos) return address;
    std::string out = address.substr(0, start);
    bool first = true;
    for (std::string o : Octets(tail)) {
        if (IsDigits(o)) o.erase(0, std::min(o.find_first_not_of('0'), o.size() - 1));
        if (!first) out += '.';
        out += o;
        first = false;
    }
    return out;
}

// The prefix length of a mask after its '/', up to a blank or the end:
// digits only, 1 to 128; -1 for anything else.
int PrefixBits(const char* text, size_t maxChars) {
    std::string digits(text, strcspn(text, " "));
    if (!IsDigits(digits) || digits.size() > maxChars) return -1;
    long n = strtol(digits.c_str(), nullptr, 10);
    return n >= 1 && n <= AppIoIndexIPMaskAddr::kAddressBits ? static_cast<int>(n) : -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The next hex digit of an expanded form (':' skipped), or '\0' at its end.
char NextDigit(const char*& p) {
    while (*p == ':') ++p;
    return *p ? *p++ : '\0';
}

// Whether two expanded forms agree over their first `bits` bits: whole hex
// digits without regard to case, then the leading bits of the next digit.
bool SameLeadingBits(const char* a, const char* b, int bits) {
    while (bits > 0) {
        char ca = NextDigit(a);
        char cb = NextDigit(b);
        if (!ca || !cb) return false;
        if (bits >= 4) {
            if (tolower(static_cast<unsigned char>(ca)) != tolower(static_cast<unsigned char>(cb)))
                return false;
            bits -= 4;
            continue;
        }
        int va = HexValue(ca);
        int vb = HexValue(cb);
        if (va < 0 || vb < 0) return false;
        int mask = (0xF << (4 - bits)) & 0xF;
        return (va & mask) == (vb & mask);
    }
    return true;
}

// The IPv4 address of an expanded IPv4-mapped form (::ffff:a.b.c.d, the
// form in which a dual-stack listener reports an IPv4 client), or "" for any
// other form. Such a client is that IPv4 client, so the IPv4 masks apply.
std::string MappedIPv4(const std::string& expanded) {
    static const char kMappedHead[] = "0000:0000:0000:0000:0000:ffff:";
    const size_t head = sizeof kMappedHead - 1;
    if (expanded.size() != AppIoIndexIPMaskAddr::kExpandedLength) return std::string();
    for (size_t i = 0; i < head; ++i) {
        if (tolower(static_cast<unsigned char>(expanded[i])) != kMappedHead[i]) return std::string();
    }
    int octet[4];
    for (int k = 0; k < 4; ++k) {
        // Two hex digits an octet; the ':' between the two groups is skipped.
        size_t at = head + static_cast<size_t>(k) * 2 + (k >= 2 ? 1 : 0);
        int hi = HexValue(expanded[at]);
        int lo = HexValue(expanded[at + 1]);
        if (hi < 0 || lo < 0) return std::string();
        octet[k] = hi * 16 + lo;
    }
    return std::to_string(octet[0]) + "." + std::to_string(octet[1]) + "." + std::to_string(octet[2]) +
           "." + std::to_string(octet[3]);
}

}  // namespace

AppIoIndexIPMaskAddr::AppIoIndexIPMaskAddr() { IdValue().SetWidth(kMaskWidth); }

AppIoIndexIPMaskAddr::~AppIoIndexIPMaskAddr() = default;

int AppIoIndexIPMaskAddr::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

int AppIoIndexIPMaskAddr::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->AddOrderKey("id");
    if (r == 0) r = CQ5DBIndex::ReadFrom(statement);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRead, r);
    return r;
}

bool AppIoIndexIPMaskAddr::BindsCreatedTime(CQ5DataDB* /*statement*/) { return false; }

int AppIoIndexIPMaskAddr::CheckAll(WQString* badEntry) {
    for (int i = 0; i < GetCount(); ++i) {
        if (!GetItem(i)) {
            comErrLog("[%s:%d]", kUnit, kLineCheckMissing);
            return objcode::kMissing;
        }
    }
    // Every inserted row carries the time of this call.
    ClearTimes();
    CQ5DataIO io;
    // The one statement of the list that empties its whole table.
    SetWholeTableWrites(true);
    int r = io.DeleteWhere(this);
    SetWholeTableWrites(false);
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineCheckDelete, r);
        return r;
    }
    r = 0;
    for (int i = 0; i < GetCount(); ++i) {
        std::string mask = GetItem(i)->GetId();
        if (!IsValidAddress(mask.c_str(), -1)) {
            comErrLog("[%s:%d] id[%s]", kUnit, kLineCheckInvalid, mask.c_str());
            if (badEntry) badEntry->Set(mask.c_str());
            r = appcode::kBadAddressMask;
            break;
        }
        r = io.BeginInsert(this);
        if (r == 0) r = io.InsertWithId(this, mask.c_str());
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineCheckInsert, r);
            break;
        }
    }
    // The list's own id is no key: it held each entry only for its insert.
    IdValue().Clear();
    SetStatementIndex(-1);
    return r;
}

bool AppIoIndexIPMaskAddr::IsExternalAddress(const char* address, bool isIPv6) {
    if (GetCount() == 0) return false;
    std::string addr = address ? CanonicalOctets(std::string(address, strcspn(address, "%"))) : std::string();
    if (!IsValidAddress(addr.c_str(), -1)) return true;

    // Without the settings there is no rule to apply: external.
    AppContext* app = appContext();
    AppIoSetting* settings = app ? app->GetSystemSettings() : nullptr;
    if (!settings) return true;

    std::string subject = addr;
    std::string mapped;
    if (isIPv6) {
        WQString expanded;
        if (ExpandIPv6(addr.c_str(), &expanded) == 0) subject = expanded.Get();
        mapped = MappedIPv4(subject);
    }
    bool matched = false;
    for (int i = 0; i < GetCount() && !matched; ++i) {
        const CQ5Object* item = GetItem(i);
        if (!item) continue;
        matched = isIPv6 ? MatchPrefix(subject.c_str(), item->GetId()) ||
                               (!mapped.empty() && MatchWildcard(mapped.c_str(), item->GetId()))
                         : MatchWildcard(subject.c_str(), item->GetId());
    }
    // The stored value itself: an unset switch is not "1".
    bool externalIsMatched = strcmp(settings->ExternalIp().CQ5String::Get(), kExternalIsMatched) == 0;
    return externalIsMatched ? matched : !matched;
}

bool AppIoIndexIPMaskAddr::MatchWildcard(const char* address, const char* mask) {
    if (!address || !mask) return false;
    size_t cut = strcspn(mask, "* ");
    if (mask[cut] == '*') return strncmp(address, mask, cut) == 0;
    // No wildcard: the one address the mask names.
    return strcspn(address, " ") == cut && strncmp(address, mask, cut) == 0;
}

bool AppIoIndexIPMaskAddr::MatchPrefix(const char* expandedAddress, const char* mask) {
    if (!expandedAddress || !mask) return false;
    WQString expandedMask;
    if (ExpandIPv6(mask, &expandedMask) != 0) return false;
    int bits = kAddressBits;
    if (const char* slash = strchr(mask, '/')) {
        bits = PrefixBits(slash + 1, kMaxPrefixRead);
        if (bits < 1) return false;
    }
    return SameLeadingBits(expandedAddress, expandedMask.Get(), bits);
}

bool AppIoIndexIPMaskAddr::IsValidAddress(const char* text, int length) {
    if (!text || !*text || length >= kMaskWidth) return false;
    size_t n = strlen(text);
    if (length >= 0) n = std::min(n, static_cast<size_t>(length));
    if (n == 0 || n >= static_cast<size_t>(kMaskWidth)) return false;

    std::string copy(text, n);
    int dots = 0;
    for (size_t i = 0; i < copy.size(); ++i) {
        char c = copy[i];
        if (c == '.') {
            ++dots;
        } else if (c == '*') {
            // Only whole trailing octets: ".*" followed by nothing or ".*".
            if (i == 0 || copy[i - 1] != '.') return false;
            if (i + 1 < copy.size() && (i + 2 >= copy.size() || copy[i + 2] != '*')) return false;
            copy[i] = '0';
        } else if (c == '/') {
            // A prefix length belongs to IPv6 texts only.
            if (dots > 0) return false;
            const char* prefix = copy.c_str() + i + 1;
            if (strchr(prefix, ' ') || PrefixBits(prefix, kMaxPrefixChars) < 1) return false;
            copy.resize(i);
            break;
        }
    }
    if (dots > 3 || !PlainOctets(copy)) return false;
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(copy.c_str());
    bool valid = ip != nullptr;
    ASN1_OCTET_STRING_free(ip);
    return valid;
}

int AppIoIndexIPMaskAddr::ExpandIPv6(const char* text, WQString* out) {
    if (!text || !out) {
        comErrLog("[%s:%d]", kUnit, kLineExpandNull);
        return objcode::kMissing;
    }
    std::string head;
    std::string fill;
    std::string tail;
    try {
        std::string group;
        std::string* part = &head;
        bool partHasGroup = false;
        bool inTail = false;
        bool sawColon = false;
        int groups = 0;
        for (const char* p = text; !EndsScan(*p); ++p) {
            if (*p != ':') {
                group += *p;
                continue;
            }
            if (group.size() > static_cast<size_t>(kGroupDigits)) {
                comErrLog("[%s:%d]", kUnit, kLineExpandLongGroup);
                return appcode::kBadAddressMask;
            }
            if (!IsHexGroup(group)) {
                comErrLog("[%s:%d]", kUnit, kLineExpandBadGroup);
                return appcode::kBadAddressMask;
            }
            sawColon = true;
            if (!group.empty()) {
                if (partHasGroup) *part += ':';
                *part += Padded(group);
                partHasGroup = true;
                ++groups;
                group.clear();
                continue;
            }
            // An empty group: the gap "::". At the start of a part its
            // second ':' must follow at once.
            if (!partHasGroup) {
                if (p[1] != ':') {
                    comErrLog("[%s:%d]", kUnit, kLineExpandLoneColon);
                    return appcode::kBadAddressMask;
                }
                ++p;
            }
            if (inTail) {
                comErrLog("[%s:%d]", kUnit, kLineExpandSecondGap);
                return appcode::kBadAddressMask;
            }
            inTail = true;
            part = &tail;
            partHasGroup = false;
        }
        // The last group is checked as every other; an IPv4 address that
        // ends an IPv6 text stands for its last two groups.
        std::string lastGroup;
        if (group.find('.') != std::string::npos) {
            bool placed = sawColon && (inTail || groups == kGroupsBeforeIPv4);
            if (!placed || !IPv4Groups(group, &lastGroup)) {
                comErrLog("[%s:%d]", kUnit, kLineExpandBadIPv4);
                return appcode::kBadAddressMask;
            }
        } else if (group.size() > static_cast<size_t>(kGroupDigits) || !IsHexGroup(group)) {
            comErrLog("[%s:%d]", kUnit, kLineExpandBadGroup);
            return appcode::kBadAddressMask;
        } else {
            lastGroup = Padded(group);
        }
        if (partHasGroup) *part += ':';
        *part += lastGroup;

        // Zero groups fill the gap up to 39 characters, with a ':' at every
        // fifth position counted from the end of the head.
        const int headLen = static_cast<int>(head.size());
        const int tailLen = static_cast<int>(tail.size());
        const int first = head.empty() ? 1 : 0;
        const int last = head.empty() ? kExpandedLength - tailLen : kExpandedLength - 1 - headLen - tailLen;
        for (int pos = first; pos <= last; ++pos) fill += pos % 5 == 0 ? ':' : '0';
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d] ret=[%d]errno=[%d]", kUnit, kLineExpandFill, kNoMemory, ENOMEM);
        return kNoMemory;
    }

    int r = out->Set(head.c_str());
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]errno=[%d]", kUnit, kLineExpandStore, r, errno);
        return r;
    }
    if (out->Append(fill.c_str()) != 0 || out->Append(tail.c_str()) != 0) {
        comErrLog("[%s:%d] ret=[%d]errno=[%d]", kUnit, kLineExpandFill, kNoMemory, errno);
        return kNoMemory;
    }
    return 0;
}
