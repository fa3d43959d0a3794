#!/usr/bin/env bash
# A send run through one local tinyproxy set beside ab through the same proxy: starts tinyproxy
# on a free loopback port and runs send_bench --proxy against it (send_bench's server, ab -X,
# the window's run and the bare fetches all go through it).
# Run: bench/proxy_bench.sh [build dir, default build/release] [send_bench options...]
set -euo pipefail

build=${1:-build/release}
shift || true
bench="$build/bench/send_bench"
[ -x "$bench" ] || { echo "no $bench: build with -DMT_BUILD_BENCH=ON" >&2; exit 1; }
command -v tinyproxy >/dev/null || { echo "tinyproxy is not installed (scripts/setup-deps.sh)" >&2; exit 1; }

dir=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$dir/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 30
MaxClients 200
Allow 127.0.0.1
LogLevel Error
DisableViaHeader Yes
CONF
tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/tinyproxy.log" 2>&1 &
proxy=$!
trap 'kill $proxy 2>/dev/null; wait $proxy 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done

echo "tinyproxy $(tinyproxy -v | awk '{print $2}') on 127.0.0.1:$port"
"$bench" --proxy "http://127.0.0.1:$port" "$@"
