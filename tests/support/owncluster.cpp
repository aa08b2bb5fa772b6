#include "support/owncluster.h"

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "support/runprog.h"

namespace qvtest {

namespace {

const char kScript[] = QV_SOURCE_DIR "/scripts/pgcluster.sh";

// Starts the cluster and prints what a test needs of it, one per line.
const char kStart[] =
    ". \"$1\" && QV_PG_OPTS=\"$2\" qv_pg_start >&2 &&"
    " printf '%s\\n' \"$QV_TEST_PGPORT\" \"$QV_TEST_PGPASSWORD\" \"$QV_PG_DIR\" \"$QV_PG_OWNER\"";
// Stops the server, runs pg_resetwal, starts it again with the options of
// its first start (kept in postmaster.opts).
const char kResetWal[] =
    ". \"$1\" && QV_PG_OWNER=\"$3\" && b=$(qv_pg_bindir) && d=\"$2/data\" &&"
    " qv_pg_as \"$b/pg_ctl\" -D \"$d\" -m fast -w stop >&2 &&"
    " o=$(cut -d' ' -f2- \"$d/postmaster.opts\") &&"
    " qv_pg_as \"$b/pg_resetwal\" $4 \"$d\" >&2 &&"
    " qv_pg_as \"$b/pg_ctl\" -D \"$d\" -l \"$2/server.log\" -w -t 60 -o \"$o\" start >&2";
const char kStop[] = ". \"$1\" && QV_PG_DIR=\"$2\" QV_PG_OWNER=\"$3\" QV_PG_BINDIR=$(qv_pg_bindir) && qv_pg_stop";

// Runs the script text under bash with args and gives what it printed. The
// script starts a server that lives on after it: unlike RunProgram, no
// descriptor of this process but the two output pipes reaches it, so no
// pipe (of this process or of the test runner) is held open by the server.
RunResult RunScript(const char* script, const std::vector<std::string>& args) {
    RunResult res;
    int out[2], err[2];
    if (pipe(out) != 0) return res;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return res;
    }
    std::vector<std::string> store{"/bin/bash", "-c", script, "bash"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        const long open = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (open > 0 ? open : 1024); ++fd) close(fd);
        execv("/bin/bash", argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    auto slurp = [](int fd, std::string* to) {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) to->append(buf, static_cast<size_t>(n));
        close(fd);
    };
    std::thread errors(slurp, err[0], &res.err);
    slurp(out[0], &res.out);
    errors.join();
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    res.exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return res;
}

}  // namespace

OwnCluster::OwnCluster(const std::string& serverOptions) {
    RunResult r = RunScript(kStart, {kScript, serverOptions});
    std::istringstream lines(r.out);
    std::string port, password;
    std::getline(lines, port);
    std::getline(lines, password);
    std::getline(lines, dir_);
    std::getline(lines, owner_);
    if (r.exitCode != 0 || port.empty() || password.empty()) {
        error_ = "the cluster did not start: " + r.err;
        return;
    }
    params_.host = "127.0.0.1";
    params_.port = port;
    params_.user = "qvadmin";
    params_.password = password;
    params_.socket = dir_;
    params_.dbname = "postgres";
}

OwnCluster::~OwnCluster() {
    if (dir_.empty()) return;
    RunScript(kStop, {kScript, dir_, owner_});
}

std::string OwnCluster::Exec(const std::string& sql) {
    if (!error_.empty()) return error_;
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {params_.host.c_str(), params_.port.c_str(), params_.user.c_str(),
                            params_.password.c_str(), params_.dbname.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    std::string err;
    if (PQstatus(c) != CONNECTION_OK) {
        err = PQerrorMessage(c);
    } else {
        PGresult* res = PQexec(c, sql.c_str());
        if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK) err = PQerrorMessage(c);
        PQclear(res);
    }
    PQfinish(c);
    return err;
}

std::string OwnCluster::ResetWal(const std::string& options) {
    if (!error_.empty()) return error_;
    RunResult r = RunScript(kResetWal, {kScript, dir_, owner_, options});
    return r.exitCode == 0 ? "" : "pg_resetwal " + options + " failed: " + r.err;
}

std::string OwnCluster::ServerLog() const { return dir_.empty() ? "" : ReadFile(dir_ + "/server.log"); }

}  // namespace qvtest
