// A symbolic link planted where a run's log goes (a shared log folder) is
// refused, not followed: the file it points at stays as it was, and the run
// ends as it would have with the log simply lost. The run is the real batch
// object, stopped after Init, when the per-run log names are known, for the
// link to be put in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/chatbattallyroom.h"
#include "batch/cmsioobjapp.h"
#include "support/comlogguard.h"
#include "support/datenow.h"
#include "support/e2ehome.h"
#include "support/runprog.h"

namespace fs = std::filesystem;

namespace {

enum class Log { kComLog, kTrace, kTimeLog, kErrorLog };

// The per-run path of a log, as the application object made it in Init.
std::string PathOf(Log log) {
    CMSioObjApp* app = CMSioObjApp::Global();
    switch (log) {
    case Log::kComLog:
        return app->ErrLogFileName()->Get();
    case Log::kTrace:
        return app->TraceFileName()->Get();
    case Log::kTimeLog:
        return app->TimeLogName()->Get();
    case Log::kErrorLog: {
        char path[CMSioObjApp::kLogPathSize];
        return app->MakeLogPath("error", path) == 0 ? path : "";
    }
    }
    return "";
}

TEST(LogLinks, ALinkInPlaceOfALogIsNotFollowedAndTheRunGoesOn) {
    const struct {
        const char* what;
        Log log;
    } cases[] = {
        {"com log", Log::kComLog},
        {"trace", Log::kTrace},
        {"time log", Log::kTimeLog},
        {"error log", Log::kErrorLog},
    };
    const std::string victimText = "not a log\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::ComLogGuard guard;
        qvtest::TempDir home;
        qvtest::TempDir logs;
        qvtest::TempDir elsewhere;
        // Nothing listens at port 1: the connect is refused at once, and the
        // run fails with every log written (its error block, its end).
        qvtest::PgParams p;
        p.host = "127.0.0.1";
        p.port = "1";
        p.user = "nobody";
        p.password = "none";
        p.dbname = "none";
        // A trace takes the com log's lines: it is configured only where it
        // is the log with the link.
        std::string members = "\"retrycnt\": 1, \"errlogfname\": " +
                              qvtest::JsonString(logs / ("com_" + qvtest::DateNow(false, 9 * 3600) + ".txt")) +
                              ", \"timelog\": " + qvtest::JsonString(logs / "time.txt");
        if (c.log == Log::kTrace)
            members += ", \"tracefname\": " + qvtest::JsonString(logs / ("trace_" + qvtest::DateNow(true) + ".txt"));
        qvtest::MakeHome(home.path(), p, members);
        const std::string victim = elsewhere / "victim";
        qvtest::WriteFile(victim, victimText);
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);

        std::string prog = "chatBatTallyroom";
        std::string h = "-h";
        std::vector<char*> argv = {prog.data(), h.data(), const_cast<char*>(home.path().c_str())};
        std::string link;
        {
            ChatBatTallyroom batch;
            ASSERT_EQ(batch.Init(static_cast<int>(argv.size()), argv.data()), 0);
            link = PathOf(c.log);
            ASSERT_NE(link, "");
            fs::create_directories(fs::path(link).parent_path());
            fs::remove(link);  // a file Init may have made there
            fs::create_symlink(victim, link);
            int r = batch.OpenDB();
            EXPECT_EQ(r, -1000001);
            int e = batch.End(r);
            batch.Exit(e);
        }
        EXPECT_EQ(qvtest::ReadFile(victim), victimText);
        struct stat st {};
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_TRUE(fs::is_symlink(link));
        const std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_NE(status.find("result=-1000001\r\nmessage="), std::string::npos) << status;
        EXPECT_NE(status.find("enddate="), std::string::npos) << status;
    }
}

}  // namespace
