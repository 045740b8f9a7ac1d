#!/usr/bin/env bash
# Figures of the music disk's songs and a check of the mix goals.
#
#   tools/songstats.sh [--build DIR] [--opmtool PATH] [MODULE...]
#
# Without modules it takes every DIR/data/tunes/*.lz4 of the build directory DIR (build/
# by default) in playlist order, with DIR/bin/opmtool unless --opmtool names another.
# Per song it prints the length and the loop point (mm:ss), the channels that key on, the
# peak and the RMS level of one pass (dBFS, full scale 32768), and checks: peak at most
# -0.5 dBFS, length 1:30 to 4:00, the RMS levels of all songs within 3 dB of each other,
# and every channel that keys on heard on its own (each one is rendered alone from the
# module's register writes). The last line is the verdict; the exit status is 0 when
# every goal is met, 1 when one is missed, 2 when nothing could be measured.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
opmtool=${OPMTOOL:-}
modules=()
missing=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a directory}; shift 2 ;;
    --opmtool) opmtool=${2:?--opmtool needs a path}; shift 2 ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "songstats: unknown option $1" >&2; exit 2 ;;
    *) modules+=("$1"); shift ;;
  esac
done

if [ -z "$opmtool" ]; then
  opmtool=$build/bin/opmtool
fi
if [ ! -x "$opmtool" ]; then
  echo "songstats: no opmtool at $opmtool (build first, or give --opmtool)" >&2
  exit 2
fi
if [ ${#modules[@]} -eq 0 ]; then
  # Playlist order, as data/songs/CMakeLists.txt lists the file names; others after.
  order=$(sed -n 's/^set(velmora_tunes \(.*\))$/\1/p' "$root/data/songs/CMakeLists.txt" 2>/dev/null || true)
  for name in $order; do
    [ -f "$build/data/tunes/$name.lz4" ] && modules+=("$build/data/tunes/$name.lz4")
  done
  shopt -s nullglob
  for f in "$build"/data/tunes/*.lz4; do
    case " $order " in *" $(basename "$f" .lz4) "*) ;; *) modules+=("$f") ;; esac
  done
  shopt -u nullglob
  for name in $order; do
    [ -f "$build/data/tunes/$name.lz4" ] || missing+=("$name.lz4")
  done
  if [ ${#modules[@]} -eq 0 ]; then
    echo "songstats: no modules in $build/data/tunes" >&2
    exit 2
  fi
fi

export SONGSTATS_MISSING="${missing[*]:-}"
exec python3 - "$opmtool" "${modules[@]}" <<'PY'
import array, concurrent.futures, math, os, subprocess, sys, tempfile, wave

PIT_HZ = 1193181
PEAK_MAX_DB = -0.5
SPREAD_MAX_DB = 3.0
LENGTH_MIN_S, LENGTH_MAX_S = 90, 240
HEARD_DB = -60.0      # a channel whose solo peak stays below this is not heard

opmtool, modules = sys.argv[1], sys.argv[2:]


def run(args):
    r = subprocess.run([opmtool] + args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("opmtool %s: %s" % (args[0], (r.stderr or r.stdout).strip()))
    return r.stdout


def mmss(seconds):
    s = int(round(seconds))
    return "%d:%02d" % (s // 60, s % 60)


def db(x):
    return 20 * math.log10(x / 32768) if x > 0 else float("-inf")


def levels(path):
    """Peak and RMS of a 16-bit WAV, both channels together."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise RuntimeError("%s: not 16-bit" % path)
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        data.byteswap()
    if not data:
        return float("-inf"), float("-inf")
    peak = max(max(data), -min(data))
    energy = 0
    step = 1 << 16
    for i in range(0, len(data), step):
        chunk = data[i:i + step]
        energy += sum(map(int.__mul__, chunk, chunk))
    return db(peak), db(math.sqrt(energy / len(data)))


def channel_of(reg):
    if reg < 0x240:
        return reg >> 5
    if reg < 0x250:
        return reg - 0x240
    if reg < 0x254:
        return 16 + ((reg - 0x250) >> 1)
    return None  # timers and configuration: every channel's log keeps them


def solo_level(job):
    rate, length, writes, channel, tmp = job
    log = os.path.join(tmp, "ch%02d.log" % channel)
    wav = os.path.join(tmp, "ch%02d.wav" % channel)
    with open(log, "w") as f:
        f.write("rate %.6f\n" % rate)
        for t, reg, value in writes:
            c = channel_of(reg)
            if c is None or c == channel:
                f.write("%d %03x %02x\n" % (t, reg, value))
        f.write("%d end\n" % length)
    run(["render", "--log", log, wav])
    peak, _ = levels(wav)
    os.remove(wav)
    return channel, peak


def study(path, tmp, pool):
    info = {}
    for line in run(["info", path]).splitlines():
        key, _, value = line.partition(" ")
        info[key] = value
    divisor, length, loop = int(info["divisor"]), int(info["length"]), int(info["loop"])
    rate = PIT_HZ / divisor
    writes, keyed = [], set()
    for line in run(["dump", path]).splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue  # "T end"
        t, reg, value = int(parts[0]), int(parts[1], 16), int(parts[2], 16)
        if t >= length:
            continue
        writes.append((t, reg, value))
        if 0x240 <= reg < 0x254 and value & 1:
            keyed.add(channel_of(reg))
    wav = os.path.join(tmp, "song.wav")
    run(["render", path, wav])
    peak, rms = levels(wav)
    os.remove(wav)
    jobs = [(rate, length, writes, c, tmp) for c in sorted(keyed)]
    solo = dict(pool.map(solo_level, jobs))
    return {
        "name": os.path.basename(path),
        "length": length * divisor / PIT_HZ,
        "loop": loop * divisor / PIT_HZ,
        "channels": sorted(keyed),
        "silent": [c for c in sorted(keyed) if solo[c] < HEARD_DB],
        "quietest": min(solo.values()) if solo else float("-inf"),
        "peak": peak,
        "rms": rms,
    }


songs, problems = [], []
missing = os.environ.get("SONGSTATS_MISSING", "").split()
if missing:
    problems.append("songs of the playlist not built: " + " ".join(missing))
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for path in modules:
        with tempfile.TemporaryDirectory(prefix="songstats.") as tmp:
            try:
                songs.append(study(path, tmp, pool))
            except (RuntimeError, KeyError, ValueError, OSError, wave.Error) as e:
                problems.append("%s: %s" % (os.path.basename(path), e))
                print("%s: cannot be measured: %s" % (os.path.basename(path), e), flush=True)
                continue
        s = songs[-1]
        print("%-14s length %5s  loop %5s  peak %6.1f dBFS  rms %6.1f dBFS  channels %2d: %s"
              % (s["name"], mmss(s["length"]), mmss(s["loop"]), s["peak"], s["rms"],
                 len(s["channels"]), " ".join(str(c) for c in s["channels"])), flush=True)
        if s["peak"] > PEAK_MAX_DB:
            problems.append("%s peaks at %.1f dBFS (goal at most %.1f)" % (s["name"], s["peak"], PEAK_MAX_DB))
        if not LENGTH_MIN_S <= s["length"] <= LENGTH_MAX_S:
            problems.append("%s runs %s (goal %s to %s)"
                            % (s["name"], mmss(s["length"]), mmss(LENGTH_MIN_S), mmss(LENGTH_MAX_S)))
        if s["silent"]:
            problems.append("%s keys on channels never heard: %s"
                            % (s["name"], " ".join(str(c) for c in s["silent"])))

if songs:
    loud = max(songs, key=lambda s: s["rms"])
    soft = min(songs, key=lambda s: s["rms"])
    spread = loud["rms"] - soft["rms"]
    print("loudness spread %.1f dB (%s %.1f to %s %.1f dBFS), goal at most %.1f dB"
          % (spread, soft["name"], soft["rms"], loud["name"], loud["rms"], SPREAD_MAX_DB))
    if spread > SPREAD_MAX_DB:
        problems.append("loudness spread %.1f dB" % spread)
if not songs:
    print("verdict: no song could be measured")
    sys.exit(2)
if problems:
    print("verdict: %d goal%s missed" % (len(problems), "" if len(problems) == 1 else "s"))
    for p in problems:
        print("  - " + p)
    sys.exit(1)
print("verdict: all goals met (%d songs)" % len(songs))
PY
