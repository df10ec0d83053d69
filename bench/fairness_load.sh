#!/usr/bin/env bash
# Fair service under slow queries: while K clients keep sending a slow regular expression in path
# mode (each sends its next request as soon as it has its answer), another client asks a one-word
# query every 50 ms. Reports that client's latency (alone first, then under the load) and every
# slow request's time and outcome (answered, stopped at the regex bound, or refused as busy).
#   bench/fairness_load.sh path/to/nimbalo [records] [clients...]
# records: size of the synthetic volume the service indexes (default 36923, where the slow
# query takes ~0.4 s in path mode; 1000000 for a large drive). clients: default "20 64".
# The volume is tools/make_synthetic_mft.py's image, made once under build/volumes/.
set -euo pipefail
exe=$(realpath "$1")
records=${2:-36923}
shift $(( $# >= 2 ? 2 : $# ))
clients=("${@:-20 64}")
[ ${#clients[@]} -eq 1 ] && read -r -a clients <<<"${clients[0]}"
root=$(cd "$(dirname "$0")/.." && pwd)
image=$root/build/volumes/synthetic-$records.img
if [ ! -f "$image" ]; then
  mkdir -p "$root/build/volumes"
  python3 "$root/tools/make_synthetic_mft.py" --records "$records" "$image" >&2
fi
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 -p "$work/pd"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
ProgramData=$work/pd NIMBALO_VOLUME_C=$image NIMBALO_TEST_ONLY_SERVICE_PORT=$port "$exe" service run 2>"$work/service.err" &
pid=$!
until curl -s "http://127.0.0.1:$port/health" >/dev/null 2>&1; do
  kill -0 $pid 2>/dev/null || { cat "$work/service.err" >&2; exit 1; }
  sleep 0.05
done
echo "service: $(curl -s "http://127.0.0.1:$port/status"), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$port" "${clients[@]}" <<'PY'
import json, multiprocessing, socket, sys, threading, time, urllib.parse

port = int(sys.argv[1])
SLOW = "/search?q=" + urllib.parse.quote("regex:\\pL{50}") + "&path=1"
CHEAP = "/search?q=notepad"

def ask(target):
    t0 = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
    data = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        data += piece
    s.close()
    dt = time.perf_counter() - t0
    body = data.split(b"\r\n\r\n", 1)[-1]
    try:
        err = json.loads(body)["error"]
    except Exception:
        err = "unreadable answer"
    return dt, err

def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * p))]

def cheap_client(seconds, out):
    end = time.time() + seconds
    while time.time() < end:
        dt, err = ask(CHEAP)
        out.append(dt if err is None else float("inf"))
        time.sleep(0.05)

def report_cheap(label, times):
    ms = [t * 1000 for t in times]
    print(f"  {label}: {len(ms)} answers, p50 {pct(ms, 0.5):.1f} ms, p99 {pct(ms, 0.99):.1f} ms, max {max(ms):.1f} ms")

alone = []
cheap_client(5, alone)
one = ask(SLOW)
print(f"slow query alone: {one[0]*1000:.0f} ms ({one[1] or 'answered'})")
print("one-word query with no other client:")
report_cheap("alone", alone)

def slow_clients(k, seconds, out):
    stop = threading.Event()
    def client():
        while not stop.is_set():
            dt, err = ask(SLOW)
            out.put((dt, err))
    threads = [threading.Thread(target=client) for _ in range(k)]
    for t in threads: t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads: t.join()
    out.put(None)

def kind_of(err):
    if err is None: return "answered"
    if err.startswith("regex: the search took longer"): return "stopped at the regex bound"
    if err.startswith("busy:"): return "refused as busy"
    return err

for k in [int(a) for a in sys.argv[2:]]:
    # The slow clients run in a process of their own, so that the measuring client never waits
    # for Python's interpreter lock.
    results = multiprocessing.Queue()
    proc = multiprocessing.Process(target=slow_clients, args=(k, 24, results))
    proc.start()
    time.sleep(2)  # the queue fills
    cheap = []
    cheap_client(20, cheap)
    slow = []
    while (item := results.get()) is not None:
        slow.append(item)
    proc.join()
    print(f"{k} clients sending the slow query, 20 s:")
    report_cheap("one-word query", cheap)
    kinds = {}
    for dt, err in slow:
        kinds.setdefault(kind_of(err), []).append(dt * 1000)
    for kind, ms in sorted(kinds.items()):
        print(f"  slow, {kind}: {len(ms)}, p50 {pct(ms, 0.5):.0f} ms, max {max(ms):.0f} ms")
PY
