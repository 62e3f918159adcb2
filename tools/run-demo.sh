#!/usr/bin/env bash
# A complete setup run on this machine: builds the program, starts the local
# download server on the package tree, plugs a simulated handheld into the
# simulated PC, registers the stand-in App Manager and runs the setup on the
# terminal, from the licence to the files installed on the handheld.
#
# tools/run-demo.sh --help tells how to run it.
usage() {
  cat <<'EOF'
usage: tools/run-demo.sh [PROFILE]         you answer the questions
       tools/run-demo.sh --auto [PROFILE]  a scripted user accepts and answers
       tools/run-demo.sh --profiles        lists the ready handheld profiles
       tools/run-demo.sh --help            this text

PROFILE is a name from simulated/handheld/profiles (default wm5-pocket-pc, a
Windows Mobile 5 Pocket PC) or the path of a profile file of your own. The
handheld is plugged in 3 seconds after the wait for it appears on the screen
(PELLUMBRA_DEMO_PLUG_DELAY sets those seconds).
  PELLUMBRA_TEST_PORT         the download server's port on 127.0.0.1 (30180)
  PELLUMBRA_ANSWERS           a script of answers that replaces the person
  PELLUMBRA_DEMO_RATE         the server's bytes a second (0: full speed)
  CMAKE_BUILD_PARALLEL_LEVEL  the build's parallel jobs (default: every core)
EOF
}
set -euo pipefail
cd "$(dirname "$0")/.."
PROFILES=simulated/handheld/profiles

auto=0
case "${1:-}" in
  --help|-h) usage; exit 0 ;;
  --profiles) for p in "$PROFILES"/*.txt; do
                printf '%-22s %s\n' "$(basename "$p" .txt)" "$(sed -n '1s/^# //p' "$p")"
              done
              exit 0 ;;
  --auto) auto=1; shift ;;
esac
case "${1:-}" in
  -*) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
esac
PROFILE="${1:-${DEMO_HANDHELD:-wm5-pocket-pc}}"
[[ -f "$PROFILE" ]] || PROFILE="$PROFILES/$PROFILE.txt"
[[ -f "$PROFILE" ]] || { echo "no such profile: ${1:-}; see tools/run-demo.sh --profiles" >&2; exit 2; }

PORT="${PELLUMBRA_TEST_PORT:-30180}"
# Something already answering there (another demo, another checkout's tests)
# would keep the server from starting.
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "port $PORT on 127.0.0.1 is in use; choose a free one with PELLUMBRA_TEST_PORT=N" >&2
  exit 2
fi

tools/install-packages.sh build demo
BUILD=build/release
echo "building the setup program and the simulated PC's helpers ..."
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLUMBRA_DOWNLOAD_BASE="http://127.0.0.1:$PORT" -DPELLUMBRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target pellumbra-setup pellumbra-appmanager handheld \
  pellumbra-download-server pellumbra_package_tree >/dev/null

# A fresh simulated PC for every run: its registry, its temporary folder and
# the handheld's installed files.
export PELLUMBRA_SIMULATION="$PWD/build/demo-pc"
rm -rf "$PELLUMBRA_SIMULATION"
# The setup's temporary folder inside the simulated PC too.
unset XDG_RUNTIME_DIR
export TMPDIR="$PELLUMBRA_SIMULATION/temp"
mkdir -p "$TMPDIR"
log="$PELLUMBRA_SIMULATION/server.log"

"$BUILD/tools/download-server/pellumbra-download-server" --root "$BUILD/package-tree" \
  --port "$PORT" --rate "${PELLUMBRA_DEMO_RATE:-262144}" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
until grep -q '^serving' "$log"; do
  kill -0 "$server" 2>/dev/null || {
    cat "$log" >&2
    echo "the download server did not start; PELLUMBRA_TEST_PORT=N chooses another port" >&2
    exit 1
  }
  sleep 0.1
done

"$BUILD/simulated/appmanager/pellumbra-appmanager" --register
handheld="$BUILD/simulated/handheld/handheld"
# The wait for the handheld stays hidden for its first 5 seconds; a user
# plugs in a little after it has asked.
waiting="$PELLUMBRA_SIMULATION/waiting-for-handheld"
# Its naps are waited for, so that ending it ends them too.
( nap=
  trap 'kill $nap 2>/dev/null; exit 0' TERM
  until [[ -e "$waiting" ]]; do sleep 0.2 & nap=$!; wait $nap; done
  sleep $((5 + ${PELLUMBRA_DEMO_PLUG_DELAY:-3})) & nap=$!; wait $nap
  "$handheld" plug "$PROFILE" >/dev/null ) &
plugger=$!
stop_plugger() {
  kill "$plugger" 2>/dev/null || true
  wait "$plugger" 2>/dev/null || true
}
trap 'stop_plugger; kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT

# Ctrl-C ends the setup where it stands: what it left behind is cleared and
# said.
interrupted() {
  trap - INT
  stop_plugger
  echo
  echo "interrupted"
  local file
  while IFS= read -r file; do
    [[ -n "$file" ]] && echo "  removed the partial package $(basename "$file")"
  done < <(find "$TMPDIR" -type f -iname '*.cab' 2>/dev/null | sort)
  rm -rf "${TMPDIR:?}"/*
  if "$handheld" status >/dev/null 2>&1; then
    "$handheld" unplug >/dev/null 2>&1 && echo "  unplugged the handheld"
  fi
  exit 130
}
trap interrupted INT

# The scripted user's answers, in the order the profile's run asks.
if ((auto)) && [[ -z "${PELLUMBRA_ANSWERS:-}" ]]; then
  export PELLUMBRA_ANSWERS="$PELLUMBRA_SIMULATION/answers.txt"
  {
    echo "dialog 136 press 1"                         # licence: I Accept
    echo "dialog 102 wait"                            # the handheld connects
    case "$(basename "$PROFILE" .txt)" in
      smartphone-2003) echo "dialog 106 wait"         # the model list
                       echo "dialog 105 select 1004 0 press 1" ;;      # the first model
      unknown-type) echo "dialog 106 wait"            # the model list
                    echo "dialog 107 click 1002 click 1007 press 1" ;;  # Pocket PC, ARM
      mips-pocket-pc-2000) echo "box ok" ;;           # not supported
    esac
    echo "dialog 106 wait"                            # the download
  } >"$PELLUMBRA_ANSWERS"
fi

set +e
"$BUILD/programs/pellumbra-setup"
code=$?
set -e
stop_plugger
echo
echo "setup ended with exit code $((code > 127 ? code - 256 : code))"
echo "the download server was asked for:"
sed -n 's/^GET /  /p' "$log"
echo "files on the handheld:"
files=$(find "$PELLUMBRA_SIMULATION/handheld-files" -type f -printf '  %P (%s bytes)\n' 2>/dev/null |
  sort || true)
echo "${files:-  (none)}"
"$handheld" unplug >/dev/null
# A declined licence or a cancel is an ordinary end of the demo.
exit 0
