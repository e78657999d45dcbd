# Sourced by ./vandra test: a throw-away PostgreSQL cluster in a temporary folder, started on a free
# loopback port as the `postgres` user when run as root. Exports PGHOST/PGPORT/PGUSER/PGDATABASE for
# the tests (VANDRA_PG_AVAILABLE=1 when it is up).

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
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  "${run_as[@]}" "$bindir/initdb" -D "$dir/data" -U vandra --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; return 1; }
  "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200" start >/dev/null \
    || { cat "$dir/server.log" >&2; return 1; }
  export PGHOST=127.0.0.1 PGPORT=$port PGUSER=vandra PGDATABASE=postgres VANDRA_PG_AVAILABLE=1
  PG_TEST_DIR=$dir PG_TEST_BIN=$bindir
  export PG_TEST_DIR PG_TEST_BIN
  echo "vandra: test PostgreSQL server on 127.0.0.1:$port"
}

pg_test_server_stop() {
  [ -n "${PG_TEST_DIR:-}" ] || return 0
  local run_as=()
  [ "$(id -u)" = 0 ] && run_as=(runuser -u postgres --)
  "${run_as[@]}" "$PG_TEST_BIN/pg_ctl" -D "$PG_TEST_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_TEST_DIR"
}
