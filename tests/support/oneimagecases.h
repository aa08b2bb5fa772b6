// The cases of a record's one image (a user's image, a room's icon) against
// the end of the caller's transaction: a stored image old.png is replaced by
// one of another extension, by one of the same extension, or removed, and the
// transaction then ends as the caller's COMMIT fails (a deferred constraint
// trigger refuses it), as the caller rolls back, as the server ends the
// session before the COMMIT, or as the COMMIT succeeds. After each, every
// stored row's file exists and holds the bytes of the upload its logical
// name names; after a good commit only the new files are there. The next save
// then commits, and nothing of the earlier saves is left.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/cxioobjattach.h"
#include "data/cddbconnection.h"
#include "data/cq5string.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "support/testappcontext.h"

namespace qvtest {

struct OneImageRecord {
    std::string table;  // its attachment table
    std::string id;
    std::string dir;  // its attachment directory
    std::string up;   // an upload directory of the test's own
    // The record as stored, read afresh.
    std::function<std::unique_ptr<CXioObjAttach>()> load;
    // Its update, as the record's users write it.
    std::function<int(CXioObjAttach*)> write;
};

// The entries of dir, sorted ("" for none), hidden ones with them.
inline std::string OneImageEntries(const std::string& dir) {
    std::set<std::string> names;
    if (std::filesystem::exists(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

inline void CheckOneImageAgainstTransactionEnds(PgDatabase& db, const OneImageRecord& rec) {
    namespace fs = std::filesystem;
    enum class Change { kOtherExtension, kSameExtension, kRemoval };
    enum class End { kCommitFails, kRollback, kSessionEnded, kCommits };
    const std::map<std::string, std::string> uploads = {
        {"old.png", "old image"}, {"new.jpg", "new jpeg"}, {"new.png", "new png"}, {"last.gif", "last"}};
    fs::create_directories(rec.up);
    for (const auto& u : uploads) WriteFile(rec.up + "/" + u.first, u.second);
    const std::string rowsSql =
        "SELECT coalesce(string_agg(physical_name || ':' || logical_name, ',' ORDER BY"
        " sid_attach), '') FROM " +
        rec.table + " WHERE id = '" + rec.id + "'";
    auto put = [&](CXioObjAttach* r, const std::string& name, const char* mime) {
        return r->AddFile((rec.up + "/" + name).c_str(), name.c_str(), mime, -1);
    };
    const struct {
        const char* what;
        Change change;
        const char* upload;
    } changes[] = {
        {"another extension", Change::kOtherExtension, "new.jpg"},
        {"the same extension", Change::kSameExtension, "new.png"},
        {"removal", Change::kRemoval, ""},
    };
    const struct {
        const char* what;
        End end;
    } ends[] = {
        {"the commit fails", End::kCommitFails},
        {"the caller rolls back", End::kRollback},
        {"the session ends before the commit", End::kSessionEnded},
        {"the commit succeeds", End::kCommits},
    };
    for (const auto& c : changes) {
        for (const auto& e : ends) {
            SCOPED_TRACE(std::string(c.what) + ", " + e.what);
            ASSERT_EQ(db.Exec("DELETE FROM " + rec.table + " WHERE id = '" + rec.id + "'"), "");
            fs::remove_all(rec.dir);
            {
                auto stored = rec.load();
                ASSERT_EQ(put(stored.get(), "old.png", "image/png"), 0);
                ASSERT_EQ(rec.write(stored.get()), 0);
                ASSERT_EQ(comDBCommit(), 0);
            }
            ASSERT_EQ(OneImageEntries(rec.dir), "attach00001.png");
            if (e.end == End::kCommitFails) {
                ASSERT_EQ(db.Exec("CREATE OR REPLACE FUNCTION qv_late() RETURNS trigger AS $$ BEGIN"
                                  " RAISE EXCEPTION 'refused at commit'; END $$ LANGUAGE plpgsql;"
                                  "CREATE CONSTRAINT TRIGGER qv_late AFTER INSERT OR UPDATE OR DELETE ON " +
                                  rec.table +
                                  " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION qv_late()"),
                          "");
            }
            auto record = rec.load();
            if (c.change == Change::kRemoval) {
                record->SetAttachmentsOn(true);
                record->SetFullRecord(true);
                ASSERT_EQ(record->LoadAttachments(), 0);
                ASSERT_EQ(record->RemoveAt(1), 0);
            } else {
                ASSERT_EQ(put(record.get(), c.upload, "image/x"), 0);
            }
            ASSERT_EQ(rec.write(record.get()), 0);
            bool committed = false;
            switch (e.end) {
            case End::kCommitFails:
                EXPECT_NE(comDBCommit(), 0);
                comDBRollback(0);
                ASSERT_EQ(db.Exec("DROP TRIGGER qv_late ON " + rec.table), "");
                break;
            case End::kRollback:
                comDBRollback(0);
                break;
            case End::kSessionEnded: {
                ASSERT_EQ(comDBExecute("SELECT pg_backend_pid() AS pid", nullptr, nullptr, 0), 0);
                CQ5String pid;
                ASSERT_EQ(comDBGetItem("pid", &pid), 0);
                comDBFreeResult();
                ASSERT_EQ(db.Query("SELECT pg_terminate_backend(" + std::string(pid.Get()) + ", 10000)"),
                          "t");
                EXPECT_NE(comDBCommit(), 0);
                comDBGetConnection()->Close();
                ASSERT_EQ(OpenComDB(db.Params()), 0);
                break;
            }
            case End::kCommits:
                ASSERT_EQ(comDBCommit(), 0);
                committed = true;
                break;
            }
            const std::string rows = db.Query(rowsSql);
            std::string want = "attach00001.png:old.png";
            if (committed) {
                want = c.change == Change::kRemoval
                           ? ""
                           : "attach00001" + fs::path(c.upload).extension().string() + ":" + c.upload;
            }
            EXPECT_EQ(rows, want);
            // Every row's file holds the upload its logical name names.
            std::string visible;
            for (size_t at = 0; !rows.empty() && at <= rows.size();) {
                size_t end = rows.find(',', at);
                if (end == std::string::npos) end = rows.size();
                const std::string row = rows.substr(at, end - at);
                const std::string physical = row.substr(0, row.find(':'));
                const std::string logical = row.substr(row.find(':') + 1);
                EXPECT_EQ(ReadFile(rec.dir + "/" + physical), uploads.at(logical)) << row;
                visible += (visible.empty() ? "" : ",") + physical;
                at = end + 1;
            }
            // Nothing else visible; nothing hidden left once the end is known.
            std::string entries = OneImageEntries(rec.dir);
            if (e.end == End::kSessionEnded && !entries.empty() && entries[0] == '.')
                entries = entries.substr(entries.find(',') == std::string::npos ? entries.size()
                                                                                : entries.find(',') + 1);
            EXPECT_EQ(entries, visible);

            // The next save commits and leaves nothing else behind.
            auto next = rec.load();
            ASSERT_EQ(put(next.get(), "last.gif", "image/gif"), 0);
            ASSERT_EQ(rec.write(next.get()), 0);
            ASSERT_EQ(comDBCommit(), 0);
            EXPECT_EQ(db.Query(rowsSql), "attach00001.gif:last.gif");
            EXPECT_EQ(OneImageEntries(rec.dir), "attach00001.gif");
            EXPECT_EQ(ReadFile(rec.dir + "/attach00001.gif"), "last");
        }
    }
}

}  // namespace qvtest
