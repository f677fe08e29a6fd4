#!/usr/bin/env bash
# Checks one plug-in in Ardour 7, headless:
#   tools/ardour/ardour-check.sh PLUGIN [in=C] [out=C] ["NAME=VALUE" ...]
# PLUGIN is a VST3 bundle (.vst3) or a VST2 .so. Ardour's own scanner must accept it; then a
# session gets a track with C inputs and outputs (2 and 2 unless given) and the plug-in on it
# before the fader, each parameter NAME set to the normalized VALUE, and is saved. The session is
# rendered through the plug-in and once without it: the two renders must differ, the one through
# the plug-in must hold sound and only finite samples. Reopened, the session must show the same
# plug-in, still before the fader, with the same values. Needs the Debian packages ardour, sox and
# gcc. ARDOUR_CHECK_KEEP=1 keeps the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(readlink -f "$1")
shift
inputs=2 outputs=2 settings=()
for a in "$@"; do
  case "$a" in
    in=*) inputs=${a#in=} ;;
    out=*) outputs=${a#out=} ;;
    *=*) settings+=("$a") ;;
    *) echo "not NAME=VALUE: $a"; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/ardour-check.XXXXXX)
# Ardour keeps its plug-in cache and settings here: nothing from an earlier run may count.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
ardour_lib=/usr/lib/ardour7

# Ardour trusts a cached scan only if it is newer, in whole seconds, than the plug-in file. The
# check scans a copy dated a minute back, so a plug-in built this second is not ignored.
mkdir -p "$work/plugins"
cp -r "$plugin" "$work/plugins/"
copy=$work/plugins/$(basename "$plugin")
find "$copy" -exec touch -h -d '1 minute ago' {} +
case "$plugin" in
  *.vst3) scanner=$ardour_lib/ardour-vst3-scanner; export VST3_PATH=$work/plugins ;;
  *.so) scanner=$ardour_lib/ardour-vst-scanner; export LXVST_PATH=$work/plugins ;;
  *) echo "not a .vst3 bundle or a .so: $plugin"; exit 2 ;;
esac

fail() { echo "FAIL ($work): $*"; exit 1; }

LD_LIBRARY_PATH=$ardour_lib "$scanner" -v "$copy" > "$work/scan.log" 2>&1 || true
grep -q "Saved VST.*plugin cache" "$work/scan.log" || { cat "$work/scan.log"; fail "Ardour's scanner rejected the plug-in"; }

lua() { # log name, then the script's arguments
  local log=$work/$1.log
  shift
  ardour7-lua "$here/session.lua" "$@" > "$log" 2>&1 || true
  if grep -q '^FAIL' "$log" || ! grep -q '^plugin ' "$log"; then cat "$log"; fail "ardour7-lua $1"; fi
}
lua create create "$work/session" "$copy" "$inputs" "$outputs" "${settings[@]}"
grep -E "^(set|placed|plugin|param)" "$work/create.log"

# ardour7-export itself now and then crashes as it frees its export buffers ("double free or
# corruption", "free(): invalid size", or a segfault in free), with or without a plug-in in the
# session: up to 7 tries in 25 on a session without any plug-in, so p = 0.3 a try at worst. A CI
# run renders 8 times (4 checks of 2 renders), so with n tries a render, Ardour alone fails a CI
# run with a chance of about 8 p^n: 3 tries gave 8 * 0.3^3 = 0.2, 8 tries give 8 * 0.3^8 = 5e-4.
# A render takes 2 to 4 s with the four checks side by side on two cores; a try gets 20 s, so a
# render that hangs every time fails within 3 minutes (the four checks run side by side).
# Trying again must not hide our own faults: a render through the plug-in that never succeeds
# fails, and so does at once a try whose output names our plug-in (its path or its library's file
# name), as the stack of a crash in our library does, which tools/ardour/crash_trace.c prints.
# That stack shows where a crash was noticed: a heap corruption of ours that Ardour's own free
# notices later reads like Ardour's crash, and fails the check only if it comes on every try.
tries=8 try_seconds=20
cc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$work/crash_trace.so" "$here/crash_trace.c" \
  || fail "cannot build the crash trace (needs gcc)"
ours=("$copy") # what names the plug-in in Ardour's output: its path, and its libraries' file names
while IFS= read -r library; do ours+=("$(basename "$library")"); done < <(find "$copy" -name '*.so')
names_ours() { # log
  local name
  for name in "${ours[@]}"; do grep -qF -- "$name" "$1" && return 0; done
  return 1
}
render() { # snapshot name
  local try start status log=$work/export-$1.log
  for try in $(seq $tries); do
    start=$SECONDS status=0
    # (The braces keep bash from adding its own "Aborted" line: the log says it.)
    { timeout -k 10 $try_seconds env LD_PRELOAD="$work/crash_trace.so" \
        ardour7-export -b float -o "$work/$1.wav" "$work/session" "$1" > "$log" 2>&1; } 2> /dev/null || status=$?
    if [ $status -eq 0 ]; then
      echo "rendered the $1 session in $((SECONDS - start)) s (try $try)"
      return 0
    fi
    if [ $status -eq 124 ]; then
      status="no end in $try_seconds s"
    elif [ $status -gt 128 ]; then
      status="killed by SIG$(kill -l $((status - 128)))"
    else
      status="exit status $status"
    fi
    echo "ardour7-export of the $1 session failed (try $try, $status, after $((SECONDS - start)) s):"
    # Its progress line is redrawn with carriage returns: what else it printed is shown.
    tr '\r' '\n' < "$log" | awk 'NF && !/^\* Exporting Audio [0-9.]*% *$/ { print "  " $0 }'
    names_ours "$log" && fail "ardour7-export failed in our plug-in ($(basename "$copy")): not tried again"
  done
  fail "cannot render the $1 session: $tries tries failed"
}
render dry
render wet

# The render through the plug-in must not be the dry signal (what Ardour renders when it cannot
# load the plug-in), must hold sound, and must hold no NaN or infinity.
rms() { sox "$@" stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; } # sox arguments up to the last effect
finite() { sox "$1" -n stats 2>&1 | awk '/nan/ || /^(Min|Max) level/ && /inf/ { bad = 1 } END { exit bad }'; }
dry_db=$(rms "$work/dry.wav" -n)
wet_db=$(rms "$work/wet.wav" -n)
# The first tenth of a second differs even when the plug-in is missing (the transport's start),
# so the renders are compared after it.
diff_db=$(rms -m -v 1 "$work/wet.wav" -v -1 "$work/dry.wav" -n trim 0.25)
echo "render RMS: dry ${dry_db} dB, through the plug-in ${wet_db} dB, their difference ${diff_db} dB"
finite "$work/wet.wav" || fail "the render holds samples that are not finite"
awk -v w="$wet_db" 'BEGIN { exit !(w != "-inf" && w + 0 > -60) }' || fail "the render through the plug-in is silent"
# Ardour renders the dry signal when it cannot load the plug-in: then the difference is nil.
awk -v d="$diff_db" -v r="$dry_db" 'BEGIN { exit !(d != "-inf" && d - r > -40) }' || fail "the render is the dry signal"

lua show show "$work/session"
diff <(grep -E "^(placed|plugin|param)" "$work/create.log") <(grep -E "^(placed|plugin|param)" "$work/show.log") \
  || fail "the reopened session shows other values"
echo "reopened: same plug-in, same place, same values"
[ -n "${ARDOUR_CHECK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
