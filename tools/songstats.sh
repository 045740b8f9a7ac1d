#!/usr/bin/env bash
# Figures of the music disk's songs and a check of the mix goals.
#
#   tools/songstats.sh [--build DIR] [--opmtool PATH] [--solo|--no-solo] [MODULE...]
#
# Without modules it takes every DIR/data/tunes/*.lz4 of the build directory DIR (build/
# by default) in playlist order, with DIR/bin/opmtool unless --opmtool names another.
# Each song is rendered as the card's line-out gives it at its default gain (VELMORA_HOST
# is left out), one pass and on across the loop seam into the second. Per song it prints the length and the loop point (mm:ss), the
# integrated loudness of one pass (LUFS, ITU BS.1770 K-weighting and gating), the peak
# and the RMS level (dBFS, full scale 32768), the loudness of the second just before the
# seam and just after it, the quietest second and the channels that key on. It checks:
# loudness -18 to -14 LUFS, peak at most -1 dBFS, length 1:30 to 4:00, the loudness of
# all songs within 3 dB of each other, the level after the seam within 6 dB of the level
# before it, no second below -50 dBFS anywhere in the pass or across the seam, and (unless
# --no-solo) every channel that keys on heard on its own (each one is rendered alone from
# the module's register writes). Needs sox. The last line is the verdict; the exit status
# is 0 when every goal is met, 1 when one is missed, 2 when nothing could be measured.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
opmtool=${OPMTOOL:-}
modules=()
missing=()
solo=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a directory}; shift 2 ;;
    --opmtool) opmtool=${2:?--opmtool needs a path}; shift 2 ;;
    --solo) solo=1; shift ;;
    --no-solo) solo=0; shift ;;
    -h|--help) sed -n '2,19s/^# \{0,1\}//p' "$0"; exit 0 ;;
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
if ! command -v sox >/dev/null; then
  echo "songstats: needs sox (apt-get install sox)" >&2
  exit 2
fi
if [ ${#modules[@]} -eq 0 ]; then
  # Playlist order, as the playlist table in src/music/player.cpp names the files; others after.
  order=$(sed -n 's|.*"tunes/\([a-z0-9_]*\)\.lz4".*|\1|p' "$root/src/music/player.cpp" 2>/dev/null || true)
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

export SONGSTATS_MISSING="${missing[*]:-}" SONGSTATS_SOLO=$solo
exec python3 - "$opmtool" "${modules[@]}" <<'PY'
import array, concurrent.futures, math, os, subprocess, sys, tempfile, wave

PIT_HZ = 1193181
LUFS_MIN, LUFS_MAX = -18.0, -14.0
PEAK_MAX_DB = -1.0
SPREAD_MAX_DB = 3.0
SEAM_MAX_DB = 6.0
SILENCE_DB = -50.0
LENGTH_MIN_S, LENGTH_MAX_S = 90, 240
HEARD_DB = -60.0      # a channel whose solo peak stays below this is not heard
AFTER_SEAM_S = 10.0   # how far the render goes on past the seam
SEAM_WINDOW_S = 1.0   # the level just before / just after the seam
BLOCK_S = 0.1         # loudness blocks are built from 100 ms pieces

opmtool, modules = sys.argv[1], sys.argv[2:]
OPMTOOL_ENV = {k: v for k, v in os.environ.items() if k != "VELMORA_HOST"}


def run(args):
    r = subprocess.run([opmtool] + args, capture_output=True, text=True, env=OPMTOOL_ENV)
    if r.returncode != 0:
        raise RuntimeError("opmtool %s: %s" % (args[0], (r.stderr or r.stdout).strip()))
    return r.stdout


def mmss(seconds):
    s = int(round(seconds))
    return "%d:%02d" % (s // 60, s % 60)


def db(x):
    return 20 * math.log10(x / 32768) if x > 0 else float("-inf")


def power_db(ms):
    return 10 * math.log10(ms) if ms > 0 else float("-inf")


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise RuntimeError("%s: not 16-bit stereo" % path)
        rate = w.getframerate()
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        data.byteswap()
    return rate, data


def k_weighting(rate):
    """The two biquads of BS.1770 (high shelf, then the RLB high-pass) for any rate,
    from their analog design; at 48 kHz they give the standard's coefficient table."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (gain_db / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = ((vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0)
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    highpass = (1.0, -2.0, 1.0, 1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0)
    return shelf, highpass


def block_powers(samples, block, scale):
    """Mean square of each whole block of `block` frames, left and right added (the
    channel weights of stereo are 1), in full-scale units."""
    left, right = samples[0::2], samples[1::2]
    out = []
    for i in range(0, len(left) - block + 1, block):
        l, r = left[i:i + block], right[i:i + block]
        out.append((sum(map(float.__mul__, l, l)) + sum(map(float.__mul__, r, r))) * scale / block)
    return out


def weighted_blocks(path, rate, block):
    """K-weighted 100 ms block powers of a WAV, through sox's biquad filters. The signal
    goes in 12 dB lower so that the shelf's boost cannot clip inside sox."""
    shelf, highpass = k_weighting(rate)
    r = subprocess.run(["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-",
                        "vol", "0.25", "biquad"] + ["%.17g" % c for c in shelf] +
                       ["biquad"] + ["%.17g" % c for c in highpass], capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("sox: %s" % r.stderr.decode(errors="replace").strip())
    data = array.array("f")
    data.frombytes(r.stdout)
    if sys.byteorder != "little":
        data.byteswap()
    return block_powers(array.array("d", data), block, 16.0)


def loudness(blocks):
    """Integrated loudness of 100 ms block powers: 400 ms blocks overlapping by 75 %,
    gated at -70 LUFS and then 10 LU below the mean of what passed."""
    gated = [sum(blocks[i:i + 4]) / 4 for i in range(len(blocks) - 3)]
    lufs = lambda ms: -0.691 + power_db(ms)
    gated = [z for z in gated if lufs(z) > -70]
    if not gated:
        return float("-inf")
    relative = lufs(sum(gated) / len(gated)) - 10
    gated = [z for z in gated if lufs(z) > relative]
    return lufs(sum(gated) / len(gated))


def window_lufs(blocks, start, count):
    part = blocks[start:start + count]
    return -0.691 + power_db(sum(part) / len(part)) if part else float("-inf")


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
    _, data = read_wav(wav)
    os.remove(wav)
    peak = max(max(data), -min(data)) if data else 0
    return channel, db(peak)


def study(path, tmp, pool, solo):
    info = {}
    for line in run(["info", path]).splitlines():
        key, _, value = line.partition(" ")
        info[key] = value
    divisor, length, loop = int(info["divisor"]), int(info["length"]), int(info["loop"])
    tick_rate = PIT_HZ / divisor
    length_s = length / tick_rate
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
    jobs = [(tick_rate, length, writes, c, tmp) for c in sorted(keyed)] if solo else []
    solos = pool.map(solo_level, jobs)

    # One pass and on into the second: the seam is where the first pass ends.
    wav = os.path.join(tmp, "song.wav")
    run(["render", path, wav, "--loops", "2", "--seconds", "%.3f" % (length_s + AFTER_SEAM_S)])
    rate, data = read_wav(wav)
    block = int(round(rate * BLOCK_S))
    seam = min(int(round(length_s * rate)), len(data) // 2)
    seam_block = seam // block
    first = data[:2 * seam]
    peak = max(max(first), -min(first)) if first else 0
    plain = block_powers(array.array("d", data), block, 1.0 / (32768.0 * 32768.0 * 2))
    weighted = weighted_blocks(wav, rate, block)
    os.remove(wav)

    pass_blocks = weighted[:seam_block]
    per_second = int(round(1 / BLOCK_S))
    # The quietest second, on the plain level (both channels), over the pass and the seam.
    quietest, quietest_at = float("inf"), 0
    for i in range(len(plain) - per_second + 1):
        level = power_db(sum(plain[i:i + per_second]) / per_second)
        if level < quietest:
            quietest, quietest_at = level, i
    seam_window = int(round(SEAM_WINDOW_S / BLOCK_S))
    solo_peaks = dict(solos)
    return {
        "name": os.path.basename(path),
        "length": length_s,
        "loop": loop / tick_rate,
        "channels": sorted(keyed),
        "silent": [c for c in sorted(keyed) if solo_peaks.get(c, 0) < HEARD_DB],
        "peak": db(peak),
        "rms": power_db(sum(plain[:seam_block]) / max(1, seam_block)),
        "lufs": loudness(pass_blocks),
        "before": window_lufs(weighted, seam_block - seam_window, seam_window),
        "after": window_lufs(weighted, seam_block, seam_window),
        "quietest": quietest,
        "quietest_at": quietest_at * BLOCK_S,
        "seam_s": seam / rate,
        "rendered": len(plain) >= seam_block + seam_window,
    }


songs, problems = [], []
missing = os.environ.get("SONGSTATS_MISSING", "").split()
with_solo = os.environ.get("SONGSTATS_SOLO", "1") == "1"
if missing:
    problems.append("songs of the playlist not built: " + " ".join(missing))
print("%-14s %6s %6s %7s %6s %6s %7s %7s %9s  %s"
      % ("song", "length", "loop", "LUFS", "peak", "rms", "before", "after", "quietest", "channels"))
def measure(path):
    """One song's figures, or the reason it could not be measured."""
    with tempfile.TemporaryDirectory(prefix="songstats.") as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        try:
            return study(path, tmp, pool, with_solo), None
        except (RuntimeError, KeyError, ValueError, OSError, wave.Error) as e:
            return None, str(e)


# Songs are studied side by side (the levels are worked out in Python); each one's solo
# renders share the cores as well.
workers = max(1, min(len(modules), (os.cpu_count() or 2) // 2))
with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as songpool:
    for path, (s, error) in zip(modules, songpool.map(measure, modules)):
        if error is not None:
            problems.append("%s: %s" % (os.path.basename(path), error))
            print("%s: cannot be measured: %s" % (os.path.basename(path), error), flush=True)
            continue
        songs.append(s)
        print("%-14s %6s %6s %7.1f %6.1f %6.1f %7.1f %7.1f %6.1f@%s  %2d: %s"
              % (s["name"], mmss(s["length"]), mmss(s["loop"]), s["lufs"], s["peak"], s["rms"],
                 s["before"], s["after"], s["quietest"], mmss(s["quietest_at"]),
                 len(s["channels"]), " ".join(str(c) for c in s["channels"])), flush=True)
        name = s["name"]
        if not LUFS_MIN <= s["lufs"] <= LUFS_MAX:
            problems.append("%s at %.1f LUFS (goal %.0f to %.0f)" % (name, s["lufs"], LUFS_MIN, LUFS_MAX))
        if s["peak"] > PEAK_MAX_DB:
            problems.append("%s peaks at %.1f dBFS (goal at most %.1f)" % (name, s["peak"], PEAK_MAX_DB))
        if not LENGTH_MIN_S <= s["length"] <= LENGTH_MAX_S:
            problems.append("%s runs %s (goal %s to %s)"
                            % (name, mmss(s["length"]), mmss(LENGTH_MIN_S), mmss(LENGTH_MAX_S)))
        if not s["rendered"]:
            problems.append("%s: the render stops before a second past the seam" % name)
        elif not abs(s["after"] - s["before"]) <= SEAM_MAX_DB:
            problems.append("%s: %.1f LUFS before the seam, %.1f after (goal within %.0f dB)"
                            % (name, s["before"], s["after"], SEAM_MAX_DB))
        if s["quietest"] < SILENCE_DB:
            where = "across the seam" if s["quietest_at"] + 1 > s["seam_s"] else "at " + mmss(s["quietest_at"])
            problems.append("%s: a second at %.1f dBFS %s (goal above %.0f)"
                            % (name, s["quietest"], where, SILENCE_DB))
        if s["silent"]:
            problems.append("%s keys on channels never heard: %s"
                            % (name, " ".join(str(c) for c in s["silent"])))

if songs:
    loud = max(songs, key=lambda s: s["lufs"])
    soft = min(songs, key=lambda s: s["lufs"])
    spread = loud["lufs"] - soft["lufs"]
    print("loudness spread %.1f dB (%s %.1f to %s %.1f LUFS), goal at most %.1f dB"
          % (spread, soft["name"], soft["lufs"], loud["name"], loud["lufs"], SPREAD_MAX_DB))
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
