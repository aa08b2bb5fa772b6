// The frame's delay trace: a batch program that switches it on collects the
// statements of its run and End hands them to the trace log. This program
// leaves it off, so a subclass switches it on here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/chatbattallyroom.h"
#include "batch/cmsioobjapp.h"
#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

class TracedTallyroom : public ChatBatTallyroom {
public:
    explicit TracedTallyroom(bool on) { delayTrace_ = on ? 1 : 0; }
};

class DelayTrace : public qvtest::PgTest {};

TEST_F(DelayTrace, StatementsOfTheRunReachTheTraceLogAtEnd) {
    ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id) VALUES ('a')"), "");
    for (bool on : {true, false}) {
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), Db().Params());
        // No time limit: the collected lines are written whatever the run took.
        qvtest::WriteFile(home.path() + "/data/log.conf", "tracelimitsec=0\r\n");
        std::string prog = "chatBatTallyroom";
        std::string h = "-h";
        std::vector<char*> argv = {prog.data(), h.data(), const_cast<char*>(home.path().c_str())};
        {
            TracedTallyroom batch(on);
            ASSERT_EQ(batch.Init(static_cast<int>(argv.size()), argv.data()), 0);
            ASSERT_EQ(batch.OpenDB(), 0);
            EXPECT_EQ(CMSioObjApp::Global()->TraceConf() != nullptr, on);
            ASSERT_EQ(batch.Run(), 0);
            batch.Exit(batch.End(0));
        }
        const std::string dir = home.path() + "/data/tmp/log/trace";
        std::vector<std::string> files = qvtest::ListFiles(dir);
        if (!on) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        const std::string trace = qvtest::ReadFile(dir + "/" + files[0]);
        EXPECT_NE(trace.find("msec"), std::string::npos) << trace;
        EXPECT_NE(trace.find("SELECT id FROM TM_CHAT ORDER BY id LIMIT 100"), std::string::npos) << trace;
        EXPECT_NE(trace.find("UPDATE TM_CHAT SET total_size"), std::string::npos) << trace;
        EXPECT_NE(qvtest::ReadFile(qvtest::StatusPath(home.path())).find("result=0\r\n"), std::string::npos);
    }
}

}  // namespace
