// Records with attachments against a real server and real directories,
// through a small owner record of the tests' own (table qv_owner, made here;
// its attachments in TM_ATTACH_USER, kind "user"): the attachment directory,
// storing files and writing rows with the record's own save, removal with the
// record, sizes, URLs, and the cases where nothing may be written or deleted.
#include "app/cxioobjattach.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/appcontext.h"
#include "app/cxioattachthumbhelper.h"
#include "data/cddbconnection.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "platform/pfile.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comid.h"
#include "util/wqxmllist.h"
#include "yubcom/attachcodes.h"
#include "yubcom/cq5attach.h"
#include "yubcom/cxioattachimagehelper.h"

namespace fs = std::filesystem;

namespace {

const char kKey[] = "1tq518vgqmmh";  // 2024-03-05 06:07:08.009 UTC
const char kKeyPath[] = "2403/05/0607/1/1tq518vgqmmh";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The application object as the attachments see it: the file directory,
// the bucket directories and the names of the reference web programs.
class AttachContext : public qvtest::TestAppContext {
public:
    using TestAppContext::TestAppContext;
    int GetFilePathIn(const char* name, char* out, int outSize, bool addSep) override {
        int n = snprintf(out, static_cast<size_t>(outSize), "%s%s%s", fileDir.c_str(), name ? name : "",
                         addSep ? "/" : "");
        return n < 0 || n >= outSize ? -11 : 0;
    }
    int GetBucketDir(const char* number, const char* subDir, WQString* out, bool addSep) override {
        return out->Format("%s%s/%s%s", fileDir.c_str(), subDir, number, addSep ? "/" : "") == 0 ? 0 : -2;
    }
    const char* GetDBDirFile() override { return fileDir.c_str(); }
    const char* ReferProgramName() override { return "chatrefer.cgi"; }
    const char* SecondReferProgramName() override { return "chatrefer2.cgi"; }

    std::string fileDir;
};

// An owner with a title; its attachments are users' attachments.
class TestOwner : public CXioObjAttach {
public:
    TestOwner() { TestOwner::ClearFields(); }
    int SetTable(CQ5DataDB* s) override { return s->table.Set("qv_owner"); }
    int SetAttachTable(CQ5DataDB* s) override { return s->table.Set("TM_ATTACH_USER"); }
    const char* AttachKind() const override { return "user"; }
    int BindColumns(CQ5DataDB* s) override { return s->SetItem("title", title.Get()); }
    int ReadFrom(CQ5DataDB* s) override {
        int r = s->GetItem("title", &title);
        if (objcode::EndsRead(r)) return r;
        ReadTimes(s);
        return CXioObjAttach::ReadFrom(s);
    }
    void ClearFields() override {
        title.Clear();
        CXioObjAttach::ClearFields();
    }
    // The user and room records keep their sizes; this one recounts unless told.
    int RecountSizes(const char* directory) override { return recount ? CXioObjAttach::RecountSizes(directory) : 0; }

    CQ5String title;
    bool recount = true;
};

// An image step that fails on the file of one name, and tells a fixed
// thumbnail size; a thumbnail step that counts its calls.
class TestImages : public CXioAttachImageHelper {
public:
    explicit TestImages(std::string failOn = "") : failOn_(std::move(failOn)) {}
    int Process(const char* path) override {
        return !failOn_.empty() && std::string(path).find(failOn_) != std::string::npos ? -777 : 0;
    }
    int GetThumbnailSize(const char*, double* size) override {
        *size = 5;
        return 0;
    }

private:
    std::string failOn_;
};

class TestThumbs : public CXioAttachThumbHelper {
public:
    explicit TestThumbs(int* calls) : calls_(calls) {}
    int Process(const char*) override { return ++*calls_, 0; }

private:
    int* calls_;
};

class AttachRecordTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        dir_ = tmp_.path();
        fs::create_directories(P("up"));
        fs::create_directories(P("file"));
        app_ = std::make_unique<AttachContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<qvtest::RecordingConnection>(); });
        app_->fileDir = P("file/");
        ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS qv_owner;"
                            "CREATE TABLE qv_owner (id varchar(12) PRIMARY KEY, title text, countatt integer,"
                            " created_time varchar(14), updated_time varchar(14));"
                            "DELETE FROM TM_ATTACH_USER; DROP TRIGGER IF EXISTS qv_refuse ON TM_ATTACH_USER;"
                            "INSERT INTO qv_owner VALUES ('1tq518vgqmmh', 'owner', 3, '20240101000000',"
                            " '20240102000000'), ('NOT_BASE36', 'bad key', 0, NULL, NULL)"),
                  "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
    }

    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }
    std::string KeyDir() const { return P(std::string("file/user/") + kKeyPath); }
    void Touch(const std::string& path, const std::string& text = "x") {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Names(const std::string& dir) const {
        if (!fs::exists(dir)) return "(none)";
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }
    // A stored attachment of the key record: its row and its file.
    void Stored(int number, const std::string& ext, const std::string& logical, int size) {
        char name[64];
        snprintf(name, sizeof name, "attach%05d%s", number, ext.c_str());
        Touch(KeyDir() + "/" + name, std::string(static_cast<size_t>(size), 's'));
        ASSERT_EQ(Db().Exec("INSERT INTO TM_ATTACH_USER (id, sid_attach, physical_name, logical_name, mime_type,"
                            " file_size, created_time, updated_time) VALUES ('" +
                            std::string(kKey) + "', " + std::to_string(number) + ", '" + name + "', '" + logical +
                            "', 'application/pdf', " + std::to_string(size) + ", '20240101000000', '20240101000000')"),
                  "");
    }
    // The attachment rows of an owner: "number:physical:logical:size", in order.
    std::string Rows(const std::string& owner = kKey) {
        std::string error;
        std::string v = Db().Query(
            "SELECT coalesce(string_agg(sid_attach||':'||physical_name||':'||logical_name||':'||"
            "coalesce(file_size::text,'-'), ',' ORDER BY sid_attach), '') FROM TM_ATTACH_USER WHERE id='" +
                owner + "'",
            &error);
        EXPECT_EQ(error, "");
        return v;
    }
    void Commit() { ASSERT_EQ(comDBCommit(), 0); }
    // The server refuses every attachment row of that logical name.
    void RefuseLogicalName(const std::string& name) {
        ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION qv_refuse() RETURNS trigger AS $$ BEGIN"
                            " IF NEW.logical_name = '" + name + "' THEN RAISE EXCEPTION 'refused'; END IF;"
                            " RETURN NEW; END $$ LANGUAGE plpgsql;"
                            "DROP TRIGGER IF EXISTS qv_refuse ON TM_ATTACH_USER;"
                            "CREATE TRIGGER qv_refuse BEFORE INSERT OR UPDATE ON TM_ATTACH_USER"
                            " FOR EACH ROW EXECUTE FUNCTION qv_refuse()"),
                  "");
    }

    // The start of a case whose save a forked child makes and is killed in:
    // stored number 1 (a pdf with its thumbnail), the child's upload and the
    // live save's "up/two.txt"; the parent's session is closed, since no
    // session may be shared across the fork.
    void PrepareKilledSave(const std::string& upload, const std::string& bytes) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        Stored(1, ".pdf", "one.pdf", 11);
        Touch(KeyDir() + "/attach00001_thum.pdf", "thumb of one");
        Touch(P("up/") + upload, bytes);
        Touch(P("up/two.txt"), "live two");
        comDBGetConnection()->Close();
    }
    // In the forked child: a session of its own, the key record loaded and
    // the upload given as number 1; a step that fails ends the child with
    // its own exit code (3 to 5).
    void StartChildSave(TestOwner* owner, const char* upload) {
        if (qvtest::OpenComDB(Db().Params()) != 0) _exit(3);
        if (owner->LoadById(kKey) != 0) _exit(4);
        if (owner->AddFile(P(std::string("up/") + upload).c_str(), upload, "image/x", 0) != 0) _exit(5);
    }
    // The child died of SIGKILL; the parent's session is open again.
    void ExpectKilled(pid_t pid) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    // The save of a live process after it: "two.txt" as number 2, committed.
    void SaveLiveTwo() {
        TestOwner live;
        ASSERT_EQ(live.LoadById(kKey), 0);
        ASSERT_EQ(live.AddFile(P("up/two.txt").c_str(), "two.txt", "text/plain", -1), 0);
        ASSERT_EQ(live.Update(kKey), 0);
        Commit();
    }

    qvtest::DiagCapture diag_;
    qvtest::TempDir tmp_;  // under $TMPDIR; removed with the fixture
    std::string dir_;
    std::unique_ptr<AttachContext> app_;
};

TEST_F(AttachRecordTest, TheAttachmentDirectoryOfARecord) {
    TestOwner owner;
    WQString dir;
    ASSERT_EQ(owner.SetId(kKey), 0);
    ASSERT_EQ(owner.GetAttachDir(&dir), 0);
    EXPECT_EQ(std::string(dir.Get()), KeyDir());

    TestOwner empty;
    EXPECT_EQ(empty.GetAttachDir(&dir), objcode::kMissing);
    EXPECT_TRUE(diag_.LoggedBy("cxioobjattach_z"));
    EXPECT_TRUE(diag_.LoggedBy("cxioobjattach"));

    TestOwner bad;
    ASSERT_EQ(bad.SetId("NOT_BASE36"), 0);
    EXPECT_EQ(bad.GetAttachDir(&dir), objcode::kMissing);

    // A numeric id lives in its bucket directory; without one nothing is.
    TestOwner numeric;
    numeric.IdValue().SetWidth(0);
    ASSERT_EQ(numeric.SetId("1234"), 0);
    ASSERT_EQ(numeric.GetAttachDir(&dir), 0);
    EXPECT_EQ(std::string(dir.Get()), P("file/user/1234"));

    // Without the application object the sub-path stands alone.
    app_.reset();
    ASSERT_EQ(owner.GetAttachDir(&dir), 0);
    EXPECT_STREQ(dir.Get(), kKeyPath);
    EXPECT_EQ(numeric.GetAttachDir(&dir), objcode::kMissing) << "no directory: never paths from the root";
}

// Stored 1, 2 and 5 plus two uploads, 5 removed in the same save: the
// uploads become 3 and 4, 5's files and row go.
TEST_F(AttachRecordTest, SavingTheRecordStoresTheFilesAndWritesTheRows) {
    Stored(1, ".pdf", "one.pdf", 11);
    Stored(2, ".pdf", "two.pdf", 22);
    Stored(5, ".pdf", "five.pdf", 55);
    Touch(KeyDir() + "/attach00005_thum.pdf");
    Touch(P("up/first.txt"), "first");
    Touch(P("up/second.doc"), "second!");

    TestOwner owner;
    ASSERT_EQ(owner.LoadById(kKey), 0);
    ASSERT_EQ(owner.Attachments().Count(), 3);
    EXPECT_FALSE(owner.HasChanges());
    ASSERT_EQ(owner.AddFile(P("up/first.txt").c_str(), "C:\\docs\\first.txt", "text/plain", -1), 0);
    ASSERT_EQ(owner.AddFile(P("up/second.doc").c_str(), "second.doc", "application/msword", -1), 0);
    ASSERT_EQ(owner.RemoveAt(5), 0);
    EXPECT_TRUE(owner.HasChanges());
    owner.ClearUpdated();
    ASSERT_EQ(owner.Update(kKey), 0);
    Commit();

    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00002.pdf,attach00003.txt,attach00004.doc");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00004.doc"), "second!");
    EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11,2:attach00002.pdf:two.pdf:22,3:attach00003.txt:first.txt:5,"
                      "4:attach00004.doc:second.doc:7");
    EXPECT_EQ(Db().Query("SELECT created_time = updated_time AND updated_time = '" +
                         std::string(owner.GetUpdatedTime()) + "' FROM TM_ATTACH_USER WHERE sid_attach = 3"),
              "t")
        << "the record's time";
    EXPECT_EQ(owner.SumFileSize(), 11 + 22 + 5 + 7);
}

TEST_F(AttachRecordTest, ANewRecordGetsItsDirectoryAndRows) {
    Touch(P("up/README"), "readme");
    TestOwner owner;
    owner.title.Set("new");
    EXPECT_EQ(owner.SumFileSize(), 0) << "no rows";
    ASSERT_EQ(owner.AddFile(P("up/README").c_str(), "README", "text/plain", -1), 0);
    ASSERT_EQ(owner.InsertNew(), 0);
    Commit();
    char sub[1024];
    ASSERT_EQ(comIdToStoragePath(owner.GetId(), sub), 0);
    EXPECT_EQ(Names(P("file/user/") + sub), "attach00001");
    EXPECT_EQ(Rows(owner.GetId()), "1:attach00001:README:6");
    EXPECT_EQ(owner.SumFileSize(), 6);
}

TEST_F(AttachRecordTest, AMissingUploadFailsTheSaveOnlyWhenStrict) {
    Stored(1, ".pdf", "one.pdf", 11);
    const std::string before = Names(KeyDir());
    for (bool strict : {true, false}) {
        Touch(P("up/gone.txt"), "soon gone");
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/gone.txt").c_str(), "gone.txt", "text/plain", -1), 0);
        fs::remove(P("up/gone.txt"));
        owner.SetStrictSources(strict);
        owner.recount = false;  // as the user and room records
        if (strict) {
            EXPECT_EQ(owner.Update(kKey), attachcode::kSourceMissing);
            comDBRollback(0);
            EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11");
        } else {
            EXPECT_EQ(owner.Update(kKey), 0);
            Commit();
            EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11,2:attach00002.txt:gone.txt:-");
        }
        EXPECT_EQ(Names(KeyDir()), before) << (strict ? "strict" : "not strict") << ": nothing copied";
    }
}

TEST_F(AttachRecordTest, ReplacingAnAttachmentByItsName) {
    Stored(1, ".pdf", "Report.PDF", 11);
    Stored(3, ".jpg", "photo.jpg", 33);
    Touch(KeyDir() + "/attach00003_thum.jpg");
    Touch(KeyDir() + "/attach00003_org.jpg");
    Touch(KeyDir() + "/attach00030.pdf");
    Touch(P("up/report.pdf"), "new report");
    Touch(P("up/photo.png"), "new photo");
    TestOwner owner;
    ASSERT_EQ(owner.LoadById(kKey), 0);
    ASSERT_EQ(owner.AddOrReplaceFile(P("up/report.pdf").c_str(), "REPORT.pdf", "application/pdf"), 0);
    EXPECT_EQ(owner.Attachments().Count(), 2) << "replaced, not appended";
    EXPECT_STREQ(owner.Attachments().At(0)->state.Get(), "m");
    ASSERT_EQ(owner.AddFile(P("up/photo.png").c_str(), "photo.png", "image/png", 1), 0);
    // A replaced file is recounted: its row holds the new file's size.
    ASSERT_EQ(owner.Update(kKey), 0);
    Commit();
    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00003.png,attach00030.pdf");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), "new report");
    EXPECT_EQ(Rows(), "1:attach00001.pdf:REPORT.pdf:10,3:attach00003.png:photo.png:9");
}

TEST_F(AttachRecordTest, NamesThatWouldLeaveTheirDirectoryAreRefused) {
    Touch(P("up/ok.txt"), "ok");
    TestOwner owner;
    ASSERT_EQ(owner.SetId(kKey), 0);
    EXPECT_EQ(owner.AddFile(P("up/..").c_str(), "x", "text/plain", -1), attachcode::kBadName);
    EXPECT_FALSE(owner.HasChanges());
    ASSERT_EQ(owner.AddFile(P("up/ok.txt").c_str(), "ok.txt", "text/plain", -1), 0);
    for (const char* name : {"../evil", "a/b", "..", "a\\b"})
        EXPECT_EQ(owner.SetAttachment(name, "x", "text/plain", 0), objcode::kMissing) << name;
    EXPECT_STREQ(owner.Attachments().At(0)->physical_name.Get(), "ok.txt");
    EXPECT_EQ(owner.SetAttachment("fine.txt", "x", "text/plain", 1), objcode::kMissing) << "beyond the count";

    // A file at a drive root: no list directory, the bare name is looked for.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(P("up").c_str()), 0);
    TestOwner drive;
    int r = drive.AddFile("C:\\ok.txt", "ok.txt", "text/plain", -1);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(drive.Attachments().GetDirectory(), "");
    EXPECT_STREQ(drive.Attachments().At(0)->physical_name.Get(), "ok.txt");
}

TEST_F(AttachRecordTest, ARecordWhoseIdIsNoKeyWritesNoFileAndNoRow) {
    Touch(P("up/a.txt"), "a");
    TestOwner owner;
    EXPECT_EQ(owner.LoadById("NOT_BASE36"), objcode::kMissing) << "its attachments cannot be read either";
    ASSERT_EQ(owner.SetId("NOT_BASE36"), 0);
    owner.title.Set("bad key");
    ASSERT_EQ(owner.AddFile(P("up/a.txt").c_str(), "a.txt", "text/plain", -1), 0);
    EXPECT_EQ(owner.Update("NOT_BASE36"), objcode::kMissing);
    comDBRollback(0);
    EXPECT_EQ(Names(P("file")), "") << "no file stored anywhere";
    EXPECT_EQ(Rows("NOT_BASE36"), "");
}

TEST_F(AttachRecordTest, AFailedFileStepTakesAwayExactlyWhatTheSaveMade) {
    // A record with attachments: the earlier file stays with its row.
    Stored(1, ".pdf", "one.pdf", 11);
    Touch(P("up/a.png"), "a");
    Touch(P("up/b.png"), "b");
    TestOwner owner;
    ASSERT_EQ(owner.LoadById(kKey), 0);
    ASSERT_EQ(owner.AddFile(P("up/a.png").c_str(), "a.png", "image/png", -1), 0);
    ASSERT_EQ(owner.AddFile(P("up/b.png").c_str(), "b.png", "image/png", -1), 0);
    owner.SetImageHelper(std::make_unique<TestImages>("attach00003"));
    EXPECT_EQ(owner.Update(kKey), -777);
    comDBRollback(0);
    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf");
    EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11");

    // A new record: its whole attachment directory goes.
    TestOwner fresh;
    ASSERT_EQ(fresh.AddFile(P("up/a.png").c_str(), "a.png", "image/png", -1), 0);
    fresh.SetImageHelper(std::make_unique<TestImages>("attach00001"));
    EXPECT_EQ(fresh.InsertNew(), -777);
    comDBRollback(0);
    char sub[1024];
    ASSERT_EQ(comIdToStoragePath(fresh.GetId(), sub), 0);
    EXPECT_FALSE(fs::exists(P("file/user/") + sub));
}

TEST_F(AttachRecordTest, AJpegGetsOneOriginalCopyThatCountsInItsSize) {
    Touch(P("up/p.jpg"), std::string(10, 'j'));
    TestOwner owner;
    ASSERT_EQ(owner.SetId(kKey), 0);
    ASSERT_EQ(owner.AddFile(P("up/p.jpg").c_str(), "p.jpg", "image/jpeg", -1), 0);
    int thumbCalls = 0;
    owner.SetJpegCopy(true);
    owner.SetThumbnailHelper(std::make_unique<TestThumbs>(&thumbCalls));
    owner.SetImageHelper(std::make_unique<TestImages>());
    owner.ClearUpdated();
    ASSERT_EQ(owner.Update(kKey), 0);
    Commit();
    EXPECT_EQ(thumbCalls, 1);
    EXPECT_EQ(Names(KeyDir()), "attach00001.jpg,attach00001_org.jpg");
    EXPECT_EQ(Rows(), "1:attach00001.jpg:p.jpg:25") << "10 + thumbnail 5 + copy 10";
    EXPECT_EQ(Db().Query("SELECT thumb_size FROM TM_ATTACH_USER"), "5");
}

TEST_F(AttachRecordTest, DeletingTheRecordRemovesItsDirectoryOnly) {
    Stored(1, ".pdf", "one.pdf", 11);
    fs::create_directories(P("outside"));
    Touch(P("outside/keep.txt"), "keep");
    fs::create_symlink(P("outside"), KeyDir() + "/link");
    fs::create_symlink(P("outside/keep.txt"), KeyDir() + "/filelink");

    // Without the application object nothing is deleted.
    TestOwner owner;
    ASSERT_EQ(owner.SetId(kKey), 0);
    {
        auto saved = std::move(app_);
        qvtest::WordsAppContext dataOnly;  // a data-layer context: no directories
        EXPECT_EQ(owner.RemoveFiles(), objcode::kMissing);
        app_ = std::move(saved);
    }
    EXPECT_TRUE(fs::exists(KeyDir() + "/attach00001.pdf"));

    ASSERT_EQ(owner.Delete(kKey), 0);
    Commit();
    EXPECT_FALSE(fs::exists(KeyDir()));
    EXPECT_EQ(Slurp(P("outside/keep.txt")), "keep") << "links are removed, never followed";
    EXPECT_EQ(Db().Query("SELECT count(*) FROM qv_owner WHERE id='" + std::string(kKey) + "'"), "0");
    EXPECT_TRUE(fs::exists(P("file/user/2403/05/0607/1")));
}

// A stored row that the list does not hold: with attachments off the list
// holds no item, and a row without a logical name (written before such names
// were refused) is skipped when read. A new item never takes its number, and
// the stored files stay.
TEST_F(AttachRecordTest, ANewItemNeverTakesTheNumberOfAStoredRow) {
    for (bool on : {true, false}) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        Stored(1, ".pdf", "one.pdf", 11);
        Stored(2, ".pdf", "two.pdf", 22);
        ASSERT_EQ(Db().Exec("UPDATE TM_ATTACH_USER SET logical_name = NULL WHERE sid_attach = 2"), "");
        Touch(P("up/new.pdf"), "new");
        TestOwner owner;
        owner.SetAttachmentsOn(on);
        owner.recount = false;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/new.pdf").c_str(), "new.pdf", "application/pdf", -1), 0);
        ASSERT_EQ(owner.Update(kKey), 0) << (on ? "on" : "off");
        Commit();
        EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11,3:attach00003.pdf:new.pdf:-") << (on ? "on" : "off");
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's'));
        EXPECT_EQ(Slurp(KeyDir() + "/attach00002.pdf"), std::string(22, 's'));
        EXPECT_EQ(Slurp(KeyDir() + "/attach00003.pdf"), "new");
    }
}

// With attachments off the stored items are learnt before an item is
// replaced: replacing number 1 replaces it, and nothing else is written.
TEST_F(AttachRecordTest, WithAttachmentsOffAReplacementReplacesTheStoredNumber) {
    Stored(1, ".pdf", "one.pdf", 11);
    Touch(P("up/one.txt"), "replacement");
    TestOwner owner;
    owner.SetAttachmentsOn(false);
    ASSERT_EQ(owner.LoadById(kKey), 0);
    ASSERT_EQ(owner.AddOrReplaceFile(P("up/one.txt").c_str(), "ONE.pdf", "text/plain"), 0);
    ASSERT_EQ(owner.Update(kKey), 0);
    Commit();
    EXPECT_EQ(Rows(), "1:attach00001.pdf:ONE.pdf:11");
    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), "replacement");
}

// An item replaced before it was ever saved is still new: its insert writes
// one row and one file, the last one given.
TEST_F(AttachRecordTest, ANewItemReplacedBeforeItsSaveStaysNew) {
    Touch(P("up/a.txt"), "first");
    fs::create_directories(P("up2"));
    Touch(P("up2/a.txt"), "second");
    TestOwner owner;
    owner.title.Set("new");
    ASSERT_EQ(owner.AddOrReplaceFile(P("up/a.txt").c_str(), "a.txt", "text/plain"), 0);
    ASSERT_EQ(owner.AddOrReplaceFile(P("up2/a.txt").c_str(), "a.txt", "text/plain"), 0);
    ASSERT_EQ(owner.Attachments().Count(), 1);
    EXPECT_STREQ(owner.Attachments().At(0)->state.Get(), "i");
    ASSERT_EQ(owner.InsertNew(), 0);
    Commit();
    char sub[1024];
    ASSERT_EQ(comIdToStoragePath(owner.GetId(), sub), 0);
    EXPECT_EQ(Rows(owner.GetId()), "1:attach00001.txt:a.txt:6");
    EXPECT_EQ(Names(P("file/user/") + sub), "attach00001.txt");
    EXPECT_EQ(Slurp(P("file/user/") + sub + "/attach00001.txt"), "second");
}

// A save that fails at any point leaves every stored file and row as they
// were, and nothing of its own: the save replaces number 1 (with another
// extension), removes number 2 and adds a new item, which takes number 2
// again.
TEST_F(AttachRecordTest, AFailedSaveChangesNoStoredFile) {
    enum class Fail { kReplacementCopy, kHelper, kRow, kLaterFileTooBig };
    const struct {
        const char* what;
        Fail fail;
        int code;
    } cases[] = {
        {"the replacement cannot be copied", Fail::kReplacementCopy, attachcode::kCopyFailed},
        {"a helper fails", Fail::kHelper, -777},
        {"the server refuses a row", Fail::kRow, 0},
        {"the disk takes no more of a later file", Fail::kLaterFileTooBig, attachcode::kCopyFailed},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        fs::remove_all(P("up"));
        Stored(1, ".pdf", "one.pdf", 11);
        Touch(KeyDir() + "/attach00001_thum.pdf", "thumb of one");
        Stored(2, ".pdf", "two.pdf", 22);
        const std::string files = Names(KeyDir());
        const std::string rows = Rows();
        Touch(P("up/one.txt"), "replacement");
        Touch(P("up/three.txt"), c.fail == Fail::kLaterFileTooBig ? std::string(256 * 1024, 'b') : "three");
        RefuseLogicalName(c.fail == Fail::kRow ? "three.txt" : "never");

        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/one.txt").c_str(), "one.txt", "text/plain", 0), 0);
        ASSERT_EQ(owner.RemoveAt(2), 0);
        ASSERT_EQ(owner.AddFile(P("up/three.txt").c_str(), "three.txt", "text/plain", -1), 0);
        owner.recount = false;
        if (c.fail == Fail::kReplacementCopy) {
            // The upload is no file any more when the save copies it.
            fs::remove(P("up/one.txt"));
            fs::create_directories(P("up/one.txt"));
        }
        if (c.fail == Fail::kHelper) owner.SetImageHelper(std::make_unique<TestImages>("attach00002"));
        int r;
        if (c.fail == Fail::kLaterFileTooBig) {
            // Writes beyond 64 KiB fail as on a full disk.
            struct rlimit old;
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = old;
            small.rlim_cur = 64 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            r = owner.Update(kKey);
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        } else {
            r = owner.Update(kKey);
        }
        if (c.code != 0)
            EXPECT_EQ(r, c.code) << c.what;
        else
            EXPECT_NE(r, 0) << c.what;
        comDBRollback(0);
        EXPECT_EQ(Names(KeyDir()), files) << c.what << ": nothing new, nothing hidden left";
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's')) << c.what;
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001_thum.pdf"), "thumb of one") << c.what;
        EXPECT_EQ(Slurp(KeyDir() + "/attach00002.pdf"), std::string(22, 's')) << c.what;
        EXPECT_EQ(Rows(), rows) << c.what;
    }

    // The same save without a failure: the replaced and removed files go once
    // the rows are written, and nothing hidden is left.
    RefuseLogicalName("never");
    TestOwner owner;
    ASSERT_EQ(owner.LoadById(kKey), 0);
    ASSERT_EQ(owner.AddFile(P("up/one.txt").c_str(), "one.txt", "text/plain", 0), 0);
    ASSERT_EQ(owner.RemoveAt(2), 0);
    ASSERT_EQ(owner.AddFile(P("up/three.txt").c_str(), "three.txt", "text/plain", -1), 0);
    ASSERT_EQ(owner.Update(kKey), 0);
    Commit();
    EXPECT_EQ(Names(KeyDir()), "attach00001.txt,attach00002.txt");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00001.txt"), "replacement");
    EXPECT_EQ(Rows(), "1:attach00001.txt:one.txt:11,2:attach00002.txt:three.txt:262144") << "recounted";

    // A new record whose row is refused: its directory goes again.
    Touch(P("up/three.txt"), "three");
    RefuseLogicalName("three.txt");
    TestOwner fresh;
    ASSERT_EQ(fresh.AddFile(P("up/three.txt").c_str(), "three.txt", "text/plain", -1), 0);
    EXPECT_NE(fresh.InsertNew(), 0);
    comDBRollback(0);
    char sub[1024];
    ASSERT_EQ(comIdToStoragePath(fresh.GetId(), sub), 0);
    EXPECT_FALSE(fs::exists(P("file/user/") + sub));
    // Nor is any directory above it left that the save made.
    EXPECT_EQ(Names(P("file/user")), "2403");
}

// An image helper that looks at the store and at the file it is given while
// the save runs (the rows not yet written), then fails or succeeds.
class LookingImages : public CXioAttachImageHelper {
public:
    LookingImages(std::function<void(const char*)> look, bool fail) : look_(std::move(look)), fail_(fail) {}
    int Process(const char* path) override { return look_(path), fail_ ? -777 : 0; }
    int GetThumbnailSize(const char*, double* size) override {
        *size = 5;
        return 0;
    }

private:
    std::function<void(const char*)> look_;
    bool fail_;
};

// The names that left a directory (deleted, or moved away from) since the
// watch began: what a reader of the store at that moment found missing.
class NamesLeaving {
public:
    explicit NamesLeaving(const std::string& dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, dir.c_str(), IN_DELETE | IN_MOVED_FROM) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~NamesLeaving() {
        if (fd_ >= 0) close(fd_);
    }
    bool Watching() const { return fd_ >= 0; }
    std::set<std::string> Read() {
        alignas(struct inotify_event) char buf[65536];
        for (;;) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<struct inotify_event*>(p);
                if (e->len > 0) left_.insert(e->name);
                p += sizeof(struct inotify_event) + e->len;
            }
        }
        return left_;
    }

private:
    int fd_ = -1;
    std::set<std::string> left_;
};

// A stored file that a replacement takes the place of never leaves its name,
// neither while the save runs nor when a failure takes the save back: a
// reader of the store finds the old file or the new one, never none. Until
// the commit the stored name keeps its old bytes; the helper works on the
// new file where the save staged it.
TEST_F(AttachRecordTest, AReplacedFileNeverLeavesItsName) {
    enum class Fail { kNone, kHelper, kRow };
    const struct {
        const char* what;
        Fail fail;
    } cases[] = {
        {"the save succeeds", Fail::kNone},
        {"a helper fails", Fail::kHelper},
        {"the server refuses the row", Fail::kRow},
    };
    const std::string stored = KeyDir() + "/attach00001.pdf";
    for (const auto& c : cases) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        Stored(1, ".pdf", "one.pdf", 11);
        Touch(KeyDir() + "/attach00001_thum.pdf", "thumb of one");
        const std::string files = Names(KeyDir());
        const std::string rows = Rows();
        struct stat before {};
        ASSERT_EQ(stat(stored.c_str(), &before), 0);
        Touch(P("up/new.pdf"), "the new bytes");
        RefuseLogicalName(c.fail == Fail::kRow ? "new.pdf" : "never");

        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/new.pdf").c_str(), "new.pdf", "application/pdf", 0), 0);
        owner.recount = false;
        std::string during = "(helper not run)";
        std::string helped = "(helper not run)";
        owner.SetImageHelper(std::make_unique<LookingImages>(
            [&](const char* path) {
                during = fs::exists(stored) ? Slurp(stored) : "(missing)";
                helped = path != stored ? Slurp(path) : "(the stored name)";
            },
            c.fail == Fail::kHelper));
        NamesLeaving watch(KeyDir());
        if (!watch.Watching()) GTEST_SKIP() << "no inotify here";
        int r = owner.Update(kKey);
        EXPECT_EQ(during, std::string(11, 's')) << c.what;
        EXPECT_EQ(helped, "the new bytes") << c.what;
        EXPECT_EQ(watch.Read().count("attach00001.pdf"), 0u) << c.what << ": the stored name went missing";
        if (c.fail == Fail::kNone) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(Slurp(stored), std::string(11, 's')) << "nothing stored changes before the commit";
            Commit();
            EXPECT_EQ(watch.Read().count("attach00001.pdf"), 0u) << "the stored name went missing";
            EXPECT_EQ(Names(KeyDir()), "attach00001.pdf") << "the old thumbnail goes; the helpers make it again";
            EXPECT_EQ(Slurp(stored), "the new bytes");
            EXPECT_EQ(Rows(), "1:attach00001.pdf:new.pdf:11");
            continue;
        }
        EXPECT_NE(r, 0) << c.what;
        comDBRollback(0);
        // The very file stored before is back under its name, as it was.
        struct stat after {};
        ASSERT_EQ(stat(stored.c_str(), &after), 0) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_nlink, 1u) << c.what << ": no second name left";
        EXPECT_EQ(Slurp(stored), std::string(11, 's')) << c.what;
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001_thum.pdf"), "thumb of one") << c.what;
        EXPECT_EQ(Names(KeyDir()), files) << c.what << ": nothing new, nothing hidden left";
        EXPECT_EQ(Rows(), rows) << c.what;
    }
}

// The stored name comes from the logical name: one that leaves no name is
// refused (its row would be hidden from the reader), and an extension that
// the row cannot keep is left out, so the file and the row agree.
TEST_F(AttachRecordTest, LogicalNamesThatTheRowCannotKeep) {
    Touch(P("up/a.png"), "png");
    const struct {
        const char* logical;
        int code;
    } refused[] = {
        {"", q5code::kRequired}, {"photos/", q5code::kBadValue}, {"C:\\docs\\", q5code::kBadValue},
        {"C:", q5code::kBadValue}, {"\r", q5code::kBadValue},
    };
    for (const auto& c : refused) {
        TestOwner owner;
        ASSERT_EQ(owner.SetId(kKey), 0);
        EXPECT_EQ(owner.AddFile(P("up/a.png").c_str(), c.logical, "image/png", -1), c.code) << c.logical;
        EXPECT_FALSE(owner.HasChanges()) << c.logical;
        EXPECT_EQ(owner.Attachments().Count(), 0) << c.logical;
        // Nor may a replacement take such a name.
        ASSERT_EQ(owner.AddFile(P("up/a.png").c_str(), "a.png", "image/png", -1), 0);
        EXPECT_EQ(owner.AddFile(P("up/a.png").c_str(), c.logical, "image/png", 0), c.code) << c.logical;
        EXPECT_STREQ(owner.Attachments().At(0)->logical_name.Get(), "a.png");
    }
    EXPECT_EQ(Rows(), "");

    const struct {
        const char* logical;
        const char* rows;
    } stored[] = {
        {"photo.png\r", "1:attach00001:photo.png:3"},
        {"photo.p\x01g", "1:attach00001:photo.p\x01g:3"},
        {"photo.png", "1:attach00001.png:photo.png:3"},
    };
    for (const auto& c : stored) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        TestOwner owner;
        ASSERT_EQ(owner.SetId(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/a.png").c_str(), c.logical, "image/png", -1), 0);
        ASSERT_EQ(owner.Update(kKey), 0);
        Commit();
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Names(KeyDir()), Db().Query("SELECT physical_name FROM TM_ATTACH_USER")) << "the same bytes";
    }
}

// No save writes through a symbolic link below the store: neither the
// record's directory nor a directory above it may be one.
TEST_F(AttachRecordTest, NoSaveWritesThroughASymbolicLink) {
    Touch(P("up/a.txt"), "a");
    for (const std::string& link : {KeyDir(), P("file/user/2403")}) {
        fs::remove_all(P("file"));
        fs::remove_all(P("outside"));
        fs::create_directories(P("outside"));
        fs::create_directories(fs::path(link).parent_path());
        fs::create_directory_symlink(P("outside"), link);
        TestOwner owner;
        ASSERT_EQ(owner.SetId(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/a.txt").c_str(), "a.txt", "text/plain", -1), 0);
        EXPECT_EQ(owner.Update(kKey), attachcode::kNoDirectory) << link;
        comDBRollback(0);
        EXPECT_EQ(Names(P("outside")), "") << link;
        EXPECT_EQ(Rows(), "") << link;
    }
}

// The helpers and the "_org" copy run for what a save stores, never again for
// the items stored before.
TEST_F(AttachRecordTest, ASecondSaveRunsTheHelpersOnlyForWhatItStores) {
    Touch(P("up/p.jpg"), std::string(10, 'j'));
    Touch(P("up/q.jpg"), std::string(4, 'q'));
    int thumbCalls = 0;
    for (const char* upload : {"p.jpg", "q.jpg"}) {
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P(std::string("up/") + upload).c_str(), upload, "image/jpeg", -1), 0);
        owner.SetJpegCopy(true);
        owner.SetThumbnailHelper(std::make_unique<TestThumbs>(&thumbCalls));
        owner.SetImageHelper(std::make_unique<TestImages>());
        ASSERT_EQ(owner.Update(kKey), 0) << upload;
        Commit();
    }
    EXPECT_EQ(thumbCalls, 2);
    EXPECT_EQ(Names(KeyDir()), "attach00001.jpg,attach00001_org.jpg,attach00002.jpg,attach00002_org.jpg");
    EXPECT_EQ(Rows(), "1:attach00001.jpg:p.jpg:25,2:attach00002.jpg:q.jpg:13");
}

// A record whose directory is not strictly below "<dbdirfile><kind>/".
class WideOwner : public TestOwner {
public:
    int GetAttachDir(WQString* out) override { return out->Set(dir.c_str()); }
    std::string dir;
};

TEST_F(AttachRecordTest, OnlyADirectoryStrictlyBelowTheKindIsRemoved) {
    Touch(P("file/user/keep.txt"), "keep");
    WideOwner owner;
    ASSERT_EQ(owner.SetId(kKey), 0);
    for (const std::string& dir : {P("file/user/"), P("file/user"), P("file/user/.."), P("file/user/x/../.."),
                                   P("file/other/x"), P("file")}) {
        owner.dir = dir;
        EXPECT_EQ(owner.RemoveFiles(), objcode::kMissing) << dir;
    }
    EXPECT_EQ(Slurp(P("file/user/keep.txt")), "keep");
}

TEST_F(AttachRecordTest, RowsOnlyWritesTheRowsAndTouchesNoFile) {
    Stored(1, ".pdf", "one.pdf", 11);
    Stored(2, ".pdf", "two.pdf", 22);
    TestOwner owner;
    ASSERT_EQ(owner.LoadById(kKey), 0);
    ASSERT_EQ(owner.RemoveAt(2), 0);
    owner.SetChanged(false);
    owner.SetRowsOnly(true);
    ASSERT_EQ(owner.Update(kKey), 0);
    Commit();
    EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11");
    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00002.pdf");
}

TEST_F(AttachRecordTest, WithAttachmentsOffOnlyTheCountIsRead) {
    Stored(1, ".pdf", "one.pdf", 11);
    TestOwner owner;
    owner.SetAttachmentsOn(false);
    ASSERT_EQ(owner.LoadById(kKey), 0);
    EXPECT_EQ(owner.AttachmentCount(), 3) << "the count column";
    EXPECT_EQ(owner.Attachments().Count(), 0);
    EXPECT_EQ(owner.RemoveAt(1), attachcode::kNoNumber) << "no item is read that is not held";
    EXPECT_EQ(owner.SetAttachment("a.txt", "a.txt", "text/plain", 0), objcode::kMissing);
    WQString url;
    EXPECT_EQ(owner.ImageUrl(0, &url, false), 0);
    EXPECT_STREQ(url.Get(), "");

    owner.SetAttachmentsOn(true);
    ASSERT_EQ(owner.LoadAttachments(), 0);
    EXPECT_EQ(owner.AttachmentCount(), 1);
}

TEST_F(AttachRecordTest, SequencesAreNumberedAndMustDiffer) {
    TestOwner owner;
    owner.SetSequenceCheck(true);
    CQ5Attachs& list = owner.Attachments();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(list.Add("f", "f", "t", nullptr, nullptr, nullptr, true, false), 0);
    ASSERT_EQ(owner.ValidateForWrite(nullptr), 0);
    EXPECT_STREQ(list.At(0)->sequence_.Get(), "1");
    EXPECT_STREQ(list.At(1)->sequence_.Get(), "2");
    ASSERT_EQ(list.Add("f", "f", "t", nullptr, nullptr, nullptr, true, false), 0);
    list.At(2)->sequence_.SetInt(2);
    EXPECT_EQ(owner.ValidateForWrite(nullptr), attachcode::kSameSequence);
    owner.SetSequenceCheck(false);
    EXPECT_EQ(owner.ValidateForWrite(nullptr), 0);
}

TEST_F(AttachRecordTest, Urls) {
    app_->fileDir = "/srv/q/file/";
    TestOwner owner;
    ASSERT_EQ(owner.SetId(kKey), 0);
    CQ5Attachs& list = owner.Attachments();
    ASSERT_EQ(list.Add("attach00001.png", "my photo&.png", "image/png", nullptr, nullptr, "20260102030405", true,
                       true),
              0);
    ASSERT_EQ(list.Add("attach00002.txt", "", "text/plain", nullptr, nullptr, nullptr, true, true), 0);
    const std::string path = "user%2F2403%2F05%2F0607%2F1%2F1tq518vgqmmh%2F";
    WQString url;
    ASSERT_EQ(owner.ImageUrl(0, &url, true), 0);
    EXPECT_EQ(std::string(url.Get()), "chatrefer.cgi?image_path=" + path +
                                          "attach00001%2Epng&mime_type=image%2Fpng&logical_name=my+photo%26%2Epng"
                                          "&thumbnail=on&t=20260102030405");
    ASSERT_EQ(owner.ThumbnailUrl(1, &url, false), 0);
    EXPECT_EQ(std::string(url.Get()),
              "chatrefer2.cgi?image_path=" + path + "attach00002%2Etxt&mime_type=text%2Fplain&logical_name=");
    ASSERT_EQ(owner.ThumbnailUrl(1, &url, true), 0);
    EXPECT_EQ(std::string(url.Get()).substr(url.Length() - 13), "&thumbnail=on");

    WQString untouched;
    EXPECT_EQ(owner.MakeUrl(2, "p.cgi", &untouched, false), 0);
    EXPECT_STREQ(untouched.Get(), "") << "beyond the count: nothing written";
    EXPECT_EQ(owner.MakeUrl(-1, "p.cgi", &untouched, false), objcode::kMissing);
    EXPECT_EQ(owner.MakeUrl(0, "", &untouched, false), objcode::kMissing);

    WQXmlList xml;
    ASSERT_EQ(owner.UrlToXml(0, &xml), 0);
    ASSERT_EQ(xml.Count(), 1);
    EXPECT_STREQ(xml.NameAt(0), "url");
    auto* child = dynamic_cast<WQXmlList*>(xml.ChildAt(0));
    ASSERT_NE(child, nullptr);
    WQNVList* attributes = child->ChildAt(0);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(std::string(attributes->NameAt(0)), "chatrefer2.cgi?image_path=" + path +
                                                      "attach00001%2Epng&mime_type=image%2Fpng&logical_name=my+"
                                                      "photo%26%2Epng&t=20260102030405");
    EXPECT_EQ(owner.UrlToXml(2, &xml), objcode::kMissing);

    app_.reset();
    diag_.Clear();
    EXPECT_EQ(owner.ImageUrl(0, &url, false), objcode::kMissing);
    EXPECT_TRUE(diag_.LoggedBy("CMSioObjApp_Cgi"));
}

TEST_F(AttachRecordTest, CopyingItemsBetweenRecords) {
    TestOwner from;
    CQ5Attachs& items = from.Attachments();
    items.SetDirectory("/files/user/a");
    for (int n : {1, 2, 3}) {
        std::string name = "attach0000" + std::to_string(n) + ".png";
        ASSERT_EQ(items.Add(name.c_str(), name.c_str(), "image/png", "10", nullptr, nullptr, true, true), 0);
        items.At(n - 1)->number.SetInt(n);
    }
    CQ5Attachs taken;
    ASSERT_EQ(q5attachCopyAll(&from, &taken), 0);
    EXPECT_EQ(from.Attachments().Count(), 0);
    ASSERT_EQ(taken.Count(), 3);
    EXPECT_STREQ(taken.GetDirectory(), "/files/user/a");
    EXPECT_STREQ(taken.At(2)->physical_name.Get(), "attach00003.png");
    EXPECT_STREQ(taken.At(2)->number.Get(), "3");
    EXPECT_STREQ(taken.At(2)->file_size.Get(), "10");
    EXPECT_EQ(q5attachCopyAll(&from, &taken), objcode::kMissing) << "the list must be empty";

    TestOwner to;
    ASSERT_EQ(q5attachCopyNumberedItems(&to, &taken), 0);
    ASSERT_EQ(to.Attachments().Count(), 2) << "numbers above 1 only";
    EXPECT_STREQ(to.Attachments().At(0)->number.Get(), "2");
    EXPECT_STREQ(to.Attachments().GetDirectory(), "/files/user/a");
}

// Helper steps that end their process at once: the thumbnail step (the
// copies are made, no helper has run), the image step after it wrote a file
// of its own beside the one it was given.
class KillingThumbs : public CXioAttachThumbHelper {
public:
    int Process(const char*) override { return raise(SIGKILL), 0; }
};

class KillingImages : public CXioAttachImageHelper {
public:
    int Process(const char* path) override {
        char thumb[4096];
        if (q5attachSuffixName(path, thumb, sizeof thumb, nullptr) >= 0) std::ofstream(thumb) << "half a thumbnail";
        raise(SIGKILL);
        return 0;
    }
    int GetThumbnailSize(const char*, double* size) override {
        *size = 0;
        return 0;
    }
};

// A save whose process is killed (a child with its own connection) at a
// chosen point, then a save of a live process: every row names a file that
// holds its upload's bytes and nothing hidden is left, except the staging
// directory of a process that lives. A save whose COMMIT went through before
// its process died is put in place by the next save; a copy that an earlier
// version of the store kept aside goes too.
TEST_F(AttachRecordTest, ASaveWhoseProcessIsKilledIsSettledByTheNextSave) {
    enum class Kill { kAfterCopies, kInHelper, kBeforeCommit, kAfterCommit };
    const struct {
        const char* what;
        Kill kill;
        const char* upload;
    } cases[] = {
        {"after the copies", Kill::kAfterCopies, "new.png"},
        {"after the copies, same extension", Kill::kAfterCopies, "new.pdf"},
        {"in the helper", Kill::kInHelper, "new.png"},
        {"in the helper, same extension", Kill::kInHelper, "new.pdf"},
        {"just before COMMIT", Kill::kBeforeCommit, "new.png"},
        {"just before COMMIT, same extension", Kill::kBeforeCommit, "new.pdf"},
        {"after COMMIT, before the renames", Kill::kAfterCommit, "new.png"},
        {"after COMMIT, before the renames, same extension", Kill::kAfterCommit, "new.pdf"},
    };
    const std::string child = "the child's upload";  // 18 bytes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareKilledSave(c.upload, child);
        if (HasFatalFailure()) return;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child ends by SIGKILL, or by _exit with the step that failed.
            TestOwner owner;
            StartChildSave(&owner, c.upload);
            if (c.kill == Kill::kAfterCopies) owner.SetThumbnailHelper(std::make_unique<KillingThumbs>());
            if (c.kill == Kill::kInHelper) owner.SetImageHelper(std::make_unique<KillingImages>());
            if (c.kill == Kill::kAfterCommit) {
                // The transaction is open; this is told of its end first.
                if (comDBExecute("UPDATE qv_owner SET title = title WHERE id = $1", kKey, nullptr, 0) != 0) _exit(6);
                comDBGetConnection()->OnTransactionEnd([](CdDBConnection::TransactionEnd how) {
                    if (how == CdDBConnection::TransactionEnd::kCommitted) raise(SIGKILL);
                });
            }
            if (owner.Update(kKey) != 0) _exit(7);
            if (c.kill == Kill::kBeforeCommit) raise(SIGKILL);
            comDBCommit();
            _exit(8);
        }
        ExpectKilled(pid);
        if (HasFatalFailure()) return;
        const bool committed = c.kill == Kill::kAfterCommit;
        const std::string first = committed ? std::string("1:attach00001") + fs::path(c.upload).extension().string() +
                                                  ":" + c.upload + ":18"
                                            : "1:attach00001.pdf:one.pdf:11";
        EXPECT_EQ(Rows(), first);
        if (!committed) {
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's')) << "nothing stored changed";
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001_thum.pdf"), "thumb of one");
        }
        // A copy an earlier version kept aside for a process now gone, and the
        // staging directory of a process that lives (process 1).
        Touch(KeyDir() + "/.attach00001.pdf." + std::to_string(pid) + ".0", "kept aside");
        fs::create_directories(KeyDir() + "/.q5s.1.0");
        Touch(KeyDir() + "/.q5s.1.0/attach00001.pdf", "not ours");

        SaveLiveTwo();
        if (HasFatalFailure()) return;
        EXPECT_EQ(Rows(), first + ",2:attach00002.txt:two.txt:8");
        if (committed) {
            const std::string name = std::string("attach00001") + fs::path(c.upload).extension().string();
            EXPECT_EQ(Names(KeyDir()), ".q5s.1.0," + name + ",attach00002.txt");
            EXPECT_EQ(Slurp(KeyDir() + "/" + name), child);
        } else {
            EXPECT_EQ(Names(KeyDir()), ".q5s.1.0,attach00001.pdf,attach00001_thum.pdf,attach00002.txt");
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's'));
        }
        EXPECT_EQ(Slurp(KeyDir() + "/attach00002.txt"), "live two");
        EXPECT_EQ(Slurp(KeyDir() + "/.q5s.1.0/attach00001.pdf"), "not ours") << "a living process's save stays";
    }
}

// A stored row whose physical name holds a line break (one that would put a
// "delete" line into the save's marker) names no file the store made:
// removing its item deletes its row and leaves its file. A save of the
// record killed after its COMMIT is then put in place by the next save as it
// was made; the record's directory and its other files stay.
TEST_F(AttachRecordTest, ARowNamedWithALineBreakSteersNoSettle) {
    ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
    fs::remove_all(KeyDir());
    Stored(1, ".pdf", "one.pdf", 11);
    Stored(3, ".pdf", "three.pdf", 33);
    Touch(KeyDir() + "/attach00002.pdf", "two stays");
    ASSERT_EQ(Db().Exec("INSERT INTO TM_ATTACH_USER (id, sid_attach, physical_name, logical_name, mime_type,"
                        " file_size, created_time, updated_time) VALUES ('" +
                        std::string(kKey) +
                        "', 2, E'attach00002.pdf\\ndelete', 'two.pdf', 'application/pdf', 9, '20240101000000',"
                        " '20240101000000')"),
              "");
    Touch(P("up/new.png"), "the child's upload");
    Touch(P("up/two.txt"), "live two");
    comDBGetConnection()->Close();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (qvtest::OpenComDB(Db().Params()) != 0) _exit(3);
        TestOwner owner;
        if (owner.LoadById(kKey) != 0) _exit(4);
        if (owner.RemoveAt(2) != 0) _exit(5);
        if (owner.AddFile(P("up/new.png").c_str(), "new.png", "image/png", -1) != 0) _exit(6);
        if (comDBExecute("UPDATE qv_owner SET title = title WHERE id = $1", kKey, nullptr, 0) != 0) _exit(7);
        comDBGetConnection()->OnTransactionEnd([](CdDBConnection::TransactionEnd how) {
            if (how == CdDBConnection::TransactionEnd::kCommitted) raise(SIGKILL);
        });
        if (owner.Update(kKey) != 0) _exit(8);
        comDBCommit();
        _exit(9);
    }
    ExpectKilled(pid);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11,3:attach00003.pdf:three.pdf:33,4:attach00004.png:new.png:18");

    SaveLiveTwo();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11,3:attach00003.pdf:three.pdf:33,4:attach00004.png:new.png:18,"
                      "5:attach00005.txt:two.txt:8");
    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00002.pdf,attach00003.pdf,attach00004.png,attach00005.txt");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00002.pdf"), "two stays") << "the unremoved file";
    EXPECT_EQ(Slurp(KeyDir() + "/attach00004.png"), "the child's upload");
}

// A stored name is as long as the file system lets it be: no name a save
// makes while it runs is longer (here 250 bytes, a new item and its
// replacement).
TEST_F(AttachRecordTest, AStoredNameOfTwoHundredFiftyBytesSaves) {
    const std::string ext = "." + std::string(238, 'e');
    const std::string stored = "attach00001" + ext;
    ASSERT_EQ(stored.size(), 250u);
    for (const char* bytes : {"first", "second"}) {
        Touch(P("up/long"), bytes);
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        const int index = owner.Attachments().Count() > 0 ? 0 : -1;
        ASSERT_EQ(owner.AddFile(P("up/long").c_str(), ("photo" + ext).c_str(), "image/x", index), 0);
        ASSERT_EQ(owner.Update(kKey), 0) << bytes;
        Commit();
        EXPECT_EQ(Names(KeyDir()), stored);
        EXPECT_EQ(Slurp(KeyDir() + "/" + stored), bytes);
        EXPECT_EQ(Db().Query("SELECT physical_name FROM TM_ATTACH_USER"), stored);
    }
}

// The two ends of a pipe, closed with the test's scope (a child blocked on
// one then reads its end and goes on).
struct TestPipe {
    TestPipe() {
        if (pipe(fd) != 0) fd[0] = fd[1] = -1;
    }
    ~TestPipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void CloseEnd(int end) {
        if (fd[end] >= 0) close(fd[end]);
        fd[end] = -1;
    }
    int fd[2];
};

// A save cut short after its COMMIT, its process killed after some of its
// renames (or before any of them, saved inside a savepoint that was
// released), is put in place whole by the next save: every committed row
// names a file that holds its upload, the files the dead process had put in
// place among them, and the earlier files of the number go.
TEST_F(AttachRecordTest, ASaveCutShortAfterItsCommitIsPutInPlaceWhole) {
    const struct {
        const char* what;
        const char* upload;
        bool jpeg;       // stored with its "_org" copy
        bool savepoint;  // saved inside a savepoint released before the COMMIT
        int renames;     // killed after this many renames (0: before the first)
        const char* row;
    } cases[] = {
        {"one file, killed after its rename", "new.pdf", false, false, 1, "1:attach00001.pdf:new.pdf:18"},
        {"a jpeg, killed after its first rename", "new.jpg", true, false, 1, "1:attach00001.jpg:new.jpg:41"},
        {"a jpeg, killed after both renames", "new.jpg", true, false, 2, "1:attach00001.jpg:new.jpg:41"},
        {"inside a released savepoint, killed before the renames", "new.png", false, true, 0,
         "1:attach00001.png:new.png:18"},
    };
    const std::string child = "the child's upload";  // 18 bytes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareKilledSave(c.upload, child);
        if (HasFatalFailure()) return;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child ends by SIGKILL, or by _exit with the step that failed.
            TestOwner owner;
            StartChildSave(&owner, c.upload);
            if (c.jpeg) {
                owner.SetJpegCopy(true);
                owner.SetImageHelper(std::make_unique<TestImages>());
            }
            if (comDBExecute("UPDATE qv_owner SET title = title WHERE id = $1", kKey, nullptr, 0) != 0)
                _exit(6);
            int renames = 0;
            const int killAt = c.renames;
            CQ5AttachSave::SetRenameObserver([&renames, killAt](const std::string&) {
                if (++renames == killAt) raise(SIGKILL);
            });
            if (killAt == 0) {
                // Told of the COMMIT before the save is.
                comDBGetConnection()->OnTransactionEnd([](CdDBConnection::TransactionEnd how) {
                    if (how == CdDBConnection::TransactionEnd::kCommitted) raise(SIGKILL);
                });
            }
            if (c.savepoint && comDBExecute("SAVEPOINT s", nullptr, nullptr, 0) != 0) _exit(7);
            if (owner.Update(kKey) != 0) _exit(8);
            if (c.savepoint && comDBExecute("RELEASE SAVEPOINT s", nullptr, nullptr, 0) != 0) _exit(9);
            comDBCommit();
            _exit(10);
        }
        ExpectKilled(pid);
        if (HasFatalFailure()) return;
        EXPECT_EQ(Rows(), c.row);

        SaveLiveTwo();
        if (HasFatalFailure()) return;
        EXPECT_EQ(Rows(), std::string(c.row) + ",2:attach00002.txt:two.txt:8");
        const std::string name = std::string("attach00001") + fs::path(c.upload).extension().string();
        EXPECT_EQ(Names(KeyDir()), name + (c.jpeg ? ",attach00001_org.jpg" : "") + ",attach00002.txt");
        EXPECT_EQ(Slurp(KeyDir() + "/" + name), child);
        if (c.jpeg) {
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001_org.jpg"), child);
        }
        EXPECT_EQ(Slurp(KeyDir() + "/attach00002.txt"), "live two");
    }
}

// Two saves of one number: the first (a process of its own) is held after
// its COMMIT, before its files are put in place, while the second loads the
// record, changes the same number and commits; then the first goes on. The
// row is the second's, and so is the file it names, whatever the first
// staged or removed.
TEST_F(AttachRecordTest, TwoSavesOfOneNumberLeaveTheFilesOfTheLastCommit) {
    const struct {
        const char* what;
        const char* first;  // the first's upload for number 1; "" removes it
        const char* second;
        const char* rows;
    } cases[] = {
        {"another extension", "a.png", "b.jpg", "1:attach00001.jpg:b.jpg:11"},
        {"the same extension", "a.pdf", "b.pdf", "1:attach00001.pdf:b.pdf:11"},
        {"the first removes the number, the second takes it again", "", "b.pdf", "1:attach00001.pdf:b.pdf:-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        Stored(1, ".pdf", "one.pdf", 11);
        if (*c.first) Touch(P("up/") + c.first, "A bytes");
        Touch(P("up/") + c.second, "B!");
        TestPipe held, resume;
        ASSERT_GE(held.fd[0], 0);
        ASSERT_GE(resume.fd[0], 0);
        comDBGetConnection()->Close();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            held.CloseEnd(0);
            resume.CloseEnd(1);
            if (qvtest::OpenComDB(Db().Params()) != 0) _exit(3);
            TestOwner owner;
            owner.recount = false;
            if (owner.LoadById(kKey) != 0) _exit(4);
            int r = *c.first ? owner.AddFile(P(std::string("up/") + c.first).c_str(), c.first, "image/x", 0)
                             : owner.RemoveAt(1);
            if (r != 0) _exit(5);
            if (comDBExecute("UPDATE qv_owner SET title = title WHERE id = $1", kKey, nullptr, 0) != 0)
                _exit(6);
            // Held after the COMMIT, before the save hears of it.
            const int tell = held.fd[1], wait = resume.fd[0];
            comDBGetConnection()->OnTransactionEnd([tell, wait](CdDBConnection::TransactionEnd how) {
                char ch = 'c';
                if (how == CdDBConnection::TransactionEnd::kCommitted && write(tell, &ch, 1) == 1) {
                    ssize_t n = read(wait, &ch, 1);
                    (void)n;
                }
            });
            if (owner.Update(kKey) != 0) _exit(7);
            _exit(comDBCommit() == 0 ? 0 : 8);
        }
        held.CloseEnd(1);
        resume.CloseEnd(0);
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        char ch = 0;
        ASSERT_EQ(read(held.fd[0], &ch, 1), 1) << "the first save never committed";

        TestOwner second;
        second.recount = false;
        ASSERT_EQ(second.LoadById(kKey), 0);
        const int index = second.Attachments().Count() > 0 ? 0 : -1;
        ASSERT_EQ(second.AddFile(P(std::string("up/") + c.second).c_str(), c.second, "image/x", index), 0);
        ASSERT_EQ(second.Update(kKey), 0);
        Commit();
        ASSERT_EQ(write(resume.fd[1], &ch, 1), 1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

        EXPECT_EQ(Rows(), c.rows);
        const std::string name = std::string("attach00001") + fs::path(c.second).extension().string();
        EXPECT_EQ(Names(KeyDir()), name);
        EXPECT_EQ(Slurp(KeyDir() + "/" + name), "B!");
    }
}

// Without transaction control a save's rows go in one transaction of its
// own: a row refused after another leaves no row without its file, and a
// save that works has its rows and files when it returns. Transaction
// control stays off.
TEST_F(AttachRecordTest, WithoutTransactionControlASaveIsWholeOrNothing) {
    Touch(P("up/a.txt"), "first");
    Touch(P("up/b.txt"), "second");
    ASSERT_EQ(comDBSetAutoCommit(false), 0);
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "the second row refused" : "both rows written");
        RefuseLogicalName(refused ? "b.txt" : "never");
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/a.txt").c_str(), "a.txt", "text/plain", -1), 0);
        ASSERT_EQ(owner.AddFile(P("up/b.txt").c_str(), "b.txt", "text/plain", -1), 0);
        int r = owner.Update(kKey);
        EXPECT_FALSE(comDBGetConnection()->IsTransactionControlOn());
        EXPECT_FALSE(comDBGetConnection()->IsInTransaction());
        if (refused) {
            EXPECT_NE(r, 0);
            EXPECT_EQ(Rows(), "");
            EXPECT_EQ(Names(KeyDir()), "(none)");
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Rows(), "1:attach00001.txt:a.txt:5,2:attach00002.txt:b.txt:6");
        EXPECT_EQ(Names(KeyDir()), "attach00001.txt,attach00002.txt");
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001.txt"), "first");
        EXPECT_EQ(Slurp(KeyDir() + "/attach00002.txt"), "second");
    }
    ASSERT_EQ(comDBSetAutoCommit(true), 0);
}

// A save inside a savepoint follows it: rolled back to, it leaves the stored
// files as they were, though the transaction then commits; released, it is
// put in place with the COMMIT.
TEST_F(AttachRecordTest, ASaveInsideASavepointFollowsIt) {
    const struct {
        const char* what;
        const char* end;
        const char* rows;
        const char* names;
    } cases[] = {
        {"rolled back to", "ROLLBACK TO SAVEPOINT s", "1:attach00001.pdf:one.pdf:11",
         "attach00001.pdf,attach00001_thum.pdf"},
        {"released", "RELEASE SAVEPOINT s", "1:attach00001.png:new.png:9", "attach00001.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        Stored(1, ".pdf", "one.pdf", 11);
        Touch(KeyDir() + "/attach00001_thum.pdf", "thumb of one");
        Touch(P("up/new.png"), "new image");
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/new.png").c_str(), "new.png", "image/png", 0), 0);
        ASSERT_EQ(comDBExecute("SAVEPOINT s", nullptr, nullptr, 0), 0);
        ASSERT_EQ(owner.Update(kKey), 0);
        ASSERT_EQ(comDBExecute(c.end, nullptr, nullptr, 0), 0);
        Commit();
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Names(KeyDir()), c.names);
        if (std::string(c.names).find(".pdf") != std::string::npos) {
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's'));
        } else {
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001.png"), "new image");
        }
    }
}

// A record's files go with the COMMIT of its delete, never before it: a
// delete rolled back, or rolled back to a savepoint set before it, leaves
// them with the rows.
TEST_F(AttachRecordTest, ADeleteRemovesTheFilesOnlyWithItsCommit) {
    enum class End { kRollback, kRollbackToSavepoint, kCommit };
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"rolled back", End::kRollback},
        {"rolled back to its savepoint", End::kRollbackToSavepoint},
        {"committed", End::kCommit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stored(1, ".pdf", "one.pdf", 11);
        TestOwner owner;
        ASSERT_EQ(owner.SetId(kKey), 0);
        if (c.end == End::kRollbackToSavepoint) {
            ASSERT_EQ(comDBExecute("SAVEPOINT s", nullptr, nullptr, 0), 0);
        }
        ASSERT_EQ(owner.Delete(kKey), 0);
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's')) << "nothing before the COMMIT";
        if (c.end == End::kRollback) comDBRollback(0);
        if (c.end == End::kRollbackToSavepoint) {
            ASSERT_EQ(comDBExecute("ROLLBACK TO SAVEPOINT s", nullptr, nullptr, 0), 0);
            Commit();
        }
        if (c.end == End::kCommit) Commit();
        const bool gone = c.end == End::kCommit;
        EXPECT_EQ(Db().Query("SELECT count(*) FROM qv_owner WHERE id='" + std::string(kKey) + "'"),
                  gone ? "0" : "1");
        EXPECT_EQ(fs::exists(KeyDir()), !gone);
        if (!gone) {
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's'));
        }
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
    }
}

// A marker whose transaction id the server would not read as one (beyond
// bigint) is never asked about: the save it belongs to counts as not
// committed, and every later save of the record goes on.
TEST_F(AttachRecordTest, AMarkerWithAnIdBeyondBigintNeverStopsASave) {
    const struct {
        const char* what;
        const char* txid;
    } cases[] = {
        {"twenty digits", "12345678901234567890"},
        {"nineteen digits above the range", "9300000000000000000"},
    };
    // The id of a process that is gone.
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(KeyDir());
        Stored(1, ".pdf", "one.pdf", 11);
        const std::string left = KeyDir() + "/.q5s." + std::to_string(gone) + ".0";
        Touch(left + "/attach00001.pdf", "never committed");
        Touch(left + "/.save", std::string("txid ") + c.txid + "\r\nbase attach00001\r\nend\r\n");
        for (const char* upload : {"two.txt", "three.txt"}) {
            Touch(P("up/") + upload, upload);
            TestOwner owner;
            ASSERT_EQ(owner.LoadById(kKey), 0);
            ASSERT_EQ(owner.AddFile(P(std::string("up/") + upload).c_str(), upload, "text/plain", -1), 0);
            ASSERT_EQ(owner.Update(kKey), 0) << upload;
            Commit();
        }
        EXPECT_EQ(Rows(),
                  "1:attach00001.pdf:one.pdf:11,2:attach00002.txt:two.txt:7,3:attach00003.txt:three.txt:9");
        EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00002.txt,attach00003.txt");
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's'));
    }
}

// Two committed saves of one number left by the store's earlier version
// (stagings in the record's directory, whose markers carry no order) cannot
// be told apart: neither is put in place, neither goes, while a save of
// another number goes on. A later save of that number supersedes both, and
// then they go.
TEST_F(AttachRecordTest, TwoUnorderedSavesOfOneNumberWaitUntilALaterSaveTakesIt) {
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // The row and the transaction id the two markers name: one transaction.
    std::string error;
    const std::string txid = Db().Query(
        "INSERT INTO TM_ATTACH_USER (id, sid_attach, physical_name, logical_name, mime_type, file_size)"
        " VALUES ('" + std::string(kKey) + "', 1, 'attach00001.pdf', 'one.pdf', 'application/pdf', 11);"
        " SELECT txid_current()::text",
        &error);
    ASSERT_EQ(error, "");
    Touch(KeyDir() + "/attach00001.pdf", std::string(11, 's'));
    for (const char* n : {"0", "1"}) {
        const std::string left = KeyDir() + "/.q5s." + std::to_string(gone) + "." + n;
        Touch(left + "/attach00001.pdf", std::string("left ") + n);
        Touch(left + "/.save", "txid " + txid + "\r\nbase attach00001\r\nfile attach00001.pdf\r\nend\r\n");
    }
    const std::string stagings = ".q5s." + std::to_string(gone) + ".0,.q5s." + std::to_string(gone) + ".1,";
    Touch(P("up/two.txt"), "live two");
    SaveLiveTwo();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Names(KeyDir()), stagings + "attach00001.pdf,attach00002.txt");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), std::string(11, 's'));

    Touch(P("up/one.txt"), "the later one");
    for (int save = 0; save < 2; ++save) {
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        const char* upload = save == 0 ? "up/one.txt" : "up/two.txt";
        ASSERT_EQ(owner.AddFile(P(upload).c_str(), save == 0 ? "one.txt" : "two.txt", "text/plain", save), 0);
        ASSERT_EQ(owner.Update(kKey), 0);
        Commit();
    }
    EXPECT_EQ(Names(KeyDir()), "attach00001.txt,attach00002.txt");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00001.txt"), "the later one");
}

// A save whose directory's lock is held elsewhere past the statement
// time-out after its COMMIT: the caller hears of it (its Commit, or without
// transaction control its Update, gives -80) though the rows have committed,
// and the staging waits; the next save of the record, the lock free again,
// puts it in place.
TEST_F(AttachRecordTest, APutInPlaceThatCannotHaveItsLockInTimeIsReportedAndSettledLater) {
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "without transaction control" : "in the caller's transaction");
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        fs::remove_all(P("file"));
        Stored(1, ".pdf", "one.pdf", 11);
        Touch(P("up/new.png"), "new image");
        Touch(P("up/two.txt"), "live two");
        platform::DirectoryLock elsewhere;
        ASSERT_EQ(elsewhere.Lock(KeyDir().c_str()), 0);
        CdDBConnection* connection = comDBGetConnection();
        connection->SetStatementTimeout(1);
        if (own) {
            ASSERT_EQ(comDBSetAutoCommit(false), 0);
        }
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/new.png").c_str(), "new.png", "image/png", 0), 0);
        const auto start = std::chrono::steady_clock::now();
        if (own) {
            EXPECT_EQ(owner.Update(kKey), attachcode::kNotInPlace);
            ASSERT_EQ(comDBSetAutoCommit(true), 0);
        } else {
            ASSERT_EQ(owner.Update(kKey), 0);
            EXPECT_EQ(connection->Commit(), attachcode::kNotInPlace);
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_GE(waited, 1000);
        EXPECT_LT(waited, 10000);
        EXPECT_FALSE(connection->IsInTransaction());
        EXPECT_EQ(Rows(), "1:attach00001.png:new.png:9") << "the rows have committed";
        EXPECT_EQ(Names(KeyDir()), "attach00001.pdf") << "the files are not in place";
        EXPECT_EQ(Names(P("file/user/.q5s")).substr(16, 1), ".") << "its staging waits";
        connection->ResetStatementTimeout();
        elsewhere.Unlock();

        TestOwner next;
        ASSERT_EQ(next.LoadById(kKey), 0);
        ASSERT_EQ(next.AddFile(P("up/two.txt").c_str(), "two.txt", "text/plain", -1), 0);
        ASSERT_EQ(next.Update(kKey), 0);
        Commit();
        EXPECT_EQ(Names(KeyDir()), "attach00001.png,attach00002.txt");
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001.png"), "new image");
        EXPECT_FALSE(fs::exists(P("file/user/.q5s"))) << "nothing left staged";
    }
}

// A committed save whose process died before its files were put in place
// goes with its record's delete: the delete's COMMIT removes the record's
// directory and that staging, and no later save of the kind brings the
// files back.
TEST_F(AttachRecordTest, ADeleteTakesTheRecordsStagedSavesWithIt) {
    PrepareKilledSave("new.png", "the child's upload");
    if (HasFatalFailure()) return;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TestOwner owner;
        StartChildSave(&owner, "new.png");
        if (comDBExecute("UPDATE qv_owner SET title = title WHERE id = $1", kKey, nullptr, 0) != 0) _exit(6);
        comDBGetConnection()->OnTransactionEnd([](CdDBConnection::TransactionEnd how) {
            if (how == CdDBConnection::TransactionEnd::kCommitted) raise(SIGKILL);
        });
        if (owner.Update(kKey) != 0) _exit(7);
        comDBCommit();
        _exit(8);
    }
    ExpectKilled(pid);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::exists(P("file/user/.q5s"))) << "the committed save waits in the kind's store";
    TestOwner owner;
    ASSERT_EQ(owner.SetId(kKey), 0);
    ASSERT_EQ(owner.Delete(kKey), 0);
    Commit();
    EXPECT_FALSE(fs::exists(KeyDir()));
    EXPECT_FALSE(fs::exists(P("file/user/.q5s")));

    Touch(P("up/other.txt"), "other");
    TestOwner other;
    other.title.Set("other");
    ASSERT_EQ(other.AddFile(P("up/other.txt").c_str(), "other.txt", "text/plain", -1), 0);
    ASSERT_EQ(other.InsertNew(), 0);
    Commit();
    EXPECT_FALSE(fs::exists(KeyDir())) << "the deleted record's files never come back";
}

// Saves held or killed around their COMMIT, on the real server. Each case:
// stored number 1 (one.pdf, 11 bytes, with its thumbnail); a child process
// with a session of its own saves (one save, two saves of one number in one
// transaction, or a new record) and is held at a chosen point: in the image
// helper, after its saves before its COMMIT, or after its COMMIT before its
// saves hear of it (a transaction-end hook given before them). There the
// parent acts (another writer updates the row, a rows-only save, an ACCESS
// EXCLUSIVE lock of the attachment table, the child's session ended by the
// server), then lets the child go on or kills it, and may act once more (a
// save inside a transaction of its own that it rolls back, a save timed in
// the locked transaction). Checked from outside: when the child's Commit gave
// 0, every committed row names a file that holds its upload the moment the
// child has ended; after everything settles (the child's session gone, a
// save of the record committed) the same holds, no hidden entry (a staging
// directory, a marker) is left anywhere in the kind's store, no file that no
// row names is left in a record's directory, and a new record the child never
// committed has no directory. The hang case ends well within the child's
// short statement time-out.
class AttachSaveEndTest : public AttachRecordTest {
protected:
    enum class Child { kReplaceOne, kTwoSavesOfOne, kNewRecord };
    enum class HoldAt { kInHelper, kBeforeCommit, kAfterCommit };
    enum class AtHold { kNothing, kUpdateRow, kRowsOnlySave, kLockTable, kEndSession };
    enum class Then { kNothing, kSaveInsideARolledBackTransaction, kTimedSaveInTheLockedTransaction };

    // The child's short statement time-out in the hang case, in seconds.
    static constexpr int kHangTimeoutSec = 2;

    struct Case {
        const char* what;
        Child child;
        const char* first;   // the child's upload (for number 1, or the new record's)
        const char* second;  // the second save's upload for number 1 (kTwoSavesOfOne)
        HoldAt hold;
        AtHold atHold;
        bool kill;  // the child is killed at the hold, else it goes on
        Then then;
        int rounds;
    };

    void SetUp() override {
        AttachRecordTest::SetUp();
        if (HasFatalFailure()) return;
        uploads_ = {{"one.pdf", std::string(11, 's')}, {"new.pdf", "the child's upload"},
                    {"new.png", "the child's png"},    {"later.pdf", "the later save's pdf"},
                    {"later.jpg", "the later jpeg"},   {"two.txt", "live two"},
                    {"final.txt", "the final save"}};
        for (const auto& u : uploads_)
            if (u.first != "one.pdf") Touch(P("up/") + u.first, u.second);
    }

    // The child's side: a line to the parent ("pid <backend>", "hold"), and
    // at the hold one byte back: 'g' goes on, 'k' kills it.
    struct Channel {
        TestPipe up, down;
        void Say(const std::string& line) {
            std::string text = line + "\n";
            if (write(up.fd[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(20);
        }
        void Hold() {
            Say("hold");
            char c = 0;
            if (read(down.fd[0], &c, 1) != 1) _exit(21);
            if (c == 'k') raise(SIGKILL);
        }
    };

    // An image helper that holds its process on the save's first file.
    class HoldingImages : public CXioAttachImageHelper {
    public:
        explicit HoldingImages(Channel* channel) : channel_(channel) {}
        int Process(const char*) override { return channel_->Hold(), 0; }
        int GetThumbnailSize(const char*, double* size) override {
            *size = 0;
            return 0;
        }

    private:
        Channel* channel_;
    };

    // In the child: replaces number 1 of the key record with upload.
    int ChildReplace(const char* upload, Channel* channel, bool holdInHelper) {
        TestOwner owner;
        if (owner.LoadById(kKey) != 0) return 4;
        if (owner.AddFile(P(std::string("up/") + upload).c_str(), upload, "image/x", 0) != 0) return 5;
        if (holdInHelper) owner.SetImageHelper(std::make_unique<HoldingImages>(channel));
        return owner.Update(kKey) == 0 ? 0 : 6;
    }

    // The child's whole run; its exit code: 0 its Commit gave 0, 1 it did
    // not, 3 and above a step that failed.
    [[noreturn]] void RunChild(const Case& c, Channel* channel) {
        channel->up.CloseEnd(0);
        channel->down.CloseEnd(1);
        if (qvtest::OpenComDB(Db().Params()) != 0) _exit(3);
        if (c.atHold == AtHold::kLockTable) comDBGetConnection()->SetStatementTimeout(kHangTimeoutSec);
        CQ5String pid;
        if (comDBExecute("SELECT pg_backend_pid() AS pid", nullptr, nullptr, 0) != 0 ||
            comDBGetItem("pid", &pid) != 0)
            _exit(7);
        comDBFreeResult();
        channel->Say(std::string("pid ") + pid.Get());
        if (c.child != Child::kNewRecord) {
            // The transaction is open; this hook is told of its end first.
            if (comDBExecute("UPDATE qv_owner SET title = title WHERE id = $1", kKey, nullptr, 0) != 0)
                _exit(8);
            if (c.hold == HoldAt::kAfterCommit)
                comDBGetConnection()->OnTransactionEnd([channel](CdDBConnection::TransactionEnd how) {
                    if (how == CdDBConnection::TransactionEnd::kCommitted) channel->Hold();
                });
        }
        const bool inHelper = c.hold == HoldAt::kInHelper;
        int r = 0;
        if (c.child == Child::kNewRecord) {
            TestOwner fresh;
            fresh.title.Set("new");
            if (fresh.AddFile(P(std::string("up/") + c.first).c_str(), c.first, "image/x", -1) != 0) _exit(9);
            if (inHelper) fresh.SetImageHelper(std::make_unique<HoldingImages>(channel));
            if (fresh.InsertNew() != 0) _exit(10);
        } else {
            r = ChildReplace(c.first, channel, inHelper);
            if (r == 0 && c.child == Child::kTwoSavesOfOne) r = ChildReplace(c.second, channel, false);
            if (r != 0) _exit(r + 10);
        }
        if (c.hold == HoldAt::kBeforeCommit) channel->Hold();
        _exit(comDBCommit() == 0 ? 0 : 1);
    }

    // In the parent: the lines up to the hold ("" once the child is gone).
    std::string ReadUntilHold(Channel* channel) {
        std::string text;
        char ch;
        while (text.find("hold\n") == std::string::npos && read(channel->up.fd[0], &ch, 1) == 1) text += ch;
        return text;
    }
    // The value of the line "key value" ("" without one).
    static std::string Field(const std::string& lines, const std::string& key) {
        size_t at = ("\n" + lines).find("\n" + key + " ");
        if (at == std::string::npos) return "";
        size_t from = at + key.size() + 1;
        return lines.substr(from, lines.find('\n', from) - from);
    }

    void ActAtHold(AtHold what, const std::string& backend) {
        switch (what) {
        case AtHold::kNothing:
            break;
        case AtHold::kUpdateRow:
            // Another writer of the table.
            ASSERT_EQ(Db().Exec("UPDATE TM_ATTACH_USER SET sequence_ = 9 WHERE id = '" + std::string(kKey) +
                                "' AND sid_attach = 1"),
                      "");
            break;
        case AtHold::kRowsOnlySave: {
            // A change of sequence_ by a rows-only save of the record.
            TestOwner rows;
            ASSERT_EQ(rows.LoadById(kKey), 0);
            ASSERT_GE(rows.Attachments().Count(), 1);
            ASSERT_EQ(rows.Attachments().At(0)->state.Set(CQ5Attach::kStateReplaced), 0);
            ASSERT_EQ(rows.Attachments().At(0)->sequence_.SetInt(7), 0);
            rows.SetChanged(false);
            rows.SetRowsOnly(true);
            ASSERT_EQ(rows.Update(kKey), 0);
            Commit();
            break;
        }
        case AtHold::kLockTable:
            // A migration's lock, held in the parent's open transaction.
            comDBGetConnection()->SetStatementTimeout(kHangTimeoutSec);
            ASSERT_EQ(comDBExecute("LOCK TABLE TM_ATTACH_USER IN ACCESS EXCLUSIVE MODE", nullptr, nullptr, 0),
                      0);
            break;
        case AtHold::kEndSession:
            // The server ends the child's session right after the COMMIT answer.
            ASSERT_EQ(Db().Query("SELECT pg_terminate_backend(" + backend + ", 10000)"), "t");
            break;
        }
    }

    // Until the child has ended (its status in *status) or its session waits
    // for a lock.
    void WaitEndOrLockWait(pid_t pid, const std::string& backend, int* status, bool* ended) {
        *ended = false;
        for (int i = 0; i < 2000; ++i) {
            pid_t w = waitpid(pid, status, WNOHANG);
            ASSERT_GE(w, 0);
            if (w == pid) {
                *ended = true;
                return;
            }
            if (Db().Query("SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " + backend) != "0")
                return;
            usleep(5000);
        }
        FAIL() << "the child neither ended nor waited for a lock";
    }

    void WaitSessionGone(const std::string& backend) {
        for (int i = 0; i < 2000; ++i) {
            if (Db().Query("SELECT count(*) FROM pg_stat_activity WHERE pid = " + backend) == "0") return;
            usleep(5000);
        }
        FAIL() << "the child's session never ended";
    }

    // A save of the key record adding upload, committed; its time in *ms.
    void SaveNew(const char* upload, int64_t* ms = nullptr) {
        auto start = std::chrono::steady_clock::now();
        TestOwner live;
        ASSERT_EQ(live.LoadById(kKey), 0);
        ASSERT_EQ(live.AddFile(P(std::string("up/") + upload).c_str(), upload, "text/plain", -1), 0);
        ASSERT_EQ(live.Update(kKey), 0);
        Commit();
        if (ms)
            *ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        start)
                      .count();
    }

    // The directory of a record's id.
    std::string DirOf(const std::string& id) const {
        char sub[1024];
        return comIdToStoragePath(id.c_str(), sub) == 0 ? P("file/user/") + sub : "";
    }

    // Every committed row names a file that holds its row's upload; with
    // settled, nothing hidden is left in the kind's store, no directory of a
    // record without rows (but the key record's), and no file that no row
    // names (or its "_thum" or "_org" variant) in a record's directory.
    void CheckStore(bool settled) {
        const std::string rows = Db().Query(
            "SELECT coalesce(string_agg(id || ':' || physical_name || ':' || logical_name, ','"
            " ORDER BY id, sid_attach), '') FROM TM_ATTACH_USER");
        std::map<std::string, std::set<std::string>> named;  // directory -> names its rows allow
        for (size_t at = 0; !rows.empty() && at <= rows.size();) {
            size_t end = rows.find(',', at);
            if (end == std::string::npos) end = rows.size();
            const std::string row = rows.substr(at, end - at);
            at = end + 1;
            const size_t a = row.find(':'), b = row.find(':', a + 1);
            const std::string id = row.substr(0, a), physical = row.substr(a + 1, b - a - 1),
                              logical = row.substr(b + 1);
            const std::string dir = DirOf(id);
            const std::string path = dir + "/" + physical;
            ASSERT_TRUE(uploads_.count(logical)) << row;
            EXPECT_TRUE(fs::exists(path)) << "row " << row << ": its file does not exist";
            EXPECT_EQ(Slurp(path), uploads_.at(logical))
                << "row " << row << ": its file holds another upload";
            for (const char* suffix : {"", "_thum", "_org"}) {
                char variant[1024];
                if (q5attachSuffixName(physical.c_str(), variant, sizeof variant,
                                       *suffix ? suffix : nullptr) >= 0)
                    named[dir].insert(*suffix ? variant : physical);
            }
        }
        if (!settled) return;
        if (!fs::exists(P("file/user"))) return;
        for (auto it = fs::recursive_directory_iterator(P("file/user"));
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            EXPECT_NE(name[0], '.') << "left in the kind's store: " << it->path();
            if (name[0] == '.' && it->is_directory()) it.disable_recursion_pending();
        }
        for (auto it = fs::recursive_directory_iterator(P("file/user"));
             it != fs::recursive_directory_iterator(); ++it) {
            if (!it->is_directory() || it->path().filename().string()[0] == '.') continue;
            bool leaf = std::none_of(fs::directory_iterator(it->path()), fs::directory_iterator(),
                                     [](const fs::directory_entry& e) { return e.is_directory(); });
            EXPECT_TRUE(!leaf || named.count(it->path().string()) || it->path().string() == KeyDir())
                << "a directory of no record with rows: " << it->path();
        }
        for (const auto& d : named)
            for (const auto& e : fs::directory_iterator(d.first)) {
                const std::string name = e.path().filename().string();
                if (name[0] != '.') {
                    EXPECT_TRUE(d.second.count(name)) << "no row names " << e.path();
                }
            }
    }

    void RunCase(const Case& c) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER; DELETE FROM qv_owner WHERE title = 'new'"), "");
        fs::remove_all(P("file"));
        Stored(1, ".pdf", "one.pdf", 11);
        Touch(KeyDir() + "/attach00001_thum.pdf", "thumb of one");
        comDBGetConnection()->Close();
        Channel channel;
        ASSERT_GE(channel.up.fd[0], 0);
        ASSERT_GE(channel.down.fd[0], 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) RunChild(c, &channel);
        channel.up.CloseEnd(1);
        channel.down.CloseEnd(0);
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        const std::string lines = ReadUntilHold(&channel);
        const std::string backend = Field(lines, "pid");
        bool reaped = false;
        int status = 0;
        if (lines.find("hold\n") == std::string::npos) {
            // The child ended before its hold: a step failed.
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            FAIL() << "the child never reached its hold, status " << status;
        }
        ASSERT_FALSE(backend.empty());
        ActAtHold(c.atHold, backend);
        if (HasFatalFailure()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        char go = c.kill ? 'k' : 'g';
        ASSERT_EQ(write(channel.down.fd[1], &go, 1), 1);
        if (c.kill) {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            reaped = true;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        } else {
            WaitEndOrLockWait(pid, backend, &status, &reaped);
            if (HasFatalFailure()) return;
        }

        if (c.then == Then::kSaveInsideARolledBackTransaction) {
            // The caller's own UPDATE of row 1, uncommitted, then a save of
            // the record in the same transaction, which is rolled back.
            ASSERT_EQ(comDBExecute("UPDATE TM_ATTACH_USER SET sequence_ = 5 WHERE id = $1 AND sid_attach = 1",
                                   kKey, nullptr, 0),
                      0);
            TestOwner caller;
            ASSERT_EQ(caller.LoadById(kKey), 0);
            ASSERT_EQ(caller.AddFile(P("up/two.txt").c_str(), "two.txt", "text/plain", -1), 0);
            ASSERT_EQ(caller.Update(kKey), 0);
            comDBRollback(0);
        }
        if (c.then == Then::kTimedSaveInTheLockedTransaction) {
            int64_t ms = 0;
            SaveNew("two.txt", &ms);
            EXPECT_LT(ms, kHangTimeoutSec * 1000 / 2) << "the save waited for the child's directory lock";
            comDBGetConnection()->ResetStatementTimeout();
        }
        if (!reaped) {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        if (!c.kill) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "status " << status;
            if (WEXITSTATUS(status) == 0) {
                SCOPED_TRACE("the child's Commit gave 0: its files are in place when it ends");
                CheckStore(false);
            }
        }

        // Everything settles: the child's session is gone, and a save of the
        // record commits.
        WaitSessionGone(backend);
        SaveNew("final.txt");
        SCOPED_TRACE("after everything settled");
        CheckStore(true);
    }

    std::map<std::string, std::string> uploads_;
};

TEST_F(AttachSaveEndTest, SavesHeldOrKilledAroundTheirCommit) {
    const Case cases[] = {
        {"a rows-only save changes sequence_ after the COMMIT, the saver only slower", Child::kReplaceOne,
         "new.pdf", "", HoldAt::kAfterCommit, AtHold::kRowsOnlySave, false, Then::kNothing, 1},
        {"another writer updates the row after the COMMIT, the saver killed there", Child::kReplaceOne,
         "new.pdf", "", HoldAt::kAfterCommit, AtHold::kUpdateRow, true, Then::kNothing, 1},
        {"a settle inside the caller's open transaction that then rolls back", Child::kReplaceOne,
         "new.pdf", "", HoldAt::kAfterCommit, AtHold::kNothing, true, Then::kSaveInsideARolledBackTransaction,
         1},
        {"two saves of one number in one transaction, two extensions, killed after the COMMIT",
         Child::kTwoSavesOfOne, "new.png", "later.jpg", HoldAt::kAfterCommit, AtHold::kNothing, true,
         Then::kNothing, 8},
        {"two saves of one number in one transaction, one extension, killed after the COMMIT",
         Child::kTwoSavesOfOne, "new.pdf", "later.pdf", HoldAt::kAfterCommit, AtHold::kNothing, true,
         Then::kNothing, 8},
        {"the attachment table locked ACCESS EXCLUSIVE by a session that then saves the record",
         Child::kReplaceOne, "new.png", "", HoldAt::kAfterCommit, AtHold::kLockTable, false,
         Then::kTimedSaveInTheLockedTransaction, 1},
        {"the session ended by the server right after the COMMIT answer", Child::kReplaceOne, "new.png",
         "", HoldAt::kAfterCommit, AtHold::kEndSession, false, Then::kNothing, 1},
        {"a new record killed before its COMMIT", Child::kNewRecord, "new.png", "", HoldAt::kBeforeCommit,
         AtHold::kNothing, true, Then::kNothing, 1},
        {"a new record killed in its image helper", Child::kNewRecord, "new.png", "", HoldAt::kInHelper,
         AtHold::kNothing, true, Then::kNothing, 1},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::string(c.what) + (c.rounds > 1 ? ", round " + std::to_string(round + 1) : ""));
            RunCase(c);
            if (HasFatalFailure()) return;
        }
    }
}

// A record's delete and its file removal in the order of the committed file
// saves, each writer a process of its own with a session of its own, every
// step synchronised by a pipe or by what the server shows: the delete's
// removal runs after its COMMIT; a save ordered after it keeps its files, a
// removal that cannot be done is reported and finished by a later file save
// of the kind.
class AttachDeleteOrderTest : public AttachSaveEndTest {
protected:
    // The key record with stored number 1 (one.pdf, its thumbnail), nothing
    // else in the store.
    void Reset() {
        const std::string sql =
            std::string("DELETE FROM TM_ATTACH_USER; DELETE FROM qv_owner WHERE id <> 'NOT_BASE36';") +
            "INSERT INTO qv_owner VALUES ('" + kKey + "', 'owner', 3, '20240101000000', '20240102000000')";
        ASSERT_EQ(Db().Exec(sql), "");
        fs::remove_all(P("file"));
        Stored(1, ".pdf", "one.pdf", 11);
        Touch(KeyDir() + "/attach00001_thum.pdf", "thumb of one");
    }

    // Forks a child with a session of its own that tells its backend
    // ("pid <n>") and runs body; the child's exit code is body's result (0:
    // its Commit gave 0, 1: it did not, 3 and above: a step that failed).
    // The parent's session is closed across the fork.
    pid_t Spawn(Channel* channel, const std::function<int(Channel*)>& body, std::string* backend) {
        comDBGetConnection()->Close();
        pid_t pid = fork();
        if (pid == 0) {
            channel->up.CloseEnd(0);
            channel->down.CloseEnd(1);
            if (qvtest::OpenComDB(Db().Params()) != 0) _exit(3);
            CQ5String id;
            if (comDBExecute("SELECT pg_backend_pid() AS pid", nullptr, nullptr, 0) != 0 ||
                comDBGetItem("pid", &id) != 0)
                _exit(3);
            comDBFreeResult();
            channel->Say(std::string("pid ") + id.Get());
            _exit(body(channel));
        }
        channel->up.CloseEnd(1);
        channel->down.CloseEnd(0);
        EXPECT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        *backend = pid > 0 ? Field(ReadUntil(channel, "pid"), "pid") : "";
        return pid;
    }
    // A child that holds the lock of dir until it is let go ('g' after its
    // "hold"), then pauses pauseMs before it lets the lock go.
    pid_t HoldDirLock(Channel* channel, const std::string& dir, int pauseMs = 0) {
        comDBGetConnection()->Close();
        pid_t pid = fork();
        if (pid == 0) {
            channel->up.CloseEnd(0);
            channel->down.CloseEnd(1);
            platform::DirectoryLock lock;
            if (lock.Lock(dir.c_str()) != 0) _exit(3);
            channel->Hold();
            if (pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
            lock.Unlock();
            _exit(0);
        }
        channel->up.CloseEnd(1);
        channel->down.CloseEnd(0);
        EXPECT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        EXPECT_NE(ReadUntil(channel, "hold").find("hold\n"), std::string::npos) << "the lock was never held";
        return pid;
    }
    // The lines up to and with one that begins with word ("" once the child
    // is gone).
    static std::string ReadUntil(Channel* channel, const std::string& word) {
        std::string text;
        char ch;
        while (("\n" + text).find("\n" + word) == std::string::npos || text.back() != '\n') {
            if (read(channel->up.fd[0], &ch, 1) != 1) break;
            text += ch;
        }
        return text;
    }
    static void Go(Channel* channel) { ASSERT_EQ(write(channel->down.fd[1], "g", 1), 1); }
    // The child's exit code (-1 when it did not exit).
    static int ExitOf(pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    // Until the child has said "hold" (true) or its session waits for a lock
    // (false).
    bool HeldOrWaiting(Channel* channel, const std::string& backend) {
        std::string text;
        for (int i = 0; i < 4000; ++i) {
            pollfd in{channel->up.fd[0], POLLIN, 0};
            char ch;
            while (poll(&in, 1, 0) == 1 && read(channel->up.fd[0], &ch, 1) == 1) text += ch;
            if (text.find("hold\n") != std::string::npos) return true;
            if (Db().Query("SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " + backend) != "0")
                return false;
            usleep(5000);
        }
        ADD_FAILURE() << "the child neither held nor waited for a lock";
        return true;
    }

    // In a child: the key record's attachment rows and the record deleted,
    // then the COMMIT. A hook given before the delete's is told of the
    // COMMIT first: it says "committed" and, with hold, holds the child
    // there, before the delete's removal runs.
    int ChildDelete(Channel* channel, bool hold) {
        if (comDBExecute("DELETE FROM TM_ATTACH_USER WHERE id = $1", kKey, nullptr, 0) != 0) return 4;
        comDBGetConnection()->OnTransactionEnd([channel, hold](CdDBConnection::TransactionEnd how) {
            if (how != CdDBConnection::TransactionEnd::kCommitted) return;
            channel->Say("committed");
            if (hold) channel->Hold();
        });
        TestOwner owner;
        if (owner.Delete(kKey) != 0) return 5;
        return comDBCommit() == 0 ? 0 : 1;
    }
    // In a child (or the parent): the key record made again with its id,
    // new.pdf saved as its number 1; held before its COMMIT, or after it
    // before the save hears of it.
    enum class SaveHold { kNone, kBeforeCommit, kAfterCommit };
    int Recreate(Channel* channel, SaveHold hold) {
        // The transaction is open: the hook below is told of its end first.
        const char begin[] = "UPDATE qv_owner SET title = title WHERE id = 'NOT_BASE36'";
        if (comDBExecute(begin, nullptr, nullptr, 0) != 0) return 4;
        if (hold == SaveHold::kAfterCommit)
            comDBGetConnection()->OnTransactionEnd([channel](CdDBConnection::TransactionEnd how) {
                if (how == CdDBConnection::TransactionEnd::kCommitted) channel->Hold();
            });
        TestOwner owner;
        owner.title.Set("again");
        if (owner.SetId(kKey) != 0) return 5;
        if (owner.AddFile(P("up/new.pdf").c_str(), "new.pdf", "application/pdf", -1) != 0) return 6;
        CQ5DataIO io;
        if (io.BeginInsert(&owner) != 0 || io.InsertWithId(&owner, kKey) != 0) return 7;
        if (hold == SaveHold::kBeforeCommit) channel->Hold();
        return comDBCommit() == 0 ? 0 : 1;
    }
    // The record made again holds its save: its row names attach00001.pdf,
    // which holds new.pdf's bytes.
    void ExpectTheNewSave() {
        EXPECT_EQ(Rows(), "1:attach00001.pdf:new.pdf:18");
        EXPECT_EQ(Names(KeyDir()), "attach00001.pdf");
        EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), "the child's upload");
    }
};

// A delete has committed, its removal still waits (held at its COMMIT, or
// for the directory's lock held elsewhere), and another process makes the
// record again with the same id and saves number 1: whether that save is
// put in place before the removal runs, committed before it and put in
// place after it, or committed only after it, its Commit gives 0 and its
// file stands; then everything settles.
TEST_F(AttachDeleteOrderTest, ASaveAfterADeleteOfItsRecordKeepsItsFiles) {
    enum class Order { kPlacedBeforeTheRemoval, kCommittedBeforePlacedAfter, kCommittedAfter };
    const struct {
        const char* what;
        Order order;
    } cases[] = {
        {"the save is put in place before the removal runs", Order::kPlacedBeforeTheRemoval},
        {"the save commits before the removal runs and is put in place after it",
         Order::kCommittedBeforePlacedAfter},
        {"the save commits after the removal ran", Order::kCommittedAfter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (HasFatalFailure()) return;
        Channel holder, deleter, saver;
        pid_t holderPid = -1;
        // The delete's removal waits for the lock held elsewhere, or at its
        // COMMIT.
        if (c.order == Order::kCommittedAfter) holderPid = HoldDirLock(&holder, KeyDir());
        std::string deleteBackend, saveBackend;
        const bool holdDelete = c.order != Order::kCommittedAfter;
        pid_t deletePid = Spawn(
            &deleter, [&](Channel* ch) { return ChildDelete(ch, holdDelete); }, &deleteBackend);
        ASSERT_GT(deletePid, 0);
        ASSERT_NE(ReadUntil(&deleter, "committed").find("committed\n"), std::string::npos)
            << "the delete never committed";
        int saveExit = -1;
        if (c.order == Order::kPlacedBeforeTheRemoval) {
            // This process saves: it commits and is put in place at once.
            saveExit = Recreate(nullptr, SaveHold::kNone);
        } else {
            const SaveHold at =
                c.order == Order::kCommittedAfter ? SaveHold::kBeforeCommit : SaveHold::kAfterCommit;
            pid_t savePid = Spawn(
                &saver, [&](Channel* ch) { return Recreate(ch, at); }, &saveBackend);
            ASSERT_GT(savePid, 0);
            ASSERT_NE(ReadUntil(&saver, "hold").find("hold\n"), std::string::npos) << "the save never held";
            // The removal runs now.
            if (holderPid > 0) {
                Go(&holder);
                EXPECT_EQ(ExitOf(holderPid), 0);
            } else {
                ASSERT_NE(ReadUntil(&deleter, "hold").find("hold\n"), std::string::npos);
                Go(&deleter);
            }
            EXPECT_EQ(ExitOf(deletePid), 0) << "the delete's Commit";
            deletePid = -1;
            Go(&saver);
            saveExit = ExitOf(savePid);
        }
        if (deletePid > 0) {
            ASSERT_NE(ReadUntil(&deleter, "hold").find("hold\n"), std::string::npos);
            Go(&deleter);
            EXPECT_EQ(ExitOf(deletePid), 0) << "the delete's Commit";
        }
        EXPECT_EQ(saveExit, 0) << "the save's Commit";
        ExpectTheNewSave();

        WaitSessionGone(deleteBackend);
        if (!saveBackend.empty()) WaitSessionGone(saveBackend);
        SaveNew("final.txt");
        SCOPED_TRACE("after everything settled");
        CheckStore(true);
        EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00002.txt");
    }
}

// RemoveFiles in one transaction (the record's row stays) while another
// process saves the record: the save waits for that transaction, and its
// files, put in place after the removal, stand.
TEST_F(AttachDeleteOrderTest, ASaveBesideARemovalInAnotherTransactionKeepsItsFiles) {
    Reset();
    if (HasFatalFailure()) return;
    // The saver is started first (no session may be shared across a fork)
    // and saves once told to.
    Channel saver;
    std::string backend;
    pid_t pid = Spawn(
        &saver,
        [this](Channel* ch) {
            ch->Hold();
            TestOwner owner;
            if (owner.LoadById(kKey) != 0) return 4;
            if (owner.AddFile(P("up/new.pdf").c_str(), "new.pdf", "application/pdf", 0) != 0) return 5;
            if (owner.Update(kKey) != 0) return 6;
            ch->Hold();  // before its COMMIT
            return comDBCommit() == 0 ? 0 : 1;
        },
        &backend);
    ASSERT_GT(pid, 0);
    ASSERT_NE(ReadUntil(&saver, "hold").find("hold\n"), std::string::npos);
    // The transaction is open (another row), then the removal is given.
    ASSERT_EQ(comDBExecute("UPDATE qv_owner SET title = title WHERE id = 'NOT_BASE36'", nullptr, nullptr, 0),
              0);
    TestOwner remover;
    ASSERT_EQ(remover.SetId(kKey), 0);
    ASSERT_EQ(remover.RemoveFiles(), 0);
    Go(&saver);
    const bool held = HeldOrWaiting(&saver, backend);
    EXPECT_FALSE(held) << "the save did not wait for the removal's transaction";
    // The removal's transaction commits.
    Commit();
    if (!held) {
        ASSERT_NE(ReadUntil(&saver, "hold").find("hold\n"), std::string::npos) << "the save never held";
    }
    Go(&saver);
    EXPECT_EQ(ExitOf(pid), 0) << "the save's Commit";
    EXPECT_EQ(Rows(), "1:attach00001.pdf:new.pdf:18");
    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), "the child's upload");
}

// RemoveFiles of a record whose row does not exist, while another process
// makes the record (InsertWithId) and saves number 1 before its COMMIT: the
// removal waits for that transaction (there is no row to lock) and so comes
// after the save, whose files are in place when its Commit has given 0.
TEST_F(AttachDeleteOrderTest, ARemovalOfARecordWithoutRowWaitsForASaveThatMakesIt) {
    Reset();
    if (HasFatalFailure()) return;
    ASSERT_EQ(
        Db().Exec("DELETE FROM TM_ATTACH_USER; DELETE FROM qv_owner WHERE id = '" + std::string(kKey) + "'"),
        "");
    Channel saver, remover;
    std::string saveBackend, removeBackend;
    pid_t savePid = Spawn(
        &saver, [this](Channel* ch) { return Recreate(ch, SaveHold::kBeforeCommit); }, &saveBackend);
    ASSERT_GT(savePid, 0);
    ASSERT_NE(ReadUntil(&saver, "hold").find("hold\n"), std::string::npos) << "the save never held";
    pid_t removePid = Spawn(
        &remover,
        [](Channel* ch) {
            // A transaction of its own that holds no lock.
            if (comDBExecute("SET LOCAL application_name TO 'remover'", nullptr, nullptr, 0) != 0) return 4;
            TestOwner owner;
            if (owner.SetId(kKey) != 0 || owner.RemoveFiles() != 0) return 5;
            ch->Hold();  // before its COMMIT
            return comDBCommit() == 0 ? 0 : 1;
        },
        &removeBackend);
    ASSERT_GT(removePid, 0);
    const bool held = HeldOrWaiting(&remover, removeBackend);
    EXPECT_FALSE(held) << "the removal did not wait for the save's transaction";
    if (held) {
        // It commits first.
        Go(&remover);
        EXPECT_EQ(ExitOf(removePid), 0);
    }
    Go(&saver);
    EXPECT_EQ(ExitOf(savePid), 0) << "the save's Commit";
    EXPECT_EQ(Rows(), "1:attach00001.pdf:new.pdf:18");
    EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), "the child's upload") << "in place when the save ended";
    if (!held) {
        ASSERT_NE(ReadUntil(&remover, "hold").find("hold\n"), std::string::npos) << "the removal never held";
        Go(&remover);
        EXPECT_EQ(ExitOf(removePid), 0) << "the removal's Commit";
        EXPECT_FALSE(fs::exists(KeyDir())) << "the removal came after the save";
    }
}

// A delete whose removal cannot be done after its COMMIT (the directory's
// lock held elsewhere past the statement time-out, or its process killed
// right after the COMMIT): the caller hears of it (Delete without
// transaction control, Commit with it, give -80), and the next file save of
// the kind, of another record, finishes the removal.
TEST_F(AttachDeleteOrderTest, ARemovalNotDoneIsReportedAndFinishedByTheNextSaveOfTheKind) {
    enum class How { kOwnTransaction, kCallersTransaction, kKilledAfterCommit };
    const struct {
        const char* what;
        How how;
    } cases[] = {
        {"without transaction control, the lock held elsewhere", How::kOwnTransaction},
        {"in the caller's transaction, the lock held elsewhere", How::kCallersTransaction},
        {"its process killed right after the COMMIT", How::kKilledAfterCommit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (HasFatalFailure()) return;
        CdDBConnection* connection = comDBGetConnection();
        if (c.how == How::kKilledAfterCommit) {
            Channel deleter;
            std::string backend;
            pid_t pid = Spawn(
                &deleter,
                [](Channel*) {
                    if (comDBExecute("DELETE FROM TM_ATTACH_USER WHERE id = $1", kKey, nullptr, 0) != 0)
                        return 4;
                    comDBGetConnection()->OnTransactionEnd([](CdDBConnection::TransactionEnd how) {
                        if (how == CdDBConnection::TransactionEnd::kCommitted) raise(SIGKILL);
                    });
                    TestOwner owner;
                    if (owner.Delete(kKey) != 0) return 5;
                    comDBCommit();
                    return 6;
                },
                &backend);
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            WaitSessionGone(backend);
            connection = comDBGetConnection();
        } else {
            platform::DirectoryLock elsewhere;
            ASSERT_EQ(elsewhere.Lock(KeyDir().c_str()), 0);
            connection->SetStatementTimeout(1);
            TestOwner owner;
            if (c.how == How::kOwnTransaction) {
                ASSERT_EQ(comDBSetAutoCommit(false), 0);
                EXPECT_EQ(owner.Delete(kKey), attachcode::kNotInPlace);
                EXPECT_FALSE(connection->IsTransactionControlOn());
                ASSERT_EQ(comDBSetAutoCommit(true), 0);
            } else {
                ASSERT_EQ(owner.Delete(kKey), 0);
                EXPECT_EQ(connection->Commit(), attachcode::kNotInPlace);
            }
            EXPECT_FALSE(connection->IsInTransaction());
            connection->ResetStatementTimeout();
        }
        EXPECT_EQ(Db().Query("SELECT count(*) FROM qv_owner WHERE id='" + std::string(kKey) + "'"), "0");
        EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00001_thum.pdf") << "not removed yet";

        // A file save of another record of the kind.
        Touch(P("up/other.txt"), "other");
        TestOwner other;
        other.title.Set("other");
        ASSERT_EQ(other.AddFile(P("up/other.txt").c_str(), "other.txt", "text/plain", -1), 0);
        ASSERT_EQ(other.InsertNew(), 0);
        Commit();
        EXPECT_FALSE(fs::exists(KeyDir())) << "the removal is finished";
        EXPECT_FALSE(fs::exists(P("file/user/.q5s"))) << "nothing left staged";
        EXPECT_EQ(Names(DirOf(other.GetId())), "attach00001.txt");
    }
}

// A delete and then a save of the record made again with the same id, each
// process killed right after its COMMIT (the directory's lock held
// elsewhere while the save runs, so that its own settle leaves the delete):
// the next file save of the kind settles both in their order. The later
// save is put in place and voids its number in the delete's staging; the
// delete then removes everything else of the record's directory (the
// deleted record's number 2 too) and keeps the later save's file.
TEST_F(AttachDeleteOrderTest, ADeleteAndALaterSaveLeftAfterTheirCommitsAreSettledInTheirOrder) {
    Reset();
    if (HasFatalFailure()) return;
    Stored(2, ".pdf", "two.pdf", 22);
    Channel deleter, saver;
    std::string deleteBackend, saveBackend;
    pid_t deletePid = Spawn(
        &deleter,
        [](Channel*) {
            if (comDBExecute("DELETE FROM TM_ATTACH_USER WHERE id = $1", kKey, nullptr, 0) != 0) return 4;
            comDBGetConnection()->OnTransactionEnd([](CdDBConnection::TransactionEnd how) {
                if (how == CdDBConnection::TransactionEnd::kCommitted) raise(SIGKILL);
            });
            TestOwner owner;
            if (owner.Delete(kKey) != 0) return 5;
            comDBCommit();
            return 6;
        },
        &deleteBackend);
    ASSERT_GT(deletePid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(deletePid, &status, 0), deletePid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    WaitSessionGone(deleteBackend);
    Channel holder;
    pid_t holderPid = HoldDirLock(&holder, KeyDir());
    pid_t savePid = Spawn(
        &saver, [this](Channel* ch) { return Recreate(ch, SaveHold::kAfterCommit); }, &saveBackend);
    ASSERT_GT(savePid, 0);
    ASSERT_NE(ReadUntil(&saver, "hold").find("hold\n"), std::string::npos) << "the save never committed";
    ASSERT_EQ(write(saver.down.fd[1], "k", 1), 1);
    ASSERT_EQ(waitpid(savePid, &status, 0), savePid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    WaitSessionGone(saveBackend);
    Go(&holder);
    EXPECT_EQ(ExitOf(holderPid), 0);
    EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00001_thum.pdf,attach00002.pdf") << "nothing done yet";

    Touch(P("up/other.txt"), "other");
    TestOwner other;
    other.title.Set("other");
    ASSERT_EQ(other.AddFile(P("up/other.txt").c_str(), "other.txt", "text/plain", -1), 0);
    ASSERT_EQ(other.InsertNew(), 0);
    Commit();
    ExpectTheNewSave();
    EXPECT_FALSE(fs::exists(P("file/user/.q5s"))) << "nothing left staged";
}

// The bound of the lock wait for a statement time-out of 3,000,000 s (whose
// milliseconds exceed an int): a save and a delete whose directory's lock
// another process holds for 0.3 s after their COMMIT wait for it and end
// with 0.
TEST_F(AttachDeleteOrderTest, AHugeStatementTimeOutStillWaitsForTheLock) {
    for (bool deletes : {false, true}) {
        SCOPED_TRACE(deletes ? "a delete" : "a save");
        Reset();
        if (HasFatalFailure()) return;
        Channel holder;
        pid_t holderPid = HoldDirLock(&holder, KeyDir(), 300);
        CdDBConnection* connection = comDBGetConnection();
        connection->SetStatementTimeout(3000000);
        // Told of the COMMIT before the store: the holder lets go 0.3 s later.
        ASSERT_EQ(comDBExecute("UPDATE qv_owner SET title = title WHERE id = $1", kKey, nullptr, 0), 0);
        const int tell = holder.down.fd[1];
        connection->OnTransactionEnd([tell](CdDBConnection::TransactionEnd how) {
            if (how == CdDBConnection::TransactionEnd::kCommitted && write(tell, "g", 1) != 1) _exit(1);
        });
        TestOwner owner;
        if (deletes) {
            ASSERT_EQ(owner.Delete(kKey), 0);
        } else {
            ASSERT_EQ(owner.LoadById(kKey), 0);
            ASSERT_EQ(owner.AddFile(P("up/new.pdf").c_str(), "new.pdf", "application/pdf", 0), 0);
            ASSERT_EQ(owner.Update(kKey), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connection->Commit(), 0);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_GE(waited, 250) << "it waited for the holder";
        EXPECT_EQ(ExitOf(holderPid), 0);
        connection->ResetStatementTimeout();
        if (deletes) {
            EXPECT_FALSE(fs::exists(KeyDir()));
        } else {
            EXPECT_EQ(Names(KeyDir()), "attach00001.pdf");
            EXPECT_EQ(Slurp(KeyDir() + "/attach00001.pdf"), "the child's upload");
        }
    }
}

// The settle's question about a leftover of a process that is gone fails
// inside the caller's transaction (the server's statement time-out, the
// question made to wait for a lock that another session holds): the save
// stops there and gives that failure's own code; it copies nothing, runs no
// helper and leaves the caller's transaction to the caller. Without
// transaction control its own transaction is rolled back.
TEST_F(AttachDeleteOrderTest, ASaveStopsWhereTheSettlesQuestionFails) {
    // The question waits: a txid_status found before the server's own, which
    // takes a lock held elsewhere and then gives the server's answer.
    ASSERT_EQ(Db().Exec("DROP SCHEMA IF EXISTS qv_slow CASCADE; CREATE SCHEMA qv_slow;"
                        "CREATE FUNCTION qv_slow.txid_status(bigint) RETURNS text AS $$ BEGIN"
                        " PERFORM pg_advisory_xact_lock(50050); RETURN pg_catalog.txid_status($1); END $$"
                        " LANGUAGE plpgsql"),
              "");
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "without transaction control" : "in the caller's transaction");
        Reset();
        if (HasFatalFailure()) return;
        // A committed save of a process that is gone, left in the kind's store.
        const std::string txid = Db().Query("SELECT txid_current()::text");
        const std::string left = P("file/user/.q5s/0123456789abcdef.") + std::to_string(gone) + ".0";
        Touch(left + "/attach00002.txt", "left two");
        Touch(left + "/.save", "dir " + KeyDir() + "\r\ntxid " + txid +
                                   "\r\norder 1\r\nbase attach00002\r\nfile attach00002.txt\r\nend\r\n");
        ASSERT_EQ(Db().Query("SELECT pg_advisory_lock(50050)::text"), "");
        ASSERT_EQ(comDBExecute("SET search_path TO qv_slow, public, pg_catalog", nullptr, nullptr, 0), 0);
        Commit();
        CdDBConnection* connection = comDBGetConnection();
        connection->SetStatementTimeout(1);
        if (own) {
            ASSERT_EQ(comDBSetAutoCommit(false), 0);
        }
        int thumbs = 0;
        TestOwner owner;
        ASSERT_EQ(owner.LoadById(kKey), 0);
        ASSERT_EQ(owner.AddFile(P("up/new.pdf").c_str(), "new.pdf", "application/pdf", 0), 0);
        owner.SetThumbnailHelper(std::make_unique<TestThumbs>(&thumbs));
        const int r = owner.Update(kKey);
        EXPECT_EQ(r, dbcode::kDbTimeoutSelect) << "the question's own failure";
        EXPECT_EQ(thumbs, 0) << "no helper ran";
        EXPECT_EQ(Names(P("file/user/.q5s")), "0123456789abcdef." + std::to_string(gone) + ".0")
            << "nothing staged, the leftover undecided";
        if (own) {
            EXPECT_FALSE(connection->IsInTransaction()) << "its own transaction ended";
            EXPECT_FALSE(connection->IsTransactionControlOn());
            ASSERT_EQ(comDBSetAutoCommit(true), 0);
        } else {
            EXPECT_TRUE(connection->IsInTransaction()) << "the caller's transaction is the caller's";
            comDBRollback(0);
        }
        connection->ResetStatementTimeout();
        ASSERT_EQ(Db().Query("SELECT pg_advisory_unlock(50050)"), "t");
        ASSERT_EQ(comDBExecute("RESET search_path", nullptr, nullptr, 0), 0);
        Commit();
        EXPECT_EQ(Rows(), "1:attach00001.pdf:one.pdf:11");
        EXPECT_EQ(Names(KeyDir()), "attach00001.pdf,attach00001_thum.pdf");
    }
    ASSERT_EQ(Db().Exec("DROP SCHEMA qv_slow CASCADE"), "");
}

}  // namespace
