// The chat settings record against a real server: the chat columns' defaults,
// reading and writing them beside the base's columns (the chat download
// permissions replace the base's switches of the same columns), the
// normalisation before a write, the room download check and the guest URL.
#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/cq5user.h"
#include "chat/chatiosetting.h"
#include "chat/chatiouser.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/settingsfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comerrlog.h"

namespace {

// The capture's line list gets a name here so that a test can empty it between cases; a line
// logged for one case then can't satisfy the check of the next.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();
constexpr auto KeepLine = &qvtest::DiagCapture::Keep;

bool Logged(const std::string& part) { return qvtest::DiagCapture::AnyLineHas(part); }

class ChatSettingTest : public qvtest::SettingsDbTest {};

TEST_F(ChatSettingTest, EmptyTableLeavesTheDefaultsOfBothRecords) {
    ChatIoSetting s;
    // Both fields get values that differ from their defaults before the load. The load finds no
    // row and returns -110, and the checks below read "2" and "5", not "0" and "30": a load that
    // finds nothing also puts the record back to its defaults.
    ASSERT_EQ(s.SetField("allow_download", "deny"), 0);
    ASSERT_EQ(s.SetField("limit_edit_message", "30"), 0);
    EXPECT_EQ(s.Load(), -110);
    EXPECT_STREQ(s.AllowCreateRoomUsers().Get(), "e");
    EXPECT_STREQ(s.AllowDeleteRoomUsers().Get(), "a");
    EXPECT_STREQ(s.LimitEditMessage().Get(), "5");
    EXPECT_STREQ(s.TotalSizeLimit().Get(), "");
    EXPECT_STREQ(s.PresenceDisplayedTarget().Get(), "c");
    EXPECT_STREQ(s.AllowSaveUploadData().Get(), "1");
    // The permissions are held as codes that rise with what they allow: deny is "0", allow_image
    // "1" and allow "2". A record without a row therefore allows general and mobile downloads and
    // denies external ones.
    EXPECT_STREQ(s.AllowDownload()->Get(), "2");
    EXPECT_STREQ(s.AllowDownloadExternal()->Get(), "0");
    EXPECT_STREQ(s.AllowDownloadMobile()->Get(), "2");
    EXPECT_STREQ(s.AssistantUse().Get(), "0");
    EXPECT_STREQ(s.PresenceRefreshTime().Get(), "");
    // The base's defaults are there too.
    EXPECT_STREQ(s.TimeZoneId().Get(), "JST");
    EXPECT_STREQ(s.LanguageId().Get(), "ja_JP");
    EXPECT_STREQ(s.SessionExpirationDay().Get(), "14");
}

TEST_F(ChatSettingTest, RowIsReadAndWrittenBack) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_SETTING (time_zone_id, language_id, allow_download,"
                        " allow_download_external, allow_download_mobile, allow_create_room_users,"
                        " allow_delete_room_users, limit_edit_message, total_size_limit, presence_displayed_target,"
                        " allow_save_upload_data, assistant_use, presence_refresh_time, help_url,"
                        " mobile_session_expiration_day, session_expiration_day)"
                        " VALUES ('JST', 'ja_JP', '1', '0', '2', 's', 'c', 15, 500, 'i', '0', '', 30,"
                        " 'https://help', 1, 14)"),
              "");
    ChatIoSetting s;
    ASSERT_EQ(s.Load(), 0);
    EXPECT_STREQ(s.AllowDownload()->Get(), "1");
    EXPECT_STREQ(s.AllowDownloadMobile()->Get(), "2");
    EXPECT_STREQ(s.AllowCreateRoomUsers().Get(), "s");
    EXPECT_STREQ(s.AllowDeleteRoomUsers().Get(), "c");
    EXPECT_STREQ(s.LimitEditMessage().Get(), "15");
    EXPECT_STREQ(s.TotalSizeLimit().Get(), "500");
    EXPECT_STREQ(s.PresenceDisplayedTarget().Get(), "i");
    EXPECT_STREQ(s.PresenceRefreshTime().Get(), "30");
    // An unset assistant switch reads as its saved default.
    EXPECT_STREQ(s.AssistantUse().Get(), "1");
    // The base's switches were read from the same columns, but are not in force.
    EXPECT_STREQ(s.DownloadMobileFlag().CQ5String::Get(), "2");

    ASSERT_EQ(s.SetField("total_size_limit", ""), 0);
    ASSERT_EQ(s.SetField("help_url", "https://help/new"), 0);
    ASSERT_EQ(s.SetField("allow_download_mobile", "allow"), 0);
    // The column is changed behind the record, which still holds the 30 it read. A write that
    // included this column would put 30 back, so the 45 found at the end shows that it is left
    // out.
    ASSERT_EQ(Db().Exec("UPDATE TM_SETTING SET presence_refresh_time = 45"), "");
    // Validation changes the record as well as checking it, so it has to come before the save:
    // mobile was just set to "2", the general permission is "1", and the lower of the two is kept.
    ASSERT_EQ(s.ValidateForWrite(nullptr), 0);
    // allow_image in general: mobile allow is lowered.
    EXPECT_STREQ(s.AllowDownloadMobile()->Get(), "1");
    ASSERT_EQ(Save(&s), 0);
    // The chat permissions are written, an empty limit as 0; presence_refresh_time
    // is never written.
    EXPECT_EQ(Q("SELECT concat_ws('|', allow_download, allow_download_external, allow_download_mobile,"
                " allow_create_room_users, allow_delete_room_users, limit_edit_message, total_size_limit,"
                " presence_displayed_target, allow_save_upload_data, assistant_use, help_url,"
                " presence_refresh_time) FROM TM_SETTING"),
              "1|0|1|s|c|15|0|i|0|1|https://help/new|45");
}

TEST_F(ChatSettingTest, FormFields) {
    struct Case {
        const char* name;
        const char* value;
        int code;
    };
    // Pairs around a limit show where it lies: total_size_limit takes 99999 and refuses 100000
    // with -63. Field names match without regard to case, as the upper-case
    // ALLOW_DOWNLOAD_EXTERNAL shows. presence_refresh_time can be read from the record, but a form
    // that sends it gets the same -70 as for an unknown name.
    const Case cases[] = {
        {"presence_refresh_time", "3", -70},
        {"no_such_field", "x", -70},
        {"allow_download", "maybe", -10007},
        {"ALLOW_DOWNLOAD_EXTERNAL", "allow_image", 0},
        {"allow_delete_room_users", "", -10007},
        {"limit_edit_message", "0", 0},
        {"limit_edit_message", "100", -63},
        {"total_size_limit", "99999", 0},
        {"total_size_limit", "100000", -63},
        {"help_url", "", -10006},
        {"help_url", "ftp://x", -6100405},
        {"guest_full_browser_path", "https://guest/app", 0},
        {"time_zone_id", "UTC", 0},          // the base's
        {"session_expiration_day", "1", -70}, // the base's refusal, logged here
    };
    for (const Case& c : cases) {
        ChatIoSetting s;
        g_lines.clear();
        EXPECT_EQ(s.SetField(c.name, c.value), c.code) << c.name;
        // A refusal must also leave a line with its code, field and value, for example "ret:[-63]
        // name:[limit_edit_message] val:[100]".
        if (c.code != 0) {
            EXPECT_TRUE(Logged(std::string("ret:[") + std::to_string(c.code) + "] name:[" + c.name + "] val:[" +
                               c.value + "]"))
                << c.name;
        }
    }
    ChatIoSetting s;
    EXPECT_EQ(s.SetField(nullptr, "x"), -99);
    ASSERT_EQ(s.SetField("allow_download_external", "allow_image"), 0);
    EXPECT_STREQ(s.AllowDownloadExternal()->Get(), "1");
    // The base's switch of the same column is untouched.
    EXPECT_STREQ(s.DownloadExternalFlag().Get(), "0");
}

TEST_F(ChatSettingTest, PermissionsAreLoweredToTheGeneralOne) {
    struct Case {
        const char* general;
        const char* external;
        const char* mobile;
        bool maskRow;
        int code;
        const char* externalAfter;
        const char* mobileAfter;
    };
    // External and mobile are compared with the general permission and the lower code is kept:
    // under allow_image (1), external allow (2) becomes 1 and mobile deny (0) stays 0. Without a
    // row in TM_MASK_ADDRESS an external permission above deny is refused, and then nothing is
    // lowered: deny/allow/deny keeps its external "2".
    const Case cases[] = {
        {"deny", "allow", "allow", true, 0, "0", "0"},
        {"allow_image", "allow", "deny", true, 0, "1", "0"},
        {"allow_image", "allow_image", "allow", true, 0, "1", "1"},
        {"allow", "allow", "allow", true, 0, "2", "2"},
        {"allow", "deny", "allow_image", false, 0, "0", "1"},
        // The mask rule runs first, also when the general permission is deny.
        {"deny", "allow", "deny", false, -6102200, "2", "0"},
        {"allow", "allow_image", "allow", false, -6102200, "1", "2"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Db().Exec(c.maskRow ? "INSERT INTO TM_MASK_ADDRESS VALUES ('192.168.0.0/16')"
                                      : "DELETE FROM TM_MASK_ADDRESS"),
                  "");
        ChatIoSetting s;
        // SetField looks at one field alone, so external allow is accepted beside general deny.
        // The comparison between the three waits for ValidateForWrite.
        ASSERT_EQ(s.SetField("allow_download", c.general), 0);
        ASSERT_EQ(s.SetField("allow_download_external", c.external), 0);
        ASSERT_EQ(s.SetField("allow_download_mobile", c.mobile), 0);
        std::string what = std::string(c.general) + "/" + c.external + "/" + c.mobile;
        EXPECT_EQ(s.ValidateForWrite(nullptr), c.code) << what;
        EXPECT_STREQ(s.AllowDownloadExternal()->Get(), c.externalAfter) << what;
        EXPECT_STREQ(s.AllowDownloadMobile()->Get(), c.mobileAfter) << what;
        ASSERT_EQ(Db().Exec("DELETE FROM TM_MASK_ADDRESS"), "");
    }
}

TEST_F(ChatSettingTest, RoomDownloadWithinTheSystems) {
    struct Case {
        const char* system[3];  // general, external, mobile
        const char* room[3];
        int code;
    };
    // A room may equal the system's permission but not exceed it, and the code tells what stopped
    // it. With general allow, an external permission that is too high gives -90000404 and a mobile
    // one -90000405. A lower general permission answers with a code of its own: mobile allow_image
    // under a system that denies gives -90000402, and mobile allow under general allow_image gives
    // -90000403.
    const Case cases[] = {
        {{"allow", "allow_image", "deny"}, {"allow", "allow", "deny"}, -90000404},
        {{"allow", "allow", "allow_image"}, {"allow", "allow", "allow"}, -90000405},
        {{"deny", "deny", "deny"}, {"deny", "deny", "allow_image"}, -90000402},
        {{"deny", "deny", "deny"}, {"deny", "deny", "deny"}, 0},
        {{"allow_image", "allow_image", "allow_image"}, {"allow_image", "deny", "allow"}, -90000403},
        {{"allow_image", "allow_image", "allow_image"}, {"allow_image", "allow_image", "allow_image"}, 0},
        {{"allow", "allow", "allow"}, {"allow", "allow", "allow"}, 0},
    };
    for (const Case& c : cases) {
        ChatIoSetting s;
        ASSERT_EQ(s.SetField("allow_download", c.system[0]), 0);
        ASSERT_EQ(s.SetField("allow_download_external", c.system[1]), 0);
        ASSERT_EQ(s.SetField("allow_download_mobile", c.system[2]), 0);
        ChatFlgAllowDL room[3];
        for (int i = 0; i < 3; ++i) ASSERT_EQ(room[i].Set(c.room[i]), 0);
        EXPECT_EQ(s.CheckRoomDownload(room[0], room[1], room[2]), c.code)
            << c.room[0] << "/" << c.room[1] << "/" << c.room[2];
    }
}

TEST_F(ChatSettingTest, GuestUrl) {
    struct Case {
        const char* url;
        const char* base;
        int size;
        int code;
        const char* out;
    };
    const Case cases[] = {
        {"https://guest/own", "https://host/app/main", 64, 0, "https://guest/own"},
        {"https://guest/own", "", 17, -99, ""},
        {"https://guest/own", "", 18, 0, "https://guest/own"},
        {"", "", 64, 0, ""},
        {"", "https://host/app/main", 64, 0, "https://host/app/quorvksa"},
        {"", "https://host/app/", 64, 0, "https://host/app/quorvksa"},
        {"", "https://host/app/main", 10, 0, "https://h"},
    };
    for (const Case& c : cases) {
        ChatIoSetting s;
        AppHttpUrlStr url;
        AppBaseUrlStr base;
        ASSERT_EQ(url.Set(c.url), 0);
        ASSERT_EQ(base.Set(c.base), 0);
        char out[128] = "";
        EXPECT_EQ(s.GuestUrlFrom(&url, &base, out, c.size), c.code) << c.url << " " << c.base;
        EXPECT_STREQ(out, c.out) << c.url << " " << c.base << " " << c.size;
    }
}

// The web client's address for a user: the mobile path as it stands, else
// the guest page beside the full path, a guest's own paths first.
TEST(ChatGuestBrowserUrl, ByUserType) {
    qvtest::DiagCapture diag;
    struct Case {
        const char* type;  // the user's type; "" a user record that is no chat user
        const char* full;
        const char* mobile;
        const char* guestFull;
        const char* guestMobile;
        const char* out;
    };
    const Case cases[] = {
        {"i", "https://h/chat/main", "", "https://g/guest/full", "", "https://h/chat/quorvksa"},
        {"i", "https://h/chat/main", "https://h/m/index", "", "", "https://h/m/index"},
        {"i", "", "", "https://g/guest/full", "https://g/m/x", ""},
        {"g", "https://h/chat/main", "", "https://g/guest/full", "", "https://g/guest/quorvksa"},
        // A guest with a full guest page and no mobile one: the mobile path
        // is not his.
        {"g", "https://h/chat/main", "https://h/m/index", "https://g/guest/full", "", "https://g/guest/quorvksa"},
        {"g", "https://h/chat/main", "https://h/m/index", "", "https://g/m/x", "https://g/m/x"},
        {"g", "https://h/chat/main", "https://h/m/index", "", "", "https://h/m/index"},
        {"g", "https://h/chat/main", "", "", "", "https://h/chat/quorvksa"},
        {"", "https://h/chat/main", "", "https://g/guest/full", "", "https://h/chat/quorvksa"},
    };
    for (const Case& c : cases) {
        ChatIoSetting s;
        // The form refuses an empty full path; a record starts without one.
        const std::pair<const char*, const char*> paths[] = {{"full_browser_path", c.full},
                                                             {"mobile_browser_path", c.mobile},
                                                             {"guest_full_browser_path", c.guestFull},
                                                             {"guest_mobile_browser_path", c.guestMobile}};
        for (const auto& p : paths) {
            if (*p.second) {
                ASSERT_EQ(s.SetField(p.first, p.second), 0) << p.first;
            }
        }
        // Both kinds of user are made and the case's type picks one. The plain CQ5User has no chat
        // user type and is served like an inner user, even with a guest path set.
        ChatIoUser chat;
        CQ5User plain;
        if (*c.type) {
            ASSERT_EQ(chat.SetField("user_type", c.type), 0);
        }
        CQ5User* user = *c.type ? static_cast<CQ5User*>(&chat) : &plain;
        // Starts as "x" so that an expected "" proves the method wrote to the buffer even when it
        // had no address to give.
        char out[64] = "x";
        EXPECT_EQ(s.GuestBrowserUrl(out, sizeof out, user), 0) << c.type << " " << c.full << " " << c.mobile;
        EXPECT_STREQ(out, c.out) << c.type << " " << c.full << " " << c.mobile << " " << c.guestFull;
    }

    // Without a user and without a login user.
    ChatIoSetting s;
    char out[64];
    EXPECT_EQ(s.GuestBrowserUrl(out, sizeof out, nullptr), -11002);
    CQ5String path;
    EXPECT_EQ(s.GuestPathFor(&path, &path, out, nullptr), -11002);
}

TEST(ChatGuestPathFor, LimitsAndMissingArguments) {
    qvtest::DiagCapture diag;
    ChatIoSetting s;
    ChatIoUser guest;
    ASSERT_EQ(guest.SetField("user_type", "g"), 0);
    ChatIoUser inner;
    CQ5String path, guestPath;
    // GuestPathFor takes no size, so the caller's buffer must have room for kGuestPathSize
    // characters.
    char out[ChatIoSetting::kGuestPathSize];
    // With its terminator the first text fills the buffer exactly; the second is one character too
    // long. Their different letters show in the result and in the log line which path was chosen.
    const std::string fits(ChatIoSetting::kGuestPathSize - 1, 'p');
    const std::string over(ChatIoSetting::kGuestPathSize, 'q');

    ASSERT_EQ(path.Set(fits.c_str()), 0);
    ASSERT_EQ(guestPath.Set(over.c_str()), 0);
    EXPECT_EQ(s.GuestPathFor(&path, &guestPath, out, &inner), 0);
    EXPECT_EQ(out, fits);
    // The two paths are unchanged, but a guest is given the guest path, whose 1500 characters
    // leave no room for the terminator.
    EXPECT_EQ(s.GuestPathFor(&path, &guestPath, out, &guest), -99);
    EXPECT_TRUE(diag.Logged("[ChatIoSetting:488]ret[1500]url[" + over + "]"));

    // Now the general path is the long one. The empty guest path sends the guest on to it, and its
    // length is checked there too, with a log line of another form.
    ASSERT_EQ(path.Set(over.c_str()), 0);
    ASSERT_EQ(guestPath.Set(""), 0);
    EXPECT_EQ(s.GuestPathFor(&path, &guestPath, out, &guest), -99) << "an empty guest path takes the path";
    EXPECT_TRUE(diag.Logged("[ChatIoSetting:495]bufsiz[1500]url[" + over + "]"));

    EXPECT_EQ(s.GuestPathFor(nullptr, &guestPath, out, &guest), -99);
    EXPECT_EQ(s.GuestPathFor(&path, nullptr, out, &guest), -99);
}

}  // namespace
