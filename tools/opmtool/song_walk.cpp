// The song's timeline: the order list from its first position to play, each pattern's
// rows one after the other at the ticks their tempo gives. A channel whose tracks are
// shorter than the pattern repeats them.
#include <algorithm>
#include <cmath>

#include "song_local.h"

namespace {

void error(song_walk_t* w, const song_pos_t& pos, const std::string& text) {
    if (w->diag)
        w->diag->error(pos, text);
}

// Rows per beat at a tempo in beats per minute, 1 to 255.
int bpm_speed(const song_t* song, double bpm) {
    return int(std::max(1L, std::min(255L, std::lround(song->rate * 60.0 / (bpm * song->beat)))));
}

// The pattern's lines: each channel's track references (unknown ones are errors), their
// rows cut to the pattern's length, with an error, where they are longer.
void enter_pattern(song_walk_t* w, const song_pattern_t& pat) {
    size_t longest = 0;
    for (song_walk_t::line_t& l : w->line)
        l = song_walk_t::line_t();
    for (const song_pattern_line_t& pl : pat.lines) {
        song_walk_t::line_t& l = w->line[pl.channel];
        for (const song_trackref_t& ref : pl.refs) {
            auto tit = w->song->tracks.find(ref.name);
            if (tit == w->song->tracks.end()) {
                error(w, ref.pos, "unknown track '" + ref.name + "'");
                continue;
            }
            if (tit->second.rows.empty())
                continue;
            l.refs.push_back({&tit->second, &ref});
            l.rows += tit->second.rows.size();
        }
        longest = std::max(longest, l.rows);
        w->has_rows[pl.channel] = true;
        w->rows_pos[pl.channel] = pl.pos;
    }
    w->pattern = &pat;
    w->rows = pat.rows > 0 ? size_t(pat.rows) : longest;
    w->row = 0;
    for (const song_pattern_line_t& pl : pat.lines) {
        song_walk_t::line_t& l = w->line[pl.channel];
        if (l.rows > w->rows) {
            error(w, pl.pos, "channel " + std::to_string(pl.channel) + "'s tracks have " + std::to_string(l.rows) +
                                 " rows, more than pattern '" + pat.name + "' has (" + std::to_string(w->rows) + ")");
            l.rows = w->rows;
        }
    }
}

const song_cell_t& line_cell(const song_walk_t::line_t& l) { return l.refs[l.ref].first->rows[l.ref_row]; }

void advance_line(song_walk_t::line_t& l) {
    if (l.rows == 0)
        return;
    if (++l.at == l.rows) {
        l.at = l.ref = l.ref_row = 0;
    } else if (++l.ref_row == l.refs[l.ref].first->rows.size()) {
        l.ref++;
        l.ref_row = 0;
    }
}

// Tempo changes act from the row that holds them, for all channels.
void row_tempo(song_walk_t* w) {
    for (const song_walk_t::line_t& l : w->line) {
        if (l.rows == 0)
            continue;
        const song_cell_t& c = line_cell(l);
        if (const song_fx_t* f = song_find_fx(c, FX_SPEED)) {
            w->speed[0] = int(f->a);
            w->speed[1] = int(f->b);
        }
        if (const song_fx_t* f = song_find_fx(c, FX_BPM)) {
            w->speed[0] = bpm_speed(w->song, f->a);
            w->speed[1] = 0;
        }
    }
    w->len = uint32_t(w->speed[1] > 0 ? w->speed[w->row % 2] : w->speed[0]);
}

// Enters order positions until one has a row; false at the end of the list.
bool enter_next_pattern(song_walk_t* w) {
    const song_t* song = w->song;
    const int from = w->options->from;
    while (w->next_order < song->order.size()) {
        const size_t oi = w->next_order++;
        if (int(oi) == song->loop || (song->loop >= 0 && song->loop < from && int(oi) == from))
            w->loop_tick = w->tick;
        auto pit = song->patterns.find(song->order[oi].pattern);
        if (pit == song->patterns.end()) {
            error(w, song->order[oi].pos, "unknown pattern '" + song->order[oi].pattern + "'");
            continue;
        }
        enter_pattern(w, pit->second);
        if (w->rows > 0)
            return true;
    }
    w->pattern = nullptr;
    return false;
}

bool settle_row(song_walk_t* w) {
    row_tempo(w);
    if (uint64_t(w->tick) + w->len > w->options->max_ticks) {
        error(w, w->song->order[w->next_order - 1].pos,
              "the song is longer than " + std::to_string(w->options->max_ticks) + " ticks");
        w->too_long = true;
        return false;
    }
    return true;
}

}  // namespace

bool song_walk_start(song_walk_t* w, const song_t* song, const song_options_t& options, song_diag_t* diag) {
    *w = song_walk_t();
    w->song = song;
    w->options = &options;
    w->diag = diag;
    w->next_order = size_t(options.from);
    w->speed[0] = song->speed[0];
    w->speed[1] = song->speed[1];
    if (song->bpm > 0) {
        w->speed[0] = bpm_speed(song, song->bpm);
        w->speed[1] = 0;
    }
    return enter_next_pattern(w) && settle_row(w);
}

bool song_walk_next(song_walk_t* w) {
    if (!w->pattern || w->too_long)
        return false;
    w->tick += w->len;
    for (song_walk_t::line_t& l : w->line)
        advance_line(l);
    if (++w->row >= w->rows && !enter_next_pattern(w))
        return false;
    return settle_row(w);
}

bool song_walk_cell(const song_walk_t* w, int ch, song_app_t* app) {
    const song_walk_t::line_t& l = w->line[ch];
    if (!w->pattern || l.rows == 0)
        return false;
    const song_trackref_t& ref = *l.refs[l.ref].second;
    const size_t r = l.ref_row;  // the row within its track
    app->row_start = w->tick;
    app->row_len = w->len;
    app->cell = line_cell(l);
    app->transpose = ref.transpose;
    app->cell.vol_offset += ref.vol_offset;
    if (!ref.inst.empty() && (!app->cell.inst.empty() || r == 0))
        app->cell.inst = ref.inst;
    if (ref.pan >= 0 && r == 0) {
        song_fx_t f;
        f.kind = FX_PAN;
        f.a = ref.pan;
        f.pos = ref.pos;
        app->cell.fx.insert(app->cell.fx.begin(), f);
    }
    return true;
}
