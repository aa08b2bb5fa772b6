# Sourced by the test, demo and bench scripts: a throwaway PostgreSQL cluster
# in a temporary folder under $TMPDIR (/tmp when TMPDIR is unset or empty),
# run as a non-root user, on 127.0.0.1 and a unix socket in that folder.
#   qv_pg_start   starts it and exports QV_TEST_PG{HOST,PORT,USER,PASSWORD,SOCKET};
#                 QV_PG_OPTS, when set, adds server options ("-c name=value ...")
#   qv_pg_stop    stops it and removes the folder
#   qv_scratch_dir <name>  makes a fresh folder $TMPDIR/<name>.XXXXXX and
#                 prints its path

qv_pg_bindir() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] || { echo "no PostgreSQL server found" >&2; return 1; }
  echo "$d"
}

qv_scratch_dir() {
  mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX"
}

qv_pg_drop_dir() {  # removes the folder of a cluster that did not start
  rm -rf "$QV_PG_DIR"
  QV_PG_DIR=""
}

qv_pg_as() {  # run a command as the cluster's owner
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$QV_PG_OWNER" -- "$@"; else "$@"; fi
}

qv_pg_start() {
  local bindir port pw
  bindir=$(qv_pg_bindir) || return 1
  QV_PG_OWNER=$(id -un)
  [ "$(id -u)" -eq 0 ] && QV_PG_OWNER=postgres
  QV_PG_DIR=$(qv_scratch_dir qvpg) || return 1
  # The server's socket, $QV_PG_DIR/.s.PGSQL.<five digits>, must fit the
  # 107 bytes of a unix socket's path.
  local longest=$((107 - 16))
  if [ ${#QV_PG_DIR} -gt $longest ]; then
    echo "the cluster's folder $QV_PG_DIR is too long for its socket" \
         "(at most $longest bytes): give TMPDIR a shorter directory" >&2
    qv_pg_drop_dir
    return 1
  fi
  chmod 755 "$QV_PG_DIR"
  [ "$(id -u)" -eq 0 ] && chown "$QV_PG_OWNER" "$QV_PG_DIR"
  if ! qv_pg_as test -w "$QV_PG_DIR"; then
    echo "the cluster's owner $QV_PG_OWNER cannot reach $QV_PG_DIR: give TMPDIR a directory it can enter" >&2
    qv_pg_drop_dir
    return 1
  fi
  pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s\n' "$pw" > "$QV_PG_DIR/pw"
  [ "$(id -u)" -eq 0 ] && chown "$QV_PG_OWNER" "$QV_PG_DIR/pw"
  chmod 600 "$QV_PG_DIR/pw"
  qv_pg_as "$bindir/initdb" -D "$QV_PG_DIR/data" -U qvadmin --pwfile="$QV_PG_DIR/pw" \
      --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C >"$QV_PG_DIR/initdb.log" 2>&1 \
    || { cat "$QV_PG_DIR/initdb.log" >&2; return 1; }
  rm -f "$QV_PG_DIR/pw"
  # A free port is looked for from a random one; another cluster starting at
  # the same time (the tests start clusters of their own in parallel) may
  # take it first, and then the start is tried again on another.
  local tries
  for tries in 1 2 3 4 5; do
    for port in $(seq $((20000 + RANDOM % 20000)) 1 60000); do
      (echo > /dev/tcp/127.0.0.1/$port) 2>/dev/null || break
    done
    qv_pg_as "$bindir/pg_ctl" -D "$QV_PG_DIR/data" -l "$QV_PG_DIR/server.log" -w -t 60 \
        -o "-p $port -k $QV_PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 ${QV_PG_OPTS:-}" \
        start >/dev/null && break
    grep -q 'could not bind\|already in use' "$QV_PG_DIR/server.log" 2>/dev/null && [ "$tries" -lt 5 ] ||
      { cat "$QV_PG_DIR/server.log" >&2; return 1; }
  done
  export QV_TEST_PGHOST=127.0.0.1 QV_TEST_PGPORT=$port QV_TEST_PGUSER=qvadmin
  export QV_TEST_PGPASSWORD=$pw QV_TEST_PGSOCKET=$QV_PG_DIR QV_PG_DIR QV_PG_OWNER
  QV_PG_BINDIR=$bindir
}

qv_pg_stop() {
  [ -n "${QV_PG_DIR:-}" ] || return 0
  qv_pg_as "$QV_PG_BINDIR/pg_ctl" -D "$QV_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$QV_PG_DIR"
  QV_PG_DIR=""
}
