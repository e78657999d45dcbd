# Sourced by ./vandra test: a throw-away PostgreSQL cluster in a temporary folder, started on a free
# loopback port as the `postgres` user when run as root, with two fronts beside it as servers are
# usually reached:
#   - pgbouncer in transaction mode with a pool of two server connections per database and user
#     (VANDRA_PGBOUNCER_PORT), so each transaction may land on another server connection;
#   - a streaming replica made with pg_basebackup -R (VANDRA_PG_REPLICA_PORT), read-only.
# Exports PGHOST/PGPORT/PGUSER/PGDATABASE for the tests (VANDRA_PG_AVAILABLE=1 when the primary is up).
# A front that cannot start (pgbouncer not installed) is reported and left out; the tests that need it
# say so.

_pg_test_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

pg_test_server_start() {
  local dir=$1
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "vandra: PostgreSQL server binaries not found" >&2
    return 1
  fi
  mkdir -p "$dir"
  local run_as=()
  if [ "$(id -u)" = 0 ]; then
    chown postgres: "$dir"
    run_as=(runuser -u postgres --)
  fi
  local port
  port=$(_pg_test_free_port)
  # initdb's pg_hba.conf already lets loopback replication connections in (trust).
  "${run_as[@]}" "$bindir/initdb" -D "$dir/data" -U vandra --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; return 1; }
  "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200 -c wal_level=replica -c max_wal_senders=4" \
    start >/dev/null \
    || { cat "$dir/server.log" >&2; return 1; }
  export PGHOST=127.0.0.1 PGPORT=$port PGUSER=vandra PGDATABASE=postgres VANDRA_PG_AVAILABLE=1
  PG_TEST_DIR=$dir PG_TEST_BIN=$bindir
  export PG_TEST_DIR PG_TEST_BIN
  echo "vandra: test PostgreSQL server on 127.0.0.1:$port"

  # The replica: a base backup streamed from the primary (fast checkpoint, WAL streamed alongside),
  # started on its own port; -R writes the standby settings.
  local rport
  rport=$(_pg_test_free_port)
  if "${run_as[@]}" "$bindir/pg_basebackup" -h 127.0.0.1 -p "$port" -U vandra -D "$dir/replica" -R -X stream -c fast \
        >"$dir/basebackup.log" 2>&1 \
     && "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/replica" -l "$dir/replica.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $rport -k $dir -c fsync=off -c max_connections=200" start >/dev/null; then
    export VANDRA_PG_REPLICA_PORT=$rport
    echo "vandra: read-only replica on 127.0.0.1:$rport"
  else
    echo "vandra: the streaming replica did not start:" >&2
    cat "$dir/basebackup.log" "$dir/replica.log" 2>/dev/null >&2
  fi

  # pgbouncer refuses to run as root: it runs as postgres like the server. Any database name is
  # passed through to the primary; users not in the (empty) user list are looked up through
  # auth_query, which trust authentication on the server answers for any role. Every test has a role
  # of its own, so a pool of its own: idle server connections of finished tests are closed soon, and
  # the cap per database makes room by closing idle ones of other pools.
  local pgbouncer
  pgbouncer=$(command -v pgbouncer || ls /usr/sbin/pgbouncer 2>/dev/null || true)
  if [ -z "$pgbouncer" ]; then
    echo "vandra: pgbouncer not installed; the tests through a pooler are skipped" >&2
    return 0
  fi
  local bport
  bport=$(_pg_test_free_port)
  echo '"vandra" ""' >"$dir/userlist.txt"
  cat >"$dir/pgbouncer.ini" <<INI
[databases]
* = host=127.0.0.1 port=$port

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $bport
unix_socket_dir =
pidfile = $dir/pgbouncer.pid
logfile = $dir/pgbouncer.log
auth_type = trust
auth_file = $dir/userlist.txt
auth_user = vandra
pool_mode = transaction
default_pool_size = 2
reserve_pool_size = 0
max_client_conn = 400
max_db_connections = 40
server_idle_timeout = 5
server_lifetime = 3600
query_wait_timeout = 20
INI
  [ "$(id -u)" = 0 ] && chown postgres: "$dir/pgbouncer.ini" "$dir/userlist.txt"
  if "${run_as[@]}" "$pgbouncer" -d "$dir/pgbouncer.ini" >"$dir/pgbouncer.out" 2>&1; then
    local i
    for i in $(seq 1 100); do
      python3 -c "import socket; socket.create_connection(('127.0.0.1', $bport), 0.2)" 2>/dev/null && break
      sleep 0.05
    done
    export VANDRA_PGBOUNCER_PORT=$bport
    echo "vandra: pgbouncer (transaction pooling, 2 server connections) on 127.0.0.1:$bport"
  else
    echo "vandra: pgbouncer did not start:" >&2
    cat "$dir/pgbouncer.out" "$dir/pgbouncer.log" 2>/dev/null >&2
  fi
}

pg_test_server_stop() {
  [ -n "${PG_TEST_DIR:-}" ] || return 0
  local run_as=()
  [ "$(id -u)" = 0 ] && run_as=(runuser -u postgres --)
  if [ -f "$PG_TEST_DIR/pgbouncer.pid" ]; then
    kill "$(cat "$PG_TEST_DIR/pgbouncer.pid")" 2>/dev/null || true
  fi
  [ -d "$PG_TEST_DIR/replica" ] && "${run_as[@]}" "$PG_TEST_BIN/pg_ctl" -D "$PG_TEST_DIR/replica" -m immediate stop >/dev/null 2>&1
  "${run_as[@]}" "$PG_TEST_BIN/pg_ctl" -D "$PG_TEST_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_TEST_DIR"
  unset VANDRA_PGBOUNCER_PORT VANDRA_PG_REPLICA_PORT
}
