// AppIoIndexIPMaskAddr: the address masks of TM_MASK_ADDRESS, one row per
// mask with the mask text as the key "id" (at most 44 characters), read in
// id order. The list decides whether a client address counts as external:
// with the settings' external_ip "1" an address that a mask matches is
// external, otherwise one that no mask matches is.
//
// Masks: an IPv4 dotted quad whose last octets may each be a lone '*'
// (192.168.1.*, 10.*.*.*), or an IPv6 text with an optional prefix length
// ("2001:db8::/32"). Matching:
//   - IPv4: a mask with '*' matches every address that begins with its text
//     before the first '*' ("192.168.1."); a mask without '*' matches only
//     the equal address (both compared up to their first blank), so that
//     10.0.0.1 does not also cover 10.0.0.15.
//   - IPv6: both texts are expanded to eight groups of four hex digits
//     (ExpandIPv6) and compared without regard to case over exactly the
//     prefix's bits (whole hex digits, then the leading bits of the next
//     one); without a prefix over all 128 bits. An IPv4 address that ends
//     an IPv6 text (::ffff:192.168.1.10, as a dual-stack listener reports
//     an IPv4 client) stands for its last two groups, so it matches only
//     itself and not every address that ends the same way.
// A mask writes its IPv4 octets without leading zeros (another reader takes
// 010 for octal); a client address has them dropped before it is compared.
//
// CheckAll replaces every row of the table by the list's entries in the
// caller's transaction: the caller commits, or rolls back after a failure,
// which then leaves the earlier rows as they were.
//
// Diagnostic lines go through comErrLog under the unit
// "AppIoIndexIPMaskAddr"; the address checks and matches report nothing.
#pragma once
#include "data/cq5dbindex.h"

class WQString;

class AppIoIndexIPMaskAddr : public CQ5DBIndex {
public:
    // Mask texts: at most 44 characters (the id width; byte limit 45).
    static constexpr int kMaskWidth = 44;
    // A prefix length takes at most three characters after its '/'.
    static constexpr int kMaxPrefixChars = 3;
    // At most this many characters of a prefix are read when matching.
    static constexpr int kMaxPrefixRead = 15;
    // The expanded form of an IPv6 text: eight groups of four hex digits.
    static constexpr int kExpandedLength = 39;
    static constexpr int kGroupDigits = 4;
    static constexpr int kAddressBits = 128;

    // ExpandIPv6 without memory (the foundation library's code).
    static constexpr int kNoMemory = -2;

    AppIoIndexIPMaskAddr();
    ~AppIoIndexIPMaskAddr() override;

    // "TM_MASK_ADDRESS": 0, -99 without statement, -10.
    int SetTable(CQ5DataDB* statement) override;
    // Orders by id ascending, then reads every row as an item.
    int ReadFrom(CQ5DataDB* statement) override;
    // Inserted rows carry updated_time only.
    bool BindsCreatedTime(CQ5DataDB* statement) override;

    // Deletes every row of the table, then inserts one row per entry in list
    // order. An entry that IsValidAddress refuses stops it with -6102202 and
    // is handed back through badEntry (when given); -99 for a missing entry;
    // statement codes otherwise. The caller commits or rolls back.
    virtual int CheckAll(WQString* badEntry);
    // Whether the client address counts as external (see above). An empty
    // list: false. An address that is not valid: true. Without the
    // application object's settings record: true. An IPv4-mapped IPv6
    // address (::ffff:a.b.c.d) is matched by the IPv6 masks and, as the IPv4
    // client it is, by the IPv4 masks.
    virtual bool IsExternalAddress(const char* address, bool isIPv6);
    // One IPv4 mask against one address.
    virtual bool MatchWildcard(const char* address, const char* mask);
    // One IPv6 mask (with or without "/prefix") against an expanded address.
    virtual bool MatchPrefix(const char* expandedAddress, const char* mask);
    // Whether the first length characters (-1: all) form a valid mask or
    // address: below 44 characters, '*' only as whole trailing IPv4 octets,
    // a prefix of one to three digits from 1 to 128 only after an IPv6
    // text, IPv4 octets without leading zeros, and what remains accepted by
    // OpenSSL's a2i_IPADDRESS.
    virtual bool IsValidAddress(const char* text, int length);
    // The 39-character form of an IPv6 text (up to its first blank, '%' or
    // '/') into out: 0, -99, -2 (no memory), or -6102202 for a group that is
    // not one to four hex digits (the last one included), a lone ':' where
    // "::" is needed or a second "::". A dotted IPv4 address may end the
    // text (after "::", or after six groups) and gives the last two groups;
    // a dotted text anywhere else, or without any ':', is refused. Hex
    // letters keep their case.
    virtual int ExpandIPv6(const char* text, WQString* out);
};
