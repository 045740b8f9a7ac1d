#!/usr/bin/env bash
# Instructions of one menu frame and each part's share, normal and potato, from callgrind
# counting only inside the benchmark's frame functions. Run from the source folder after a
# build: bench/menu_parts.sh [build folder]
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for mode in normal potato; do
  if [ "$mode" = normal ]; then toggle='menu_frame(*'; filter='BM_MenuFrame$'; else toggle='menu_frame_potato*'; filter='BM_MenuFramePotato'; fi
  frames=$(valgrind --tool=callgrind --toggle-collect="$toggle" --callgrind-out-file="$out/$mode.cg" \
             "$build/bin/bench_menu" --benchmark_filter="$filter" --benchmark_min_time=0.05 2>/dev/null |
           sed -n 's/.*frames drawn: \([0-9]*\), potato frames drawn: \([0-9]*\).*/\1 \2/p')
  if [ "$mode" = normal ]; then frames=${frames% *}; else frames=${frames#* }; fi
  callgrind_annotate --inclusive=yes --threshold=100 "$out/$mode.cg" 2>/dev/null |
    awk -v frames="$frames" -v mode="$mode" '
      function part(name) {
        if (name ~ /menu::draw_movetab\(/) return "tunnel and spot";
        if (name ~ /menu::(draw_bars|draw_frame_lines|draw_icons|draw_level_lines|draw_progress)\(/) return "widgets";
        if (name ~ /menu::place_sphere\(|^mesh_draw\(|^zsort\(|^zsort_draw\(/) return "sphere";
        if (name ~ /menu::draw_module_selector\(/) return "song list";
        if (name ~ /menu::draw_logo\(/) return "logo";
        if (name ~ /menu::draw_scroller\(/) return "scroller";
        if (name ~ /^pal_fade\(/) return "palette";
        if (name ~ /menu::update_vu_bars\(|^player_update_view\(/) return "level values";
        if (name ~ /menu::handle_keyboard\(/) return "keys";
        return "";
      }
      # The summary lines: "Ir (share) /full/path/file.cpp:function(arguments)".
      match($0, /%\) +\//) && $0 !~ /=>/ {
        ir = $1; gsub(",", "", ir);
        name = substr($0, RSTART + RLENGTH - 1);
        # Code inlined from headers is listed again under the header: the .cpp line has it all.
        if (name !~ /^[^:]*\.cpp:/) next;
        sub(/^[^:]*:/, "", name);
        if (name ~ /^menu::draw_frame\(/ && ir + 0 > total + 0) total = ir;
        p = part(name);
        if (p != "") sum[p] += ir;
      }
      END {
        printf "%s: %d frames, %.0f instructions a frame\n", mode, frames, total / frames;
        rest = total;
        split("tunnel and spot,widgets,sphere,song list,logo,scroller,palette,level values,keys", parts, ",");
        for (i = 1; i in parts; ++i) {
          p = parts[i];
          printf "  %-16s %9.0f  %5.1f %%\n", p, sum[p] / frames, 100 * sum[p] / total;
          rest -= sum[p];
        }
        printf "  %-16s %9.0f  %5.1f %%\n", "the rest", rest / frames, 100 * rest / total;
      }'
done
