// The attachment list on real directories: its name rules, adding and
// marking items, numbering and storing files into an attachment directory,
// the files of one number, names that would lead out of a directory, the
// size recount and the shortened logical name.
#include "yubcom/cq5attachs.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "data/cq5datadb.h"
#include "support/runprog.h"
#include "support/valuecontext.h"
#include "yubcom/attachcodes.h"
#include "yubcom/cq5attachsave.h"
#include "yubcom/cxioattachimagehelper.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary, so line ends and odd bytes compare exactly. A file that cannot be opened gives
// "" just as an empty one does; an expectation of some text therefore also proves that the file
// exists.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each test gets a fresh temporary tree: "up" plays the upload directory and "store" the
// attachment directory of a record. The helpers take paths relative to that tree and P makes them
// absolute.
class AttachFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path();
        fs::create_directories(P("up"));
        fs::create_directories(P("store"));
    }

    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }
    // Truncates a file that is already there and makes no parent directory, so tests create
    // further directories first. The stream is a temporary that closes at the end of the
    // statement; the bytes are in the file before the next line runs.
    void Touch(const std::string& rel, const std::string& text = "x") {
        std::ofstream(P(rel), std::ios::binary) << text;
    }
    // The names in a directory, sorted, joined by ",".
    std::string Names(const std::string& rel) const {
        // directory_iterator promises no order, so the set sorts the names and the expected
        // strings stay stable. Subdirectories and dot files are listed too, which is how a
        // leftover staging directory shows up in a comparison.
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(P(rel))) names.insert(e.path().filename().string());
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }
    // A stored item as a row read gives it (state "", its number).
    static void AddStored(CQ5Attachs& list, const char* physical, const char* logical) {
        // Both flags are true: no file has to exist and the name is taken without the name check,
        // so tests can also add rows with hostile names. A failed ASSERT leaves this helper only,
        // not the calling test.
        ASSERT_EQ(list.Add(physical, logical, "application/pdf", "1", nullptr, nullptr, true, true), 0);
        // Add leaves the number empty, so it is derived from the name here: "attach00005.pdf"
        // gives 5, a name outside that form gives 0.
        list.At(list.Count() - 1)->number.SetInt(comAttachNumber(physical));
    }
    // A stored item replaced by the upload's file of that name (state "m").
    static void AddReplaced(CQ5Attachs& list, const char* physical, const char* logical, const char* upload) {
        // The order matters: the item is added under its stored name first, so that its number
        // comes from there, and only then does the upload's name take its place. The number is
        // what still ties the item to the files it replaces. The logical name stays as passed; a
        // test that expects another extension sets it as well.
        AddStored(list, physical, logical);
        list.At(list.Count() - 1)->state.Set("m");
        list.At(list.Count() - 1)->physical_name.Set(upload);
    }
    // The list stands in the upload directory.
    void InUpload(CQ5Attachs& list) { list.SetDirectory(P("up").c_str()); }
    // Names in list order, items marked deleted included, unlike Names(), which shows what really
    // lies on disk.
    std::vector<std::string> PhysicalNames(const CQ5Attachs& list) const {
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list.At(i)->physical_name.Get());
        return out;
    }

    // A save whose transaction commits at once: staged, then finished.
    int SaveNow(CQ5Attachs& list, const char* target, bool noFileCheck, bool strict) {
        // On an error neither FinishSave nor TakeBackSave is called, so tests that go through here
        // and then find the store unchanged show that SavePending cleans up after itself.
        int r = list.SavePending(&statement_, target, noFileCheck, strict);
        if (r == 0) list.FinishSave();
        return r;
    }

    // As the first member it is built before the others and destroyed after them. Tests search its
    // lines for the paths and names a save reports.
    qvtest::DiagCapture diag_;
    qvtest::TempDir tmp_;  // under $TMPDIR; removed with the fixture
    std::string dir_;
    CQ5DataDB statement_;
};

// Zero doubles as "no number", which is why a name without digits gives it and an item with number
// 0 cannot be looked up. A sign is kept, so callers may meet negative values.
TEST(AttachNames, NumberOfAStoredName) {
    const struct {
        const char* name;
        int want;
    } cases[] = {
        {"12", 12},
        {"attach00012.png", 12},
        {"attach00012_thum.png", 12},
        {"attach100000", 100000},
        {"photo.png", 0},
        {"attach", 0},
        {".attach00007", 0},  // a leading '.' starts no extension
        {"-5", -5},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(comAttachNumber(c.name), c.want) << c.name;
}

TEST(AttachNames, VariantsAndForms) {
    const struct {
        const char* path;
        const char* suffix;
        const char* want;
    } variants[] = {
        {"d/attach00003.jpg", nullptr, "d/attach00003_thum.jpg"},
        {"d/attach00003.jpg", "_org", "d/attach00003_org.jpg"},
        {"d/attach00003", nullptr, "d/attach00003_thum"},
        // A '.' of a directory never moves the variant into another directory.
        {"/srv/suite.v2/file/attach00001", nullptr, "/srv/suite.v2/file/attach00001_thum"},
    };
    for (const auto& c : variants) {
        char out[256];
        // The return value is the length of the result without its terminator; a null suffix means
        // "_thum".
        EXPECT_EQ(q5attachSuffixName(c.path, out, sizeof out, c.suffix), static_cast<int>(strlen(c.want))) << c.path;
        EXPECT_STREQ(out, c.want);
    }
    // "attach00001_thum.png" needs 20 characters and a terminator. A buffer of 8 gives the error
    // -62 instead of a shortened name that could belong to another file.
    char small[8];
    EXPECT_EQ(q5attachSuffixName("attach00001.png", small, sizeof small, nullptr), -62);

    // The accepted form is "attach", digits, at most one of "_thum" and "_org", and at most one
    // extension, which may be empty. Six digits must pass too, or numbers from 100000 on would not
    // count as stored.
    for (const char* name : {"attach00001", "attach00001.pdf", "attach00001_thum.jpg", "attach00001_org",
                             "attach100000.x", "attach00001."})
        EXPECT_TRUE(q5attachIsStoredName(name)) << name;
    // One reason per name: no digits, wrong case, text after the digits, a second dot, then
    // separators of either kind inside the extension, a leading directory and the empty name.
    for (const char* name : {"attach.pdf", "Attach00001", "attach00001x", "attach00001.tar.gz",
                             "attach00001/../x", "attach00001.a/b", "attach00001.a\\b", "../attach00001", ""})
        EXPECT_FALSE(q5attachIsStoredName(name)) << name;

    // Only the exact names "." and ".." are refused as directories; dots at either end of a longer
    // name are harmless. Both '/' and '\\' count as separators.
    for (const char* name : {"a.pdf", "..a", "a..", "report (1).pdf"}) EXPECT_TRUE(q5attachIsPlainName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "/etc"}) EXPECT_FALSE(q5attachIsPlainName(name)) << name;

    // The extension is searched in the last path part only and runs from its last dot, so "a.b/c"
    // has none. A dot that opens the name starts none either. Control characters matter only
    // inside the extension: the CR in "na\rme.png" lies before it and ".png" stays.
    const struct {
        const char* logical;
        const char* want;
    } extensions[] = {
        {"report.pdf", ".pdf"}, {"README", ""},          {".profile", ""},
        {"a.tar.gz", ".gz"},    {"C:\\x\\y.doc", ".doc"}, {"a.b/c", ""},
        // A control character (a CR the row would drop) leaves no extension.
        {"photo.png\r", ""},   {"photo.p\x01g", ""},    {"photo.p\x7fg", ""},
        {"na\rme.png", ".png"},
    };
    for (const auto& c : extensions) EXPECT_EQ(q5attachExtension(c.logical), c.want) << c.logical;
}

// A stored name goes into a save's marker line by line, a plain name is
// joined to directories: a control character (a line break, say) is part of
// neither.
TEST(AttachNames, AControlCharacterIsPartOfNoName) {
    // The last literal is split in two because a hex escape takes every hex digit that follows:
    // "\x7ff" would be one oversized character, not DEL and an 'f'.
    for (const char* name : {"attach00002.pdf\ndelete", "attach00002.pdf\r\nend", "attach00002.p\tf",
                             "attach00002.\x01", "attach00002_thum.p\x7f" "f"})
        EXPECT_FALSE(q5attachIsStoredName(name)) << name;
    for (const char* name : {"up\nload.txt", "upload.txt\r", "tab\there", "\x01", "del\x7f"})
        EXPECT_FALSE(q5attachIsPlainName(name)) << name;
    // Where char is signed, the bytes of UTF-8 above 0x7F are negative. A check that compares
    // plain chars with 0x20 would take them for control characters and refuse these names.
    EXPECT_TRUE(q5attachIsStoredName("attach00001.\xE3\x81\x82")) << "a character of UTF-8 is no control";
    EXPECT_TRUE(q5attachIsPlainName("\xE3\x81\x82 (1).txt"));
}

TEST_F(AttachFilesTest, AddChecksTheItemAndLeavesTheListOnFailure) {
    CQ5Attachs list;
    InUpload(list);
    Touch("up/report.pdf", "pdf data");
    Touch("up/empty.txt", "");
    // The flags lift different checks. noFileCheck skips the tests for a missing and an empty
    // file, yet a bad name still fails; keepName lifts the name check. The two rows that want 0
    // also fill the list to the count of 2 that later lines build on.
    const struct {
        const char* physical;
        bool noFileCheck;
        bool keepName;
        int want;
    } cases[] = {
        {"", true, false, attachcode::kBadName},
        {"../report.pdf", true, false, attachcode::kBadName},
        {"sub/report.pdf", true, false, attachcode::kBadName},
        {"..", true, false, attachcode::kBadName},
        {"missing.pdf", false, false, attachcode::kNoFile},
        {"empty.txt", false, false, attachcode::kEmptyFile},
        {"empty.txt", true, false, 0},
        {"sub/any", true, true, 0},  // a row's name is taken as it stands
    };
    for (const auto& c : cases) {
        int before = list.Count();
        EXPECT_EQ(list.Add(c.physical, "shown", "text/plain", nullptr, nullptr, nullptr, c.noFileCheck, c.keepName),
                  c.want)
            << c.physical;
        EXPECT_EQ(list.Count(), before + (c.want == 0 ? 1 : 0)) << c.physical;
    }
    // The file exists and has content, so only the length of 101 can fail this call; the text is
    // refused, not cut.
    EXPECT_EQ(list.Add("report.pdf", "x", std::string(101, 'm').c_str(), nullptr, nullptr, nullptr, false, false),
              -62)
        << "MIME type over 100 characters";
    EXPECT_EQ(list.Count(), 2);

    // A new item: state "i", the logical name after its last separator.
    ASSERT_EQ(list.Add("report.pdf", "C:\\docs\\old:report.pdf", "application/pdf", "10", nullptr, nullptr, false,
                       false),
              0);
    // Index 2 follows the two items accepted from the table. In "C:\\docs\\old:report.pdf" the
    // colon counts as a separator like the backslash; cutting at the last backslash alone would
    // leave "old:report.pdf".
    CQ5Attach* item = list.At(2);
    EXPECT_STREQ(item->state.Get(), "i");
    EXPECT_STREQ(item->logical_name.Get(), "report.pdf");
    EXPECT_STREQ(item->file_size.Get(), "10");
    // "sub/any" was added with keepName true, which leaves the state empty, while the new upload
    // above got "i".
    EXPECT_STREQ(list.At(1)->state.Get(), "") << "an item read from a row";
}

TEST_F(AttachFilesTest, AddWithoutDirectoryLooksForTheBareName) {
    Touch("up/bare.txt", "data");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(P("up").c_str()), 0);
    CQ5Attachs list;
    // The working directory belongs to the whole process. The result is kept in r and judged only
    // after the way back, so that a failed expectation cannot leave later tests in a temporary
    // directory.
    int r = list.Add("bare.txt", "bare.txt", "text/plain", nullptr, nullptr, nullptr, false, false);
    ASSERT_EQ(chdir(old), 0);
    // With no directory set, joining "" and the name by "/" would look in the root directory.
    EXPECT_EQ(r, 0) << "not /bare.txt";
}

TEST_F(AttachFilesTest, TheThousandAndFirstItemIsRefused) {
    CQ5Attachs list;
    // No file is needed, since the file check is off. The same name fills each place, so repeated
    // names are no obstacle.
    for (int i = 0; i < CQ5Attachs::kCapacity; ++i)
        ASSERT_EQ(list.Add("f", "f", "t", nullptr, nullptr, nullptr, true, false), 0);
    EXPECT_EQ(list.Add("f", "f", "t", nullptr, nullptr, nullptr, true, false), attachcode::kListFull);
    EXPECT_EQ(list.Count(), CQ5Attachs::kCapacity);
}

TEST_F(AttachFilesTest, MarkAndFindByNumber) {
    CQ5Attachs list;
    AddStored(list, "attach00001.pdf", "a.pdf");
    AddStored(list, "attach00002.pdf", "b.pdf");
    AddStored(list, "attach00005.pdf", "e.pdf");
    // This item gets no number, so it sits at index 3 without being reachable by FindByNumber or
    // MarkDeleted.
    ASSERT_EQ(list.Add("upload", "upload", "t", nullptr, nullptr, nullptr, true, false), 0);
    list.At(1)->state.Set("m");  // item 2 replaced

    // The result is an index, not a number: 5 is the third item and so gives 2. Minus one means
    // not found.
    EXPECT_EQ(list.FindByNumber(5), 2);
    EXPECT_EQ(list.FindByNumber(0), -1) << "a new item has no number yet";
    EXPECT_EQ(list.MarkDeleted(5), 0);
    EXPECT_STREQ(list.At(2)->state.Get(), "d");
    // Removing a replaced item succeeds but leaves "m": that state already makes the save drop the
    // earlier files of the number, while "d" would lose the new upload.
    EXPECT_EQ(list.MarkDeleted(2), 0);
    EXPECT_STREQ(list.At(1)->state.Get(), "m") << "its replacement is still to be stored";
    // 3 lies in the gap between the stored numbers 2 and 5; gaps and negative numbers get the same
    // error.
    EXPECT_EQ(list.MarkDeleted(3), attachcode::kNoNumber);
    EXPECT_EQ(list.MarkDeleted(-1), attachcode::kNoNumber);
}

// Stored items 1, 2 and 5 and two uploads: the uploads take the numbers after
// the highest number that stays.
TEST_F(AttachFilesTest, NewItemsAreNumberedAfterTheHighestThatStays) {
    // With 1, 2 and 5 staying, the highest is 5 and the uploads become 6 and 7. With 5 removed,
    // the highest that stays is 2 and they become 3 and 4. The extension comes along: "first.txt"
    // ends as "attach00006.txt" or "attach00003.txt".
    const struct {
        bool remove5;
        std::vector<std::string> want;
        const char* files;
    } cases[] = {
        {false, {"attach00001.pdf", "attach00002.pdf", "attach00005.pdf", "attach00006.txt", "attach00007.doc"},
         "attach00001.pdf,attach00002.pdf,attach00005.pdf,attach00005_org.pdf,attach00005_thum.pdf,"
         "attach00006.txt,attach00007.doc"},
        {true, {"attach00001.pdf", "attach00002.pdf", "attach00005.pdf", "attach00003.txt", "attach00004.doc"},
         "attach00001.pdf,attach00002.pdf,attach00003.txt,attach00004.doc"},
    };
    for (const auto& c : cases) {
        // Each round starts from a rebuilt store, because the save before it added files and may
        // have removed those of number 5.
        fs::remove_all(P("store"));
        fs::create_directories(P("store"));
        for (const char* f : {"attach00001.pdf", "attach00002.pdf", "attach00005.pdf", "attach00005_thum.pdf",
                              "attach00005_org.pdf"})
            Touch(std::string("store/") + f);
        Touch("up/first.txt", "first");
        Touch("up/second.doc", "second");
        CQ5Attachs list;
        InUpload(list);
        AddStored(list, "attach00001.pdf", "a.pdf");
        AddStored(list, "attach00002.pdf", "b.pdf");
        AddStored(list, "attach00005.pdf", "e.pdf");
        ASSERT_EQ(list.Add("first.txt", "first.txt", "text/plain", nullptr, nullptr, nullptr, false, false), 0);
        ASSERT_EQ(list.Add("second.doc", "second.doc", "text/plain", nullptr, nullptr, nullptr, false, false), 0);
        // The removed item stays in the list, so "attach00005.pdf" is still expected at index 2
        // although its file, thumbnail and "_org" file are gone from the store. The uploads keep
        // the indexes 3 and 4 in both rounds.
        if (c.remove5) {
            ASSERT_EQ(list.MarkDeleted(5), 0);
        }

        ASSERT_EQ(SaveNow(list, P("store").c_str(), false, true), 0);
        EXPECT_EQ(PhysicalNames(list), c.want);
        EXPECT_EQ(Names("store"), c.files);
        EXPECT_EQ(Slurp(P("store/" + c.want[3])), "first");
        EXPECT_EQ(Slurp(P("store/" + c.want[4])), "second");
        EXPECT_STREQ(list.At(3)->number.Get(), "") << "the number lives in the name";
        EXPECT_STREQ(list.At(3)->state.Get(), "i") << "states stay for the rows";
    }
}

TEST_F(AttachFilesTest, NamesWithoutExtensionAndANewDirectory) {
    Touch("up/README", "readme");
    Touch("up/.profile", "profile");
    const std::string target = P("store/2403/05/0607/1/1tq518vgqmmh");
    // The round that takes back runs first and must leave no trace; the second then starts again
    // without the target directory and proves that it is made anew.
    for (bool finish : {false, true}) {
        CQ5Attachs list;
        InUpload(list);
        ASSERT_EQ(list.Add("README", "README", "text/plain", nullptr, nullptr, nullptr, false, false), 0);
        ASSERT_EQ(list.Add(".profile", ".profile", "text/plain", nullptr, nullptr, nullptr, false, false), 0);
        // Until the save is finished its files lie in its staging directory
        // only; taken back, they go, and the directories the save made with
        // them.
        ASSERT_EQ(list.SavePending(&statement_, target.c_str(), false, true), 0);
        const std::string staging = list.StagingDir();
        // The staging directory lies directly in the target, so the whole chain from "2403" down
        // exists while the save is pending. That is why taking it back has to remove directories
        // as well as files.
        EXPECT_EQ(fs::path(staging).parent_path().string(), target);
        EXPECT_EQ(Names("store/2403/05/0607/1/1tq518vgqmmh"), fs::path(staging).filename().string());
        EXPECT_EQ(Slurp(staging + "/attach00002"), "profile");
        if (!finish) {
            list.TakeBackSave();
            EXPECT_FALSE(fs::exists(P("store/2403")));
            continue;
        }
        list.FinishSave();
        EXPECT_EQ(Names("store/2403/05/0607/1/1tq518vgqmmh"), "attach00001,attach00002");
        EXPECT_EQ(Slurp(target + "/attach00002"), "profile");
        // After FinishSave there is nothing left to take back, so a late or repeated clean-up call
        // must not touch files that are now the stored ones.
        list.TakeBackSave();
        EXPECT_EQ(Names("store/2403/05/0607/1/1tq518vgqmmh"), "attach00001,attach00002") << "a finished save stays";
    }
}

TEST_F(AttachFilesTest, ReplacingANumberRemovesOnlyItsOwnFiles) {
    // "attach10000" is a prefix of "attach100000", so files have to be matched by their whole
    // number. A comparison of prefixes would delete the files of 100000 when 10000 is replaced.
    for (const char* f : {"attach00003.jpg", "attach00003_thum.jpg", "attach00003_org.jpg", "attach00030.pdf",
                          "attach10000.png", "attach100000.png", "attach100000_thum.png"})
        Touch(std::string("store/") + f, "old");
    Touch("up/new.png", "new three");
    Touch("up/next.gif", "new ten thousand");
    CQ5Attachs list;
    InUpload(list);
    AddStored(list, "attach00003.jpg", "three.jpg");
    AddStored(list, "attach10000.png", "big.png");
    for (int i : {0, 1}) list.At(i)->state.Set("m");
    // The number still says which item is replaced, while the logical name gives the new
    // extension. Number 3 thus goes from ".jpg" to ".png", and its old main file must be deleted
    // by number, since the new one does not overwrite it.
    list.At(0)->physical_name.Set("new.png");
    list.At(0)->logical_name.Set("new.png");
    list.At(1)->physical_name.Set("next.gif");
    list.At(1)->logical_name.Set("next.gif");

    ASSERT_EQ(SaveNow(list, P("store").c_str(), false, true), 0);
    EXPECT_EQ(PhysicalNames(list), (std::vector<std::string>{"attach00003.png", "attach10000.gif"}));
    EXPECT_EQ(Names("store"), "attach00003.png,attach00030.pdf,attach10000.gif,attach100000.png,attach100000_thum.png");
    EXPECT_EQ(Slurp(P("store/attach00003.png")), "new three");
}

// A pending save changes no stored file: its copies and what a helper makes
// of them lie in its staging directory. Taken back, the store is as before;
// finished, the copies take their names and the earlier files of their
// numbers and those of removed items go.
TEST_F(AttachFilesTest, APendingSaveIsTakenBackOrFinished) {
    for (bool finish : {false, true}) {
        fs::remove_all(P("store"));
        fs::create_directories(P("store"));
        for (const char* f : {"attach00003.jpg", "attach00003_thum.jpg", "attach00003_org.jpg", "attach00004.pdf",
                              "attach00005.pdf"})
            Touch(std::string("store/") + f, std::string("old ") + f);
        Touch("up/new.png", "new three");
        Touch("up/five.pdf", "new five");
        CQ5Attachs list;
        InUpload(list);
        // Three kinds of change in one save: number 3 is replaced under another extension, 4 is
        // removed and 5 is replaced under the very same name.
        AddReplaced(list, "attach00003.jpg", "three.jpg", "new.png");
        list.At(0)->logical_name.Set("new.png");
        AddStored(list, "attach00004.pdf", "four.pdf");
        ASSERT_EQ(list.MarkDeleted(4), 0);
        AddReplaced(list, "attach00005.pdf", "five.pdf", "five.pdf");
        ASSERT_EQ(list.SavePending(&statement_, P("store").c_str(), false, true), 0);
        const std::string staging = list.StagingDir();
        // The staging name is expected first because it sorts before "attach". All five old files,
        // the one of the removed item included, are still there while the save is pending.
        EXPECT_EQ(Names("store"), fs::path(staging).filename().string() +
                                      ",attach00003.jpg,attach00003_org.jpg,attach00003_thum.jpg,attach00004.pdf,"
                                      "attach00005.pdf");
        // Number 5 is the delicate case: old and new file share one name, so a copy straight into
        // the store would already have destroyed the old bytes.
        EXPECT_EQ(Slurp(P("store/attach00005.pdf")), "old attach00005.pdf") << "the stored name keeps its bytes";
        EXPECT_EQ(Slurp(staging + "/attach00003.png"), "new three");
        // Put into the staging directory by hand, with no list item of its own. FinishSave must
        // still bring it along, so it has to go by what lies in the directory and not by the list
        // alone.
        std::ofstream(staging + "/attach00003_thum.png") << "a helper's";
        if (!finish) {
            list.TakeBackSave();
            EXPECT_EQ(Names("store"), "attach00003.jpg,attach00003_org.jpg,attach00003_thum.jpg,attach00004.pdf,"
                                      "attach00005.pdf");
            EXPECT_EQ(Slurp(P("store/attach00003_org.jpg")), "old attach00003_org.jpg");
            EXPECT_EQ(Slurp(P("store/attach00005.pdf")), "old attach00005.pdf");
        } else {
            list.FinishSave();
            // The three ".jpg" files of number 3 and the file of number 4 are gone; the thumbnail
            // that stands here is the new ".png" one from the staging directory.
            EXPECT_EQ(Names("store"), "attach00003.png,attach00003_thum.png,attach00005.pdf");
            EXPECT_EQ(Slurp(P("store/attach00005.pdf")), "new five");
        }
    }
}

// A committed save left by a process that is gone, whose marker holds a
// line its writer never writes (unknown, repeated, after the end, or a
// record's delete beside files and removals): the marker is not trusted, so
// the settle puts nothing in place, removes nothing and leaves the staging
// for a look. A marker as the writer makes it is put in place.
TEST_F(AttachFilesTest, ASettleTrustsOnlyAMarkerAsItsWriterMakesIt) {
    // The child ends at once and is waited for, which yields a process id whose owner is gone. It
    // uses _exit so that the exit handlers and buffers copied from the test program do not run or
    // get written twice.
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // Lines end in CR LF. "dir" names the store by its full path, since the staging directory of
    // this test lies under "root" and not in the store itself.
    const std::string head = "dir " + P("store") + "\r\ntxid 5\r\norder 2\r\n";
    const std::string files = "base attach00001\r\nfile attach00001.pdf\r\n";
    // Apart from the first, each marker departs from the written form in one point, so a wrong
    // result names the rule that broke. The repeated "delete" comes without files, or the mixture
    // would already be a reason to refuse it.
    const struct {
        const char* what;
        std::string marker;
        bool trusted;
    } cases[] = {
        {"as written", head + files + "removed attach00002.pdf\r\nend\r\n", true},
        {"a delete after a removal", head + files + "removed attach00002.pdf\r\ndelete\r\nend\r\n", false},
        {"a delete repeated", head + "delete\r\ndelete\r\nend\r\n", false},
        {"an unknown line", head + files + "removed attach00002.pdf\r\nremove all\r\nend\r\n", false},
        {"an empty line", head + files + "\r\nend\r\n", false},
        {"the directory repeated", head + files + "dir " + P("store") + "\r\nend\r\n", false},
        {"a line after the end", head + files + "end\r\ndelete\r\n", false},
        {"the end repeated", head + files + "end\r\nend\r\n", false},
    };
    // Stands in for the look-up of the transaction and reports "committed" for each one, which
    // leaves the marker as the only ground for refusing.
    const auto committed = [](const std::string&, std::string* status) {
        *status = "committed";
        return 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(P("store"));
        // A staging directory that was refused stays, so "root" is cleared too; otherwise the next
        // settle would meet it again.
        fs::remove_all(P("root"));
        fs::create_directories(P("store"));
        Touch("store/attach00001.pdf", "old one");
        Touch("store/attach00002.pdf", "old two");
        // The part between the dots is the id of the ended process, which marks the directory as
        // left behind and not as a save still under way.
        const std::string staging = "root/0123456789abcdef." + std::to_string(gone) + ".0";
        fs::create_directories(P(staging));
        Touch(staging + "/attach00001.pdf", "staged one");
        Touch(staging + "/.save", c.marker);
        // A refused marker is no error of the settle: it returns 0 either way, and only the
        // directories show the difference.
        EXPECT_EQ(q5attachSettleKind(P("root"), committed), 0);
        // Were the directory gone, listing it in Names would throw and end the whole test. The
        // check reports this case and goes on with the next.
        if (!fs::exists(P("store"))) {
            ADD_FAILURE() << "the record's directory went";
            continue;
        }
        if (c.trusted) {
            // The staged file took the place of "old one", and the line "removed attach00002.pdf"
            // took the second file away.
            EXPECT_EQ(Names("store"), "attach00001.pdf");
            EXPECT_EQ(Slurp(P("store/attach00001.pdf")), "staged one");
            EXPECT_FALSE(fs::exists(P(staging)));
        } else {
            EXPECT_EQ(Names("store"), "attach00001.pdf,attach00002.pdf");
            EXPECT_EQ(Slurp(P("store/attach00001.pdf")), "old one");
            EXPECT_EQ(fs::exists(P(staging)) ? Names(staging) : "(none)", ".save,attach00001.pdf")
                << "left for a look";
        }
    }
}

// A staging directory that cannot be read when its save is finished puts
// nothing in place and deletes nothing stored: it stays for the next save.
TEST_F(AttachFilesTest, AStagingDirectoryThatCannotBeReadChangesNothing) {
    Touch("store/attach00003.jpg", "old three");
    Touch("store/attach00003_thum.jpg", "old thumb");
    Touch("up/new.png", "new three");
    CQ5Attachs list;
    InUpload(list);
    AddReplaced(list, "attach00003.jpg", "three.jpg", "new.png");
    list.At(0)->logical_name.Set("new.png");
    ASSERT_EQ(list.SavePending(&statement_, P("store").c_str(), false, true), 0);
    const std::string staging = list.StagingDir();
    const std::string name = fs::path(staging).filename().string();
    // A plain file under the same name cannot be read as a directory by anyone. Taking away the
    // permissions would not do when the tests run as root, whom they do not stop.
    fs::remove_all(staging);
    Touch("store/" + name, "no directory");
    list.FinishSave();
    // The old files may go only once their replacements are in place. Deleting them by number here
    // would leave the record with neither the old nor the new file.
    EXPECT_EQ(Names("store"), name + ",attach00003.jpg,attach00003_thum.jpg");
    EXPECT_EQ(Slurp(P("store/attach00003.jpg")), "old three");
    EXPECT_EQ(Slurp(P("store/attach00003_thum.jpg")), "old thumb");
}

// A stored file with as many names as the file system gives one is replaced
// all the same: no save needs a second name for it.
TEST_F(AttachFilesTest, AFileWithoutRoomForASecondNameIsReplacedAllTheSame) {
    fs::create_directories(P("links"));
    Touch("store/attach00001.pdf", "old one");
    Touch("store/attach00001_thum.pdf", "old thumb");
    const std::string stored = P("store/attach00001.pdf");
    // Gives the stored file further names until link() fails or 70000 are made. The extra names
    // lie in "links", outside the store, so they do not disturb the comparison below.
    int links = 0;
    while (links < 70000 && link(stored.c_str(), P("links/" + std::to_string(links)).c_str()) == 0) ++links;
    // Only a link() that failed with EMLINK proves that the limit was met. Another error, or a
    // file system that allows all 70000, skips the test.
    if (errno != EMLINK) GTEST_SKIP() << "no limit of links met here";
    Touch("up/one.pdf", "new one");
    CQ5Attachs list;
    InUpload(list);
    AddReplaced(list, "attach00001.pdf", "one.pdf", "one.pdf");
    ASSERT_EQ(SaveNow(list, P("store").c_str(), false, true), 0);
    // The thumbnail belonged to the replaced file, so it goes with it although the upload brought
    // none of its own.
    EXPECT_EQ(Names("store"), "attach00001.pdf");
    EXPECT_EQ(Slurp(stored), "new one");
}

// A later file that cannot be copied: nothing stored has changed and no
// copy is left, the directory the save made goes again; a directory that is a
// symbolic link is never written through.
TEST_F(AttachFilesTest, ACopyThatFailsChangesNothingStored) {
    Touch("store/attach00001.pdf", "old one");
    Touch("up/one.pdf", "new one");
    // A directory under the upload's name exists, so it does not count as a missing source; the
    // failure comes only from the copying, which explains kCopyFailed.
    fs::create_directories(P("up/two.pdf"));  // no file to copy
    fs::create_directories(P("elsewhere"));
    fs::create_directory_symlink(P("elsewhere"), P("linked"));
    // Three targets: an existing store, one whose directories the save must first make, and a link
    // to a directory. The last is refused before the copying, hence its different code.
    const struct {
        const char* target;
        int code;
    } cases[] = {
        {"store", attachcode::kCopyFailed},
        {"store/new/dir", attachcode::kCopyFailed},
        {"linked", attachcode::kNoDirectory},
    };
    for (const auto& c : cases) {
        CQ5Attachs list;
        InUpload(list);
        // The good replacement comes first, so its copy is already staged when the second item
        // fails and has to be removed again.
        AddReplaced(list, "attach00001.pdf", "one.pdf", "one.pdf");
        ASSERT_EQ(list.Add("two.pdf", "two.pdf", "application/pdf", nullptr, nullptr, nullptr, true, false), 0);
        EXPECT_EQ(SaveNow(list, P(c.target).c_str(), false, true), c.code) << c.target;
    }
    // That "new" is absent too shows that the directories made for "store/new/dir" were taken away
    // again.
    EXPECT_EQ(Names("store"), "attach00001.pdf") << "no staging directory left";
    EXPECT_EQ(Slurp(P("store/attach00001.pdf")), "old one");
    EXPECT_TRUE(fs::is_empty(P("elsewhere")));
}

// A full disk: a small file system of its own (where this process may mount
// one) takes the replacement but not the later file. Nothing stored changes
// and no copy is left.
class AttachDiskFullTest : public AttachFilesTest {
protected:
    // The base class must run first, since it makes the "store" directory that serves as the mount
    // point. Without the right to mount, the test is skipped.
    void SetUp() override {
        AttachFilesTest::SetUp();
        if (mount("tmpfs", P("store").c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no tmpfs may be mounted here (errno " << errno << ")";
        mounted_ = true;
    }
    void TearDown() override {
        // Unmounting comes before the fixture removes its temporary tree, as a mount point in use
        // cannot be deleted. TearDown also runs after a skip, so the flag keeps it from unmounting
        // what was never mounted.
        if (mounted_) umount(P("store").c_str());
        AttachFilesTest::TearDown();
    }
    bool mounted_ = false;
};

TEST_F(AttachDiskFullTest, ALaterFileThatDoesNotFitChangesNothingStored) {
    Touch("store/attach00001.pdf", "old one");
    Touch("up/one.pdf", "new one");
    // 200 KB cannot fit into 64 KB, while the 7 bytes of the first upload do. The disk thus fills
    // only after the replacement has been staged.
    Touch("up/big.pdf", std::string(200 * 1024, 'b'));
    CQ5Attachs list;
    InUpload(list);
    AddReplaced(list, "attach00001.pdf", "one.pdf", "one.pdf");
    ASSERT_EQ(list.Add("big.pdf", "big.pdf", "application/pdf", nullptr, nullptr, nullptr, false, false), 0);
    EXPECT_EQ(SaveNow(list, P("store").c_str(), false, true), attachcode::kCopyFailed);
    EXPECT_EQ(Names("store"), "attach00001.pdf");
    EXPECT_EQ(Slurp(P("store/attach00001.pdf")), "old one");
}

// A save of the rows alone touches no file and so needs no directory it
// could read: a list directory that is no directory fails nothing.
TEST_F(AttachFilesTest, ASaveOfTheRowsAloneReadsNoDirectory) {
    Touch("up/plain.txt", "no directory");
    CQ5Attachs list;
    // SetDirectory accepts a path that is no directory; a wrong one would show only when files are
    // touched.
    ASSERT_EQ(list.SetDirectory(P("up/plain.txt").c_str()), 0);
    AddStored(list, "attach00001.pdf", "one.pdf");
    list.At(0)->state.Set("m");
    ASSERT_EQ(list.Add("attach00002.pdf", "two.pdf", "application/pdf", nullptr, nullptr, nullptr, true, true), 0);
    // The third argument, noFileCheck, makes this a save of the rows alone. The target equals the
    // list's own directory, and the names must come out unchanged.
    EXPECT_EQ(SaveNow(list, list.GetDirectory(), true, true), 0);
    EXPECT_EQ(PhysicalNames(list), (std::vector<std::string>{"attach00001.pdf", "attach00002.pdf"}));
    EXPECT_EQ(Names("up"), "plain.txt");
}

TEST_F(AttachFilesTest, AMissingUploadFailsOnlyWhenStrict) {
    for (const char* f : {"attach00001.pdf", "attach00002.pdf"}) Touch(std::string("store/") + f, "old");
    const std::string before = Names("store");
    // The strict round runs first because it must change nothing, so the second one meets the same
    // store.
    for (bool strict : {true, false}) {
        Touch("up/here.txt", "here");
        CQ5Attachs list;
        InUpload(list);
        AddStored(list, "attach00001.pdf", "a.pdf");
        AddStored(list, "attach00002.pdf", "b.pdf");
        ASSERT_EQ(list.Add("here.txt", "here.txt", "text/plain", nullptr, nullptr, nullptr, false, false), 0);
        // With the file check off, Add takes a name that has no file; the gap is noticed only by
        // the save.
        ASSERT_EQ(list.Add("gone.txt", "gone.txt", "text/plain", nullptr, nullptr, nullptr, true, false), 0);
        ASSERT_EQ(list.MarkDeleted(2), 0);
        diag_.Clear();
        if (strict) {
            EXPECT_EQ(SaveNow(list, P("store").c_str(), false, true), attachcode::kSourceMissing);
            EXPECT_EQ(Names("store"), before) << "nothing copied, nothing removed";
            // 2 is ENOENT on Linux, so the report gives the reason along with the full path.
            EXPECT_TRUE(diag_.AnyLineHas("ret[0]err[2]path[" + P("up/gone.txt") + "]"));
        } else {
            EXPECT_EQ(SaveNow(list, P("store").c_str(), false, false), 0);
            // With 2 removed, the highest that stays is 1, so the uploads get 2 and 3. The list
            // holds two names of number 2, the removed ".pdf" and the new ".txt". The missing
            // upload still gets its number and name, though no file stands behind them.
            EXPECT_EQ(PhysicalNames(list),
                      (std::vector<std::string>{"attach00001.pdf", "attach00002.pdf", "attach00002.txt",
                                                "attach00003.txt"}));
            EXPECT_EQ(Names("store"), "attach00001.pdf,attach00002.txt") << "the missing upload: nothing copied";
        }
    }
}

TEST_F(AttachFilesTest, NoPathLeadsOutOfItsDirectory) {
    fs::create_directories(P("store/inner"));
    Touch("store/victim.txt", "keep");
    Touch("store/inner/attach00001.pdf", "stored");
    Touch("secret", "outside");
    CQ5Attachs list;
    list.SetDirectory(P("store/inner").c_str());
    // Rows whose names the store did not make: their files are left alone.
    AddStored(list, "../victim.txt", "v.txt");
    // This name starts like a stored one, so a check of the beginning alone would accept it.
    // Resolved as text it points to "store/victim.txt", like the row before it.
    AddStored(list, "attach00001.pdf/../../victim.txt", "w.txt");
    AddStored(list, "attach00001.pdf", "keep.pdf");
    // Marked deleted, both rows ask the save to remove the file they name, which is where an
    // unchecked name would do harm.
    list.At(0)->state.Set("d");
    list.At(1)->state.Set("d");
    // A replaced item whose name was set past the checks.
    AddStored(list, "attach00002.pdf", "r.pdf");
    list.At(3)->state.Set("m");
    // Seen from "store/inner" this is the file "secret" beside the store. It is set directly on
    // the field, which Add would have refused without keepName.
    list.At(3)->physical_name.Set("../../secret");
    // A copied item whose logical name carries directories: the extension
    // comes from its last part only.
    ASSERT_EQ(list.Add("attach00001.pdf", "x.a/../../evil", "t", nullptr, nullptr, nullptr, true, true), 0);
    // keepName left the state empty; "i" makes the save treat the item as new and copy it.
    list.At(4)->state.Set("i");

    EXPECT_EQ(SaveNow(list, P("store/inner").c_str(), false, true), attachcode::kSourceMissing)
        << "strict: the unsafe source counts as missing";
    // The strict try changed nothing, so the same list can be saved again. This time the unsafe
    // source is passed over and the other items are still handled.
    ASSERT_EQ(SaveNow(list, P("store/inner").c_str(), false, false), 0);
    EXPECT_EQ(Slurp(P("store/victim.txt")), "keep");
    EXPECT_EQ(Slurp(P("secret")), "outside");
    EXPECT_EQ(Names("store"), "inner,victim.txt");
    // The first row (number 0) took number 3 in the walk, the copy 4.
    EXPECT_EQ(Names("store/inner"), "attach00001.pdf,attach00004") << "the copy stays inside";
    // Passing over a name is not silent: the refused delete and the refused source are both
    // reported with the name as given.
    EXPECT_TRUE(diag_.AnyLineHas("name[../victim.txt]"));
    EXPECT_TRUE(diag_.AnyLineHas("name[../../secret]"));
}

TEST_F(AttachFilesTest, StoredFilesComeWithTheirThumbnail) {
    // An item that already has its stored name (copied from another record)
    // brings its thumbnail along; a thumbnail that cannot be copied takes
    // the main copy away again.
    fs::create_directories(P("other"));
    Touch("other/attach00001.png", "main");
    Touch("other/attach00001_thum.png", "thumb");
    Touch("other/attach00002.png", "main2");
    // A FIFO exists but is no regular file, so it cannot be copied as a thumbnail. Opening one to
    // read normally waits for a writer; a copy that did so would hang here instead of failing.
    ASSERT_EQ(mkfifo(P("other/attach00002_thum.png").c_str(), 0600), 0);
    for (int n : {1, 2}) {
        CQ5Attachs list;
        list.SetDirectory(P("other").c_str());
        std::string name = "attach0000" + std::to_string(n) + ".png";
        ASSERT_EQ(list.Add(name.c_str(), name.c_str(), "image/png", nullptr, nullptr, nullptr, true, true), 0);
        // keepName leaves the state empty, so it is set to "i" for the save to copy the file, and
        // the number is given by hand to match the name.
        list.At(0)->state.Set("i");
        list.At(0)->number.SetInt(n);
        int r = SaveNow(list, P("store").c_str(), false, true);
        if (n == 1) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(Slurp(P("store/attach00001_thum.png")), "thumb");
        } else {
            EXPECT_EQ(r, attachcode::kCopyFailed);
            EXPECT_FALSE(fs::exists(P("store/attach00002.png")));
        }
    }
    // The failed second save leaves the files of the first alone and nothing of its own, no main
    // copy without its thumbnail.
    EXPECT_EQ(Names("store"), "attach00001.png,attach00001_thum.png");
}

// A helper with a thumbnail size of 5 and a result the test picks, so the sums can be foretold
// without any real image.
class FixedThumbs : public CXioAttachImageHelper {
public:
    explicit FixedThumbs(int result) : result_(result) {}
    int Process(const char*) override { return 0; }
    int GetThumbnailSize(const char*, double* size) override {
        *size = 5;
        return result_;
    }

private:
    int result_;
};

TEST_F(AttachFilesTest, RecountFillsOnlyEmptySizes) {
    Touch("store/attach00001.jpg", std::string(10, 'a'));
    Touch("store/attach00001_org.jpg", std::string(7, 'o'));
    Touch("store/attach00002.pdf", std::string(3, 'b'));
    Touch("store/attach00003.txt", "");
    CQ5Attachs list;
    ASSERT_EQ(list.Add("attach00001.jpg", "p.jpg", "image/jpeg", nullptr, nullptr, nullptr, true, true), 0);
    ASSERT_EQ(list.Add("attach00002.pdf", "d.pdf", "application/pdf", "99", nullptr, nullptr, true, true), 0);
    // There is no file for number 9. Marked "d" below, the item is passed over; otherwise the
    // recount would end with kNoFile.
    ASSERT_EQ(list.Add("attach00009.pdf", "gone.pdf", "application/pdf", nullptr, nullptr, nullptr, true, true), 0);
    list.At(2)->state.Set("d");

    FixedThumbs thumbs(0);
    ASSERT_EQ(q5attachRecountSizes(P("store").c_str(), &list, &thumbs, true), 0);
    EXPECT_STREQ(list.At(0)->file_size.Get(), "22") << "10 + thumbnail 5 + _org 7";
    EXPECT_STREQ(list.At(0)->thumb_size.Get(), "5");
    EXPECT_STREQ(list.At(0)->original_size.Get(), "7");
    EXPECT_STREQ(list.At(1)->file_size.Get(), "99") << "a given size stays";
    EXPECT_STREQ(list.At(2)->file_size.Get(), "") << "removed items are not counted";

    // Each list holds one item, so the code returned belongs to it. The last row has a good file
    // and a failing helper, whose -7 must come through unchanged.
    const struct {
        const char* name;
        int helperResult;
        int want;
    } failures[] = {
        {"attach00004.txt", 0, attachcode::kNoFile},
        {"attach00003.txt", 0, attachcode::kEmptyFile},
        {"../attach00002.pdf", 0, attachcode::kNoFile},  // never read outside the directory
        {"attach00002.pdf", -7, -7},
    };
    for (const auto& c : failures) {
        CQ5Attachs one;
        ASSERT_EQ(one.Add(c.name, "x", "t", nullptr, nullptr, nullptr, true, true), 0);
        FixedThumbs helper(c.helperResult);
        EXPECT_EQ(q5attachRecountSizes(P("store").c_str(), &one, &helper, false), c.want) << c.name;
    }
}

TEST(AttachShortName, LogicalNamesAsStored) {
    CQ5Attachs list;
    // Sized for bytes, not characters: the longest result here is 299 characters of three bytes, a
    // "~" and the terminator, 899 bytes in all.
    char out[CQ5Attachs::kShortNameSize];
    const std::string three = "\xE3\x81\x82";
    std::string longUtf8;
    for (int i = 0; i < 600; ++i) longUtf8 += three;  // 1800 bytes
    // The limit is 300 characters, counting the "~" and the extension: for 400 characters with
    // ".txt", 300 - 1 - 4 leaves 295. An extension of 299 bytes leaves no room for a character and
    // the "~", so it is dropped and "b" stays; one of 298 is kept. Cutting goes by whole
    // characters, so the UTF-8 name keeps 299 of them and never ends in half a one.
    const struct {
        const char* what;
        std::string source;
        std::string want;
    } cases[] = {
        {"short", "report.pdf", "report.pdf"},
        {"empty", "", ""},
        {"leading dot only", ".profile", ".profile"},
        {"400 characters and .txt", std::string(396, 'a') + ".txt", std::string(295, 'a') + "~.txt"},
        {"no extension", std::string(400, 'a'), std::string(299, 'a') + "~"},
        {"extension of 299 bytes dropped", "b." + std::string(298, 'e'), "b"},
        {"extension of 298 bytes kept", "b." + std::string(297, 'e'), "b." + std::string(297, 'e')},
        {"three-byte characters", longUtf8, [&] {
             std::string s;
             for (int i = 0; i < 299; ++i) s += three;
             return s + "~";
         }()},
    };
    for (const auto& c : cases) {
        list.ShortenLogicalName(c.source.c_str(), out);
        EXPECT_EQ(out, c.want) << c.what;
    }
    // The buffer still holds the last result, so this also shows that a null source clears it.
    list.ShortenLogicalName(nullptr, out);
    EXPECT_STREQ(out, "");
}

}  // namespace
