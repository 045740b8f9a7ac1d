#!/usr/bin/env bash
# Sets up, builds and runs the music disk: in a window with sound when this machine has a
# display and a sound device, otherwise headless for a minute into out/ (the sound as a WAV
# file and a handful of frames of the intro and the menu as PNG). Arguments are the
# program's own switches (auto, rtc, potato, nointro, fast, ?).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build

missing=()
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || missing+=("no display")
sound=no
if compgen -G "/dev/snd/pcmC*" >/dev/null; then sound=yes; fi
for socket in pulse/native pipewire-0; do
  if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/$socket" ]; then sound=yes; fi
done
[ "$sound" = yes ] || missing+=("no sound device")

if [ ${#missing[@]} -eq 0 ]; then
  echo "run: build/bin/velmora $* (in a window with sound; Esc twice or closing the window ends it)"
  exec build/bin/velmora "$@"
fi

# Headless: a minute of virtual time with the whole intro and the menu, then Esc twice.
out=out
mkdir -p "$out/frames"
rm -f "$out"/frames/frame_*.png "$out"/frames/frame_*.txt
cat >"$out/velmora.keys" <<'EOF'
# the intro plays whole, then the menu until a minute is up
59.5 Esc
59.6 Esc
EOF
reason=${missing[0]}
[ ${#missing[@]} -lt 2 ] || reason="${missing[0]} and ${missing[1]}"
echo "run: $reason here, so the disk runs headless for a minute of its own time"
echo "run: VELMORA_HOST=video=none,wav=$out/velmora.wav,keys=$out/velmora.keys,capture=$out/frames,capture_every=500 build/bin/velmora auto $*"
VELMORA_HOST="video=none,wav=$out/velmora.wav,keys=$out/velmora.keys,capture=$out/frames,capture_every=500" \
  build/bin/velmora auto "$@"
echo "run: the sound is in $out/velmora.wav (16-bit stereo, 49716 Hz)"
echo "run: frames are in $out/frames/ ($(find "$out/frames" -name 'frame_*.png' | wc -l) PNG files)"
