// A PostgreSQL cluster of a test's own, for settings the shared cluster of
// the test run must not have (a small max_connections, reserved slots): made
// and removed by scripts/pgcluster.sh, as the shared one is.
//
//   qvtest::OwnCluster c("-c max_connections=4");
//   c.Error()        "" when it runs, else why not
//   c.Params()       host, port, the superuser and its password, dbname
//                    "postgres"
//   c.Exec(sql)      runs SQL as the superuser; "" or the error text
//   c.ServerLog()    what the server has logged so far
//   c.ResetWal(opts) stops the server, runs pg_resetwal with opts on its
//                    data (-x, -m: move the transaction or multixact
//                    counters) and starts it again on the same port; "" or
//                    why not
// The destructor stops the cluster and removes its folder.
#pragma once
#include <string>

#include "support/pgfixture.h"

namespace qvtest {

class OwnCluster {
public:
    explicit OwnCluster(const std::string& serverOptions);
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    const std::string& Error() const { return error_; }
    const PgParams& Params() const { return params_; }
    std::string Exec(const std::string& sql);
    std::string ServerLog() const;
    std::string ResetWal(const std::string& options);

private:
    PgParams params_;
    std::string dir_;    // the cluster's folder; "" when none was made
    std::string owner_;  // the system user the server runs as
    std::string error_;
};

}  // namespace qvtest
