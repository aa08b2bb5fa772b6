// The address-mask list: which masks are valid, the expanded IPv6 form, the
// two matching rules, and, against a real server, the classification of a
// client address by the masks of TM_MASK_ADDRESS and CheckAll replacing the
// table's rows in the caller's transaction.
#include "app/appioindexipmaskaddr.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appcodes.h"
#include "app/appiosetting.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/wqstring.h"

namespace {

using qvtest::DiagCapture;
using qvtest::RecordingConnection;

// One mask against one address, and whether it matches.
struct MatchCase {
    const char* address;
    const char* mask;
    bool match;
};

std::string Expanded(AppIoIndexIPMaskAddr& list, const char* text) {
    WQString out;
    int r = list.ExpandIPv6(text, &out);
    return r == 0 ? out.Get() : "error " + std::to_string(r);
}

TEST(IPMaskRuleTest, ValidMasksAndAddresses) {
    AppIoIndexIPMaskAddr list;
    struct Case {
        const char* text;
        int length;
        bool valid;
    } cases[] = {
        {"192.168.1.*", -1, true},
        {"10.*.*.*", -1, true},
        {"10.0.0.1", -1, true},
        {"192.168.*.1", -1, false},  // a wildcard only as whole trailing octets
        {"192.168.1.2*", -1, false},
        {"*.1.2.3", -1, false},
        {"10.*.*", -1, false},  // three octets
        {"192.168.1", -1, false},
        {"192.168.0.0/24", -1, false},  // IPv4 masks take no prefix
        {"1.2.3.4.5", -1, false},
        {"999.1.1.1", -1, false},
        {"fe80::1", -1, true},
        {"2001:db8::/64", -1, true},
        {"2001:db8::/1", -1, true},
        {"2001:db8::/128", -1, true},
        {"2001:db8::/0", -1, false},
        {"2001:db8::/x", -1, false},
        {"2001:db8::/1234", -1, false},  // more than three characters
        // A prefix length is digits only, 1 to 128.
        {"2001:db8::/1x", -1, false},
        {"2001:db8::/ 8", -1, false},
        {"2001:db8::/+8", -1, false},
        {"2001:db8::/129", -1, false},
        {"2001:db8::/008", -1, true},
        // An octet with leading zeros reads as another address elsewhere
        // (octal): no mask is written so.
        {"010.0.0.5", -1, false},
        {"10.0.0.05", -1, false},
        {"10.00.*.*", -1, false},
        {"10.0.0.+5", -1, false},
        {"0.0.0.0", -1, true},
        {"::ffff:010.0.0.5", -1, false},
        {"::ffff:10.0.0.5", -1, true},
        {"fe80::*", -1, false},
        {"", -1, false},
        {nullptr, -1, false},
        // 43 characters are the most a mask may have.
        {"0000:0000:0000:0000:0000:ffff:192.168.1.200", -1, true},
        {"0000:0000:0000:0000:0000:ffff:192.168.10.200", -1, false},
        {"0000:0000:0000:0000:0000:ffff:192.168.10.200", 44, false},
        // Only the first length characters count.
        {"10.0.0.1 and more", 8, true},
        {"10.0.0.1", 6, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.IsValidAddress(c.text, c.length), c.valid)
            << (c.text ? c.text : "null") << " / " << c.length;
    }
}

TEST(IPMaskRuleTest, ExpandedIPv6Form) {
    DiagCapture diag;
    AppIoIndexIPMaskAddr list;
    const std::string zeros = "0000:0000:0000:0000:0000:0000:0000:";
    struct Case {
        const char* text;
        std::string expanded;
    } cases[] = {
        {"::1", zeros + "0001"},
        {"::", zeros + "0000"},
        {"fe80::1", "fe80:0000:0000:0000:0000:0000:0000:0001"},
        {"2001:db8:1::5", "2001:0db8:0001:0000:0000:0000:0000:0005"},
        {"1::", "0001:0000:0000:0000:0000:0000:0000:0000"},
        {"1:2:3:4:5:6:7:8", "0001:0002:0003:0004:0005:0006:0007:0008"},
        // The scan stops at a prefix, a zone or a blank.
        {"2001:db8::/32", "2001:0db8:0000:0000:0000:0000:0000:0000"},
        {"fe80::1%eth0", "fe80:0000:0000:0000:0000:0000:0000:0001"},
        {"fe80::2 x", "fe80:0000:0000:0000:0000:0000:0000:0002"},
        // Hex letters keep their case; an incomplete text gets zero groups.
        {"FE80::A", "FE80:0000:0000:0000:0000:0000:0000:000A"},
        {"2001:db8", "2001:0db8:0000:0000:0000:0000:0000:0000"},
        // An IPv4 address at the end takes the last two groups.
        {"::ffff:192.168.1.10", zeros.substr(0, 25) + "ffff:c0a8:010a"},
        {"::FFFF:8.8.1.10", zeros.substr(0, 25) + "FFFF:0808:010a"},
        {"1:2:3:4:5:6:0.0.0.255", "0001:0002:0003:0004:0005:0006:0000:00ff"},
        {"::ffff:010.000.0.5", zeros.substr(0, 25) + "ffff:0a00:0005"},
        // The last group is checked as every other: at most four hex
        // digits, or that IPv4 address.
        {"1::abcdef", "error -6102202"},
        {"1::12g", "error -6102202"},
        {"1::g:1", "error -6102202"},
        {"::ffff:1.2.3", "error -6102202"},
        {"::ffff:1.2.3.4.5", "error -6102202"},
        {"::ffff:256.1.1.1", "error -6102202"},
        {"::ffff:1.2.3.1000", "error -6102202"},
        {"::ffff:1..3.4", "error -6102202"},
        {"::1.2.3.4:5", "error -6102202"},
        {"1:2:1.2.3.4", "error -6102202"},  // not the last 32 bits
        {"10.0.0.1", "error -6102202"},     // no IPv6 text
        {":1", "error -6102202"},
        {"12345:1", "error -6102202"},
        {"1:::2", "error -6102202"},
        {"1::2::3", "error -6102202"},
        {nullptr, "error -99"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expanded(list, c.text), c.expanded) << (c.text ? c.text : "null");
    EXPECT_TRUE(diag.LoggedBy("AppIoIndexIPMaskAddr"));
}

TEST(IPMaskRuleTest, IPv4MasksMatchTheirPrefixOrTheOneAddress) {
    AppIoIndexIPMaskAddr list;
    const MatchCase cases[] = {
        {"192.168.1.5", "192.168.1.*", true},
        {"192.168.10.5", "192.168.1.*", false},
        {"10.1.2.3", "10.*.*.*", true},
        {"110.1.2.3", "10.*.*.*", false},
        // A mask without '*' names one address, not every address that
        // begins with its text.
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.15", "10.0.0.1", false},
        {"10.0.0.100", "10.0.0.1", false},
        {"10.0.0.1", "10.0.0.10", false},
        // The mask counts up to its first blank.
        {"10.0.0.1", "10.0.0.1 office", true},
        {"10.0.0.12", "10.0.0.1 office", false},
        {"10.0.0.1", "10.0.0.*", true},
        {nullptr, "10.0.0.1", false},
        {"10.0.0.1", nullptr, false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(list.MatchWildcard(c.address, c.mask), c.match)
            << (c.address ? c.address : "null") << " / " << (c.mask ? c.mask : "null");
    }
}

TEST(IPMaskRuleTest, IPv6MasksCompareExactlyTheirPrefixBits) {
    AppIoIndexIPMaskAddr list;
    const MatchCase cases[] = {
        {"2001:db8:1::5", "2001:db8::/32", true},
        {"2001:db9::5", "2001:db8::/32", false},
        {"2001:DB8:1::5", "2001:db8::/32", true},  // case ignored
        {"2001:db8:1:2::9", "2001:db8:1:2::/64", true},
        {"2001:db8:1:3::9", "2001:db8:1:2::/64", false},
        {"fe80::1", "fe80::1", true},  // no prefix: all 128 bits
        {"fe80::2", "fe80::1", false},
        {"fe80::1", "FE80::1/128", true},
        // Prefixes that are no multiple of 4 compare their exact bits.
        {"7fff::1", "::/1", true},
        {"8000::1", "::/1", false},
        {"3fff::1", "2000::/3", true},
        {"4000::1", "2000::/3", false},
        {"2001:db8:7fff::1", "2001:db8::/33", true},
        {"2001:db8:8000::1", "2001:db8::/33", false},
        {"2001:db8::1", "2001:db8::/0", false},
        {"2001:db8::1", "2001:db8::/x", false},
        // Only digits make a prefix length, and at most 128.
        {"2001:db8::1", "2001:db8::/1x", false},
        {"2001:db8::1", "2001:db8::/+8", false},
        {"2001:db8::1", "2001:db8::/129", false},
        {"2001:db8::1", "2001:db8::/16 office", true},
        // IPv4-mapped masks: the whole address counts, not its last
        // characters.
        {"::ffff:192.168.1.10", "::ffff:192.168.1.10", true},
        {"::ffff:c0a8:10a", "::ffff:192.168.1.10", true},
        {"::ffff:10.0.1.10", "::ffff:192.168.1.10", false},
        {"::ffff:8.8.1.10", "::ffff:192.168.1.10", false},
        {"::ffff:192.168.1.77", "::ffff:192.168.1.0/120", true},
        {"::ffff:192.168.2.77", "::ffff:192.168.1.0/120", false},
        {"::ffff:192.168.1.1", "::ffff:192.168.1.*", false},  // no wildcard here
        {"2001:db8::1", "1::2::3", false},  // the mask cannot be expanded
    };
    for (const MatchCase& c : cases) {
        std::string address = Expanded(list, c.address);
        EXPECT_EQ(list.MatchPrefix(address.c_str(), c.mask), c.match) << c.address << " / " << c.mask;
    }
}

// ------------------------------------------------------------ real server

// The application context with the system settings record that the
// classification reads (none until a test sets one).
class MaskContext : public qvtest::TestAppContext {
public:
    using TestAppContext::TestAppContext;
    AppIoSetting* GetSystemSettings() override { return settings; }
    AppIoSetting* settings = nullptr;
};

class IPMaskDbTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        app_ = std::make_unique<MaskContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<RecordingConnection>(); });
        ASSERT_EQ(Db().Exec("DELETE FROM TM_MASK_ADDRESS"), "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        RecordingConnection::Statements().clear();
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
    }
    std::string Q(const std::string& sql) {
        std::string error;
        std::string v = Db().Query(sql, &error);
        EXPECT_EQ(error, "") << sql;
        return v;
    }
    std::string Rows() {
        return Q("SELECT coalesce(string_agg(id, ',' ORDER BY id), '') FROM TM_MASK_ADDRESS");
    }

    DiagCapture diag_;
    std::unique_ptr<MaskContext> app_;
};

TEST_F(IPMaskDbTest, ClientAddressesAreClassifiedByTheMasksAndTheSettings) {
    AppIoSetting settings;
    app_->settings = &settings;

    AppIoIndexIPMaskAddr empty;
    ASSERT_EQ(empty.Load(), 0);
    EXPECT_EQ(empty.GetCount(), 0);
    for (const char* address : {"10.1.2.3", "192.0.2.1", "not an address"})
        EXPECT_FALSE(empty.IsExternalAddress(address, false)) << "no masks: " << address;

    ASSERT_EQ(
        Db().Exec("INSERT INTO TM_MASK_ADDRESS (id) VALUES ('2001:db8::/32'), ('192.168.1.*'), ('10.0.0.1')"),
        "");
    AppIoIndexIPMaskAddr list;
    ASSERT_EQ(list.Load(), 0);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_STREQ(list.GetItem(0)->GetId(), "10.0.0.1") << "id order";
    EXPECT_TRUE(RecordingConnection::AnyStatementHas("SELECT id FROM TM_MASK_ADDRESS ORDER BY id"));

    struct Case {
        const char* address;
        bool ipv6;
        bool matched;
    } cases[] = {
        {"192.168.1.20", false, true}, {"10.0.0.1", false, true},     {"10.0.0.15", false, false},
        {"172.16.0.1", false, false},  {"2001:db8:1::5", true, true}, {"fe80::1%eth0", true, false},
        {"2001:DB8::1%3", true, true},
    };
    // external_ip "1": a matched address is external; "0" or unset: an
    // address that no mask matches is.
    for (const char* externalIp : {"1", "0", ""}) {
        ASSERT_EQ(settings.SetField("external_ip", externalIp), 0);
        bool matchedIsExternal = std::string(externalIp) == "1";
        for (const Case& c : cases) {
            EXPECT_EQ(list.IsExternalAddress(c.address, c.ipv6), c.matched == matchedIsExternal)
                << c.address << " with external_ip [" << externalIp << "]";
        }
        // An address that is not one is external, whatever the masks say.
        EXPECT_TRUE(list.IsExternalAddress("192.168.1.x", false));
        EXPECT_TRUE(list.IsExternalAddress(nullptr, false));
    }

    // Without a settings record there is no rule: external.
    app_->settings = nullptr;
    EXPECT_TRUE(list.IsExternalAddress("192.168.1.20", false));
    EXPECT_TRUE(list.IsExternalAddress("172.16.0.1", false));
}

// A dual-stack listener reports an IPv4 client as an IPv4-mapped address;
// an address may come with zero-padded octets. Neither may take another
// address's place.
TEST_F(IPMaskDbTest, MappedAndZeroPaddedAddressesMatchOnlyTheirOwnMasks) {
    AppIoSetting settings;
    app_->settings = &settings;
    ASSERT_EQ(settings.SetField("external_ip", "1"), 0);
    ASSERT_EQ(Db().Exec("INSERT INTO TM_MASK_ADDRESS (id) VALUES ('::ffff:192.168.1.10'), ('10.0.0.*')"), "");
    AppIoIndexIPMaskAddr list;
    ASSERT_EQ(list.Load(), 0);
    ASSERT_EQ(list.GetCount(), 2);
    struct Case {
        const char* address;
        bool ipv6;
        bool matched;
    } cases[] = {
        {"::ffff:192.168.1.10", true, true}, {"::ffff:10.0.1.10", true, false},
        {"::ffff:8.8.1.10", true, false},    {"::ffff:c0a8:10a", true, true},
        {"10.0.0.5", false, true},           {"010.0.0.5", false, true},
        {"10.000.0.005", false, true},       {"110.0.0.5", false, false},
        {"::ffff:0192.168.001.10", true, true},
        // A mapped client is the IPv4 client it maps: the IPv4 masks apply.
        {"::ffff:10.0.0.5", true, true},     {"::FFFF:a00:5", true, true},
        {"::ffff:110.0.0.5", true, false},   {"::fffe:10.0.0.5", true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.IsExternalAddress(c.address, c.ipv6), c.matched) << c.address;
}

TEST_F(IPMaskDbTest, CheckAllReplacesTheRowsInTheCallersTransaction) {
    ASSERT_EQ(
        Db().Exec("INSERT INTO TM_MASK_ADDRESS (id, updated_time) VALUES ('172.16.*.*', '20240101000000')"),
        "");
    AppIoIndexIPMaskAddr list;
    for (const char* mask : {"10.*.*.*", "2001:db8::/32"}) ASSERT_EQ(list.AddByKey(mask, false), 0);
    ASSERT_EQ(list.CheckAll(nullptr), 0);
    EXPECT_EQ(Rows(), "172.16.*.*") << "nothing committed yet";
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Rows(), "10.*.*.*,2001:db8::/32");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_MASK_ADDRESS WHERE length(updated_time) = 14"), "2");
    EXPECT_TRUE(RecordingConnection::AnyStatementHas("DELETE FROM TM_MASK_ADDRESS"));
    EXPECT_TRUE(RecordingConnection::AnyStatementHas("INSERT INTO TM_MASK_ADDRESS (updated_time,id) VALUES"));
    EXPECT_FALSE(RecordingConnection::AnyStatementHas("created_time"));

    // A bad entry: the table was emptied and the first entry inserted, in
    // the transaction that the caller now rolls back.
    AppIoIndexIPMaskAddr bad;
    for (const char* mask : {"192.168.1.*", "999.1.1.1", "10.0.0.1"}) ASSERT_EQ(bad.AddByKey(mask, false), 0);
    WQString entry;
    RecordingConnection::Statements().clear();
    EXPECT_EQ(bad.CheckAll(&entry), appcode::kBadAddressMask);
    EXPECT_STREQ(entry.Get(), "999.1.1.1");
    EXPECT_TRUE(diag_.Logged("[AppIoIndexIPMaskAddr:131] id[999.1.1.1]"));
    EXPECT_TRUE(RecordingConnection::AnyStatementHas("'192.168.1.*'"));
    EXPECT_FALSE(RecordingConnection::AnyStatementHas("'10.0.0.1'")) << "stops at the bad entry";
    comDBRollback(0);
    EXPECT_EQ(Rows(), "10.*.*.*,2001:db8::/32");

    // An empty list empties the table; on an empty table the delete finds
    // no row, which is no failure.
    AppIoIndexIPMaskAddr none;
    ASSERT_EQ(none.CheckAll(nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Rows(), "");
    ASSERT_EQ(list.CheckAll(nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Rows(), "10.*.*.*,2001:db8::/32");
}

TEST_F(IPMaskDbTest, APagedListDoesNotReplaceTheTable) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_MASK_ADDRESS (id) VALUES ('10.*.*.*'), ('192.168.1.*')"), "");
    AppIoIndexIPMaskAddr page;
    page.SetPage(1, 1);
    ASSERT_EQ(page.Load(), 0);
    ASSERT_EQ(page.GetCount(), 2);
    ASSERT_EQ(page.GetItem(0), nullptr);
    RecordingConnection::Statements().clear();
    EXPECT_EQ(page.CheckAll(nullptr), objcode::kMissing);
    EXPECT_TRUE(RecordingConnection::Statements().empty());
    comDBRollback(0);
    EXPECT_EQ(Rows(), "10.*.*.*,192.168.1.*");
}

}  // namespace
