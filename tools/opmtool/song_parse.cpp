// The song reader: lines and words with their positions, directives and blocks, row and
// effect syntax. Instruments are resolved in song_resolve.cpp.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include "infile.h"
#include "song_local.h"

namespace {

// Messages quote the song's own words and file names: made printable, kept short. A
// pattern played twice reports its mistakes once.
void report(song_diag_t* diag, const song_pos_t& p, const char* kind, const std::string& text) {
    // A collector without an output list says nothing, so the message text isn't even built. The
    // caller has already counted the error by then.
    if (!diag->out)
        return;
    // The whole message is cleaned, not just the quoted word, because the file name in front comes
    // from the song as well. The position is part of the text, so the same mistake at two places
    // gives two messages.
    const std::string m = infile_printable(diag->files[p.file] + ":" + std::to_string(p.line) + ":" +
                                           std::to_string(p.col) + ": " + kind + ": " + text);
    // insert() yields true only for a text not yet in the set, which keeps the output free of
    // repeats while its order stays that of discovery.
    if (diag->seen.insert(m).second)
        diag->out->push_back(m);
}

}  // namespace

void song_diag_t::error(const song_pos_t& p, const std::string& text) {
    // Counted before report() can return early or drop a repeat, so errors is the number of calls,
    // not of messages shown. A quiet run therefore still knows that the song failed.
    errors++;
    report(this, p, "error", text);
}

void song_diag_t::warning(const song_pos_t& p, const std::string& text) { report(this, p, "warning", text); }

namespace {

// A word as split_lines() cuts it. Quoted strings keep their quotes, so the directives can tell
// "name" from a bare name.
struct word_t {
    std::string text;
    // The word's first character, with columns counted from 1. Errors inside the word are placed
    // with song_at() from here.
    song_pos_t pos;
};

// Holds for each track and also for each level of open groups, so nested repeats are stopped
// before they are expanded rather than after.
constexpr size_t kMaxTrackRows = 65536;

// These words end the open block when they come first on a line, whatever block that is. Each
// needs its branch in directive(), since parse() sends no keyword anywhere else.
const char* const kKeywords[] = {"title", "rate", "speed", "beat", "bpm", "include",
                                 "instrument", "track", "pattern", "echo", "order"};

bool is_keyword(const std::string& w) {
    std::string l = song_lower(w);
    for (const char* k : kKeywords)
        if (l == k)
            return true;
    return false;
}

// Reads one file. The song, the input counts and the diagnostics are shared with the parsers of
// included files through the pointers, while the block state is each parser's own. An included
// file thus can't add lines to a block of the file that includes it.
class parser_t {
public:
    parser_t(song_input_t* input, song_t* song, song_diag_t* diag) : input_(input), song_(song), diag_(diag) {}

    // The file is cut into words as a whole before any line is interpreted, so unterminated
    // strings are reported ahead of its other errors. An error drops a word, line or block but
    // never stops the reading, which lets one run report many mistakes.
    void parse(const std::string& text, int file, int depth) {
        std::vector<std::vector<word_t>> lines = split_lines(text, file);
        for (std::vector<word_t>& w : lines) {
            // Blank and comment lines are passed over without closing the block, so they may stand
            // inside one.
            if (w.empty())
                continue;
            if (is_keyword(w[0].text))
                directive(w, file, depth);
            else
                block_line(w);
        }
        // No directive follows the last block, so an open group in it has to be reported here.
        end_track_block();
        block_ = NONE;
    }

private:
    enum block_t { NONE, INSTRUMENT, TRACK, PATTERN, ORDER };
    song_input_t* input_;
    song_t* song_;
    song_diag_t* diag_;
    // directive() sets this to NONE and a block head sets it again only once it has accepted its
    // line. After a rejected head, such as a second definition of a name, the body lines are
    // therefore reported instead of being added to the earlier definition.
    block_t block_ = NONE;
    // The name of the open instrument, track or pattern, used as the key into the matching map of
    // the song. The entry is inserted before block_ is set, so looking it up finds it and doesn't
    // create one. ORDER has no use for it.
    std::string current_;

    // Gives one entry per source line, empty ones included. Words end at a blank, a line end or
    // ';', and a quoted string is one word with its blanks.
    std::vector<std::vector<word_t>> split_lines(const std::string& text, int file) {
        std::vector<std::vector<word_t>> lines;
        std::vector<word_t> cur;
        int line = 1;
        size_t line_start = 0, i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
                line++;
                // The increment comes first, so line_start is the first character after the
                // newline. Columns are measured from there.
                line_start = ++i;
                continue;
            }
            // Skips up to the newline but not over it, as the branch above must see it to count
            // the line. A ';' within quotes never gets here, because the string is consumed whole.
            if (c == ';') {
                while (i < text.size() && text[i] != '\n')
                    i++;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                i++;
                continue;
            }
            word_t w;
            w.pos.file = file;
            w.pos.line = line;
            // For a word after two blanks, i - line_start is 2 and the column is 3. A tab counts
            // as one column.
            w.pos.col = int(i - line_start) + 1;
            size_t j = i + 1;
            if (c == '"') {
                // The search also stops at the line end, so a missing quote spoils only its own
                // line and the line count stays right.
                while (j < text.size() && text[j] != '"' && text[j] != '\n')
                    j++;
                // The closing quote belongs to the word. Without one the word is still kept, so
                // the line has its expected number of words when it is interpreted.
                if (j < text.size() && text[j] == '"')
                    j++;
                else
                    diag_->error(w.pos, "unterminated string");
            } else {
                while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' &&
                       text[j] != '\n' && text[j] != ';')
                    j++;
            }
            w.text = text.substr(i, j - i);
            i = j;
            cur.push_back(w);
        }
        // The last line has no newline to push it. When the text ends in a newline this adds an
        // empty line, which parse() skips.
        lines.push_back(cur);
        return lines;
    }

    // Counts the words after the first, so w must not be empty. With lo 1 and hi 2 a line of two
    // or three words passes. Too many words are reported at the first one that is not wanted.
    bool want_args(const std::vector<word_t>& w, size_t lo, size_t hi) {
        if (w.size() - 1 < lo) {
            diag_->error(w[0].pos, "'" + song_lower(w[0].text) + "' needs " + std::to_string(lo) +
                                       (lo == 1 ? " argument" : " arguments"));
            return false;
        }
        if (w.size() - 1 > hi) {
            diag_->error(w[hi + 1].pos, "unexpected '" + w[hi + 1].text + "'");
            return false;
        }
        return true;
    }

    // Both bounds are allowed values. *out may have been written even when this returns false, so
    // callers use it only after true.
    bool int_arg(const word_t& w, long lo, long hi, long* out, const char* what) {
        if (!song_parse_int(w.text, out) || *out < lo || *out > hi) {
            diag_->error(w.pos, std::string(what) + " must be a whole number from " + std::to_string(lo) +
                                    " to " + std::to_string(hi) + ", not '" + w.text + "'");
            return false;
        }
        return true;
    }

    // Checks only the form of a name. Whether anything of that name exists is not asked here, so a
    // reference may come before its definition.
    bool name_arg(const word_t& w, const char* what) {
        if (!song_is_name(w.text)) {
            diag_->error(w.pos, std::string("'") + w.text + "' is not a valid " + what +
                                    " name (letters, digits and _)");
            return false;
        }
        return true;
    }

    void directive(std::vector<word_t>& w, int file, int depth) {
        std::string k = song_lower(w[0].text);
        // Has to run while block_ still says TRACK, otherwise an open group would go unreported.
        end_track_block();
        block_ = NONE;
        if (k == "title") {
            if (want_args(w, 1, 1)) {
                const std::string& t = w[1].text;
                // The length test catches a lone quote, which is both front and back of its word.
                // An empty pair of quotes passes and gives an empty title.
                if (t.size() < 2 || t.front() != '"' || t.back() != '"')
                    diag_->error(w[1].pos, "the title goes in double quotes");
                else
                    song_->title = t.substr(1, t.size() - 2);
            }
        } else if (k == "rate") {
            double r;
            if (want_args(w, 1, 1)) {
                if (!song_parse_number(w[1].text, &r) || r < 18.21 || r > 10000)
                    diag_->error(w[1].pos, "the rate must be from 18.21 to 10000 ticks per second, not '" +
                                               w[1].text + "'");
                else
                    song_->rate = r;
            }
        } else if (k == "speed") {
            // b stays 0 when only one speed is given, and that 0 is what marks a song without
            // alternation.
            long a, b = 0;
            if (want_args(w, 1, 2) && int_arg(w[1], 1, 255, &a, "the speed") &&
                (w.size() < 3 || int_arg(w[2], 1, 255, &b, "the second speed"))) {
                song_->speed[0] = int(a);
                song_->speed[1] = int(b);
                // A speed line cancels a bpm line before it, while a bpm line after it takes
                // effect again. Of the two, the later one counts.
                song_->bpm = 0;
            }
        } else if (k == "beat") {
            long a;
            if (want_args(w, 1, 1) && int_arg(w[1], 1, 64, &a, "rows per beat"))
                song_->beat = int(a);
        } else if (k == "bpm") {
            double b;
            if (want_args(w, 1, 1)) {
                if (!song_parse_number(w[1].text, &b) || b <= 0 || b > 10000)
                    diag_->error(w[1].pos, "bpm must be a positive number, not '" + w[1].text + "'");
                else
                    song_->bpm = b;
            }
        } else if (k == "include") {
            if (want_args(w, 1, 1))
                include(w[1], file, depth);
        } else if (k == "instrument") {
            instrument_head(w);
        } else if (k == "track") {
            track_head(w);
        } else if (k == "pattern") {
            pattern_head(w);
        } else if (k == "echo") {
            echo(w);
        } else if (k == "order") {
            // Set even when no pattern follows, so an empty order list can be told from none. The
            // list isn't cleared, so a second order block continues the first one.
            song_->have_order = true;
            block_ = ORDER;
            order_words(w, 1);
        }
    }

    void include(const word_t& w, int file, int depth) {
        const std::string& t = w.text;
        if (t.size() < 2 || t.front() != '"' || t.back() != '"') {
            diag_->error(w.pos, "the file name goes in double quotes");
            return;
        }
        // The song itself has depth 0, so a file eight includes down is still read and one below
        // that is refused. This also ends a file that includes itself.
        if (depth >= 8) {
            diag_->error(w.pos, "includes nested too deeply");
            return;
        }
        const song_options_t& limits = *input_->options;
        // Every include counts, so a file that includes itself many times stops early.
        if (input_->includes >= limits.max_includes) {
            diag_->error(w.pos, "more than " + std::to_string(limits.max_includes) + " includes in all");
            return;
        }
        // Counted before the file is read, so includes that fail use up the limit too.
        input_->includes++;
        std::string name = t.substr(1, t.size() - 2);
        // This refers into diag_->files and is no longer valid once the new path is pushed there,
        // so the path has to be built before that.
        const std::string& self = diag_->files[file];
        size_t slash = self.rfind('/');
        // Names are relative to the including file, not to the working directory: "lib/b" included
        // from "songs/a" becomes "songs/lib/b". Absolute names, and all names when the including
        // file has no directory, are used as they are.
        std::string path = (name.empty() || name[0] == '/' || slash == std::string::npos)
                               ? name
                               : self.substr(0, slash + 1) + name;
        std::string text, why;
        if (!infile_read(path, limits.max_file_bytes, "a song file", &text, &why)) {
            diag_->error(w.pos, "cannot read '" + path + "': " + why);
            return;
        }
        if (input_->bytes + text.size() > limits.max_total_bytes) {
            diag_->error(w.pos, "the song and what it includes are larger than " +
                                    infile_size_text(limits.max_total_bytes) + " in all");
            // Marks the budget as spent, so that after one refusal no smaller file gets in either,
            // unless it is empty.
            input_->bytes = limits.max_total_bytes;
            return;
        }
        input_->bytes += text.size();
        // The path must be in the list before the file is parsed, since its positions and its own
        // includes look it up by this index.
        diag_->files.push_back(path);
        parser_t sub(input_, song_, diag_);
        sub.parse(text, int(diag_->files.size() - 1), depth + 1);
    }

    // Takes NAME, NAME : BASE and NAME :BASE. The blank before the colon is needed, because
    // "NAME:" as one word is not a valid name. The base is only noted here with its position, and
    // song_resolve_instruments() follows it up.
    void instrument_head(const std::vector<word_t>& w) {
        if (w.size() < 2) {
            diag_->error(w[0].pos, "'instrument' needs a name");
            return;
        }
        if (!name_arg(w[1], "instrument"))
            return;
        song_instrument_t ins;
        ins.name = w[1].text;
        ins.pos = w[1].pos;
        size_t next = 2;
        if (w.size() > 2) {
            if (w[2].text == ":" && w.size() > 3) {
                next = 4;
                // A bad base name is reported but the instrument is still defined, without a base.
                // Its block is then read and checked as usual instead of giving an error for every
                // line.
                if (name_arg(w[3], "instrument")) {
                    ins.base = w[3].text;
                    ins.base_pos = w[3].pos;
                }
            } else if (w[2].text.size() > 1 && w[2].text[0] == ':') {
                next = 3;
                word_t b{w[2].text.substr(1), song_at(w[2].pos, 1)};
                if (name_arg(b, "instrument")) {
                    ins.base = b.text;
                    ins.base_pos = b.pos;
                }
            } else {
                diag_->error(w[2].pos, "expected ': BASE' or the end of the line");
                return;
            }
        }
        if (next < w.size()) {
            diag_->error(w[next].pos, "unexpected '" + w[next].text + "'");
            return;
        }
        if (song_->instruments.count(ins.name)) {
            diag_->error(w[1].pos, "instrument '" + ins.name + "' is defined twice");
            return;
        }
        current_ = ins.name;
        song_->instruments[ins.name] = ins;
        block_ = INSTRUMENT;
    }

    void instrument_line(const std::vector<word_t>& w) {
        song_instrument_t& ins = song_->instruments[current_];
        std::string k = song_lower(w[0].text);
        int mask = 0;
        // The digit selects the bit: for op2, k[2] - '0' is 2 and the mask is 4. "all" is 15, the
        // bits of operators 0 to 3. A mask of 0 means the line sets no operator fields.
        if (k == "op0" || k == "op1" || k == "op2" || k == "op3")
            mask = 1 << (k[2] - '0');
        else if (k == "all")
            mask = 15;
        if (mask) {
            for (size_t i = 1; i < w.size(); i++) {
                size_t eq = w[i].text.find('=');
                // The word is split at its first '=', and both sides must have text. "tl=20" gives
                // the field tl and the value 20, while "=20" and "tl=" are refused. A bad word is
                // skipped and the rest of the line still counts.
                if (eq == std::string::npos || eq == 0 || eq + 1 == w[i].text.size()) {
                    diag_->error(w[i].pos, "expected field=value, found '" + w[i].text + "'");
                    continue;
                }
                // Kept in the order written and not applied yet, as the base may not have been
                // read. Field names and values are not checked here either, which is why each
                // setting carries its position.
                ins.settings.push_back({mask, song_lower(w[i].text.substr(0, eq)), w[i].text.substr(eq + 1),
                                        w[i].pos});
            }
            return;
        }
        if (k == "volume") {
            long v;
            if (want_args(w, 1, 1) && int_arg(w[1], 0, 63, &v, "the volume")) {
                ins.volume = int(v);
                // The flag tells a volume the song gave from the default, which a value of 63
                // alone could not.
                ins.has_volume = true;
            }
        } else if (k == "vibrato") {
            // All values are read into locals and stored together at the end, so a line with one
            // bad value leaves the instrument's vibrato as it was.
            double r, d;
            long delay = 0;
            if (!want_args(w, 2, 3))
                return;
            if (!song_parse_number(w[1].text, &r) || r < 0 || r > 100) {
                diag_->error(w[1].pos, "the vibrato rate is a number of Hz from 0 to 100");
                return;
            }
            if (!song_parse_number(w[2].text, &d) || d < 0 || d > 24) {
                diag_->error(w[2].pos, "the vibrato depth is a number of semitones from 0 to 24");
                return;
            }
            if (w.size() > 3 && !int_arg(w[3], 0, 100000, &delay, "the vibrato delay"))
                return;
            ins.vib_rate = r;
            ins.vib_depth = d;
            ins.vib_delay = int(delay);
            ins.has_vibrato = true;
        } else if (k == "pitch") {
            if (!want_args(w, 1, 256))
                return;
            // A second pitch line replaces the steps of the first, it doesn't add to them.
            ins.pitch.clear();
            for (size_t i = 1; i < w.size(); i++) {
                double v;
                if (!song_parse_number(w[i].text, &v) || v < -96 || v > 96) {
                    diag_->error(w[i].pos, "a pitch step is a number of semitones from -96 to 96");
                    return;
                }
                ins.pitch.push_back(v);
            }
            ins.has_pitch = true;
        } else {
            diag_->error(w[0].pos, "expected op0-op3, all, volume, vibrato or pitch in instrument '" +
                                       current_ + "', found '" + w[0].text + "'");
        }
    }

    void track_head(const std::vector<word_t>& w) {
        if (w.size() < 2) {
            diag_->error(w[0].pos, "'track' needs a name");
            return;
        }
        if (!name_arg(w[1], "track"))
            return;
        if (song_->tracks.count(w[1].text)) {
            diag_->error(w[1].pos, "track '" + w[1].text + "' is defined twice");
            return;
        }
        song_track_t t;
        t.name = w[1].text;
        t.pos = w[1].pos;
        // The empty track goes into the map before its words are read, because track_words()
        // appends to that entry. Rows may begin on the head line, from the third word on.
        song_->tracks[t.name] = t;
        current_ = t.name;
        block_ = TRACK;
        group_stack_.clear();
        // The bottom level takes the rows that stand outside any group. It stays for the whole
        // block, so there is always a level for add_row() to write to.
        group_stack_.push_back({});
        track_words(w, 2);
    }

    // Rows with open groups: each level collects its rows until the group closes.
    struct group_t {
        std::vector<song_cell_t> rows;
        // The opening parenthesis, for the message when it is never closed.
        song_pos_t pos;
    };
    // Level 0 is the track's own pending rows and each level above it an open group. Closing a
    // group repeats its rows onto the level below.
    std::vector<group_t> group_stack_;

    // A group may run over several lines. Until it closes, all pending rows stay on the stack,
    // also those of level 0 before the group, and nothing is added to the track.
    void track_words(const std::vector<word_t>& w, size_t from) {
        for (size_t i = from; i < w.size(); i++)
            track_word(w[i]);
        // Rows are committed line by line so that the track is complete at any block end.
        if (group_stack_.size() == 1) {
            song_track_t& t = song_->tracks[current_];
            const size_t added = group_stack_[0].rows.size();
            // Both limits are tested before anything is added, so the count in input_ and the rows
            // in the track stay in step. On failure the pending rows are dropped, otherwise the
            // next line would bring them up again.
            if (t.rows.size() + added > kMaxTrackRows) {
                diag_->error(w.empty() ? song_pos_t() : w[0].pos,
                             "a track may hold at most " + std::to_string(kMaxTrackRows) + " rows");
                group_stack_[0].rows.clear();
                return;
            }
            if (input_->rows + added > input_->options->max_rows) {
                diag_->error(w.empty() ? song_pos_t() : w[0].pos,
                             "the tracks hold more than " + std::to_string(input_->options->max_rows) +
                                 " rows in all");
                group_stack_[0].rows.clear();
                return;
            }
            input_->rows += added;
            t.rows.insert(t.rows.end(), group_stack_[0].rows.begin(), group_stack_[0].rows.end());
            group_stack_[0].rows.clear();
        }
    }

    // A word is any number of '(', then at most one row, then any number of ')' with optional
    // counts. In "((C-4 E-4)*2 G-4)*3" the inner group of 2 rows becomes 4 in the outer one, G-4
    // makes that 5, and the last count puts 15 rows on level 0.
    void track_word(const word_t& word) {
        std::string s = word.text;
        size_t p = 0;
        // A '|' standing alone adds no row, so it can be set between rows freely.
        if (s == "|")
            return;
        while (p < s.size() && s[p] == '(') {
            group_stack_.push_back({{}, song_at(word.pos, p)});
            p++;
        }
        size_t close = s.find(')', p);
        // Stops at the first ')', so a count before it belongs to the row and one after it to the
        // group: "C-4*2)*3" adds 2 rows to the group and then repeats the group 3 times.
        std::string row = s.substr(p, close == std::string::npos ? std::string::npos : close - p);
        if (!row.empty())
            add_row(row, song_at(word.pos, p));
        while (close != std::string::npos) {
            size_t q = close + 1;
            long times = 1;
            if (q < s.size() && s[q] == '*') {
                size_t e = q + 1;
                while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e])))
                    e++;
                if (!song_parse_int(s.substr(q + 1, e - q - 1), &times) || times < 1 || times > 4096) {
                    diag_->error(song_at(word.pos, q), "a repeat count is '*N' with N from 1 to 4096");
                    // The group is still closed, played once, so that the parentheses after it
                    // keep matching.
                    times = 1;
                }
                q = e;
            }
            if (group_stack_.size() < 2) {
                diag_->error(song_at(word.pos, close), "')' without '('");
            } else {
                // Copied because the pop destroys the level, and the rows then go to the level
                // beneath.
                group_t g = group_stack_.back();
                group_stack_.pop_back();
                // The product is tested before any row is copied. Neither factor can be large, at
                // most 65536 rows times 4096, so it doesn't overflow.
                if (g.rows.size() * size_t(times) + group_stack_.back().rows.size() > kMaxTrackRows) {
                    diag_->error(song_at(word.pos, close), "a track may hold at most " +
                                                          std::to_string(kMaxTrackRows) + " rows");
                    // Drops the group's rows but keeps the stack balanced.
                    times = 0;
                }
                for (long k = 0; k < times; k++)
                    group_stack_.back().rows.insert(group_stack_.back().rows.end(), g.rows.begin(),
                                                    g.rows.end());
            }
            if (q < s.size() && s[q] != ')') {
                diag_->error(song_at(word.pos, q), "unexpected '" + s.substr(q) + "' after ')'");
                return;
            }
            // Directly after a parenthesis and its count only another ')' can stand, so the loop
            // goes on from there without a new search.
            close = q < s.size() ? q : std::string::npos;
        }
    }

    // The form is NOTE[@INST][:EFFECT...][*N]. "C-4@lead*2" gives two equal cells with the note
    // C-4 and the instrument lead. Every error returns before the cells are added, so a faulty row
    // adds none.
    void add_row(const std::string& text, const song_pos_t& pos) {
        std::string s = text;
        long times = 1;
        size_t star = s.find('*');
        if (star != std::string::npos) {
            if (!song_parse_int(s.substr(star + 1), &times) || times < 1 || times > 4096) {
                diag_->error(song_at(pos, star), "a repeat count is '*N' with N from 1 to 4096");
                return;
            }
            // The count is cut off first, so it must come last and no effect can contain a '*'.
            s = s.substr(0, star);
        }
        song_cell_t cell;
        cell.pos = pos;
        size_t colon = s.find(':');
        std::string head = s.substr(0, colon);
        // Searched only in front of the first colon, so an '@' within an effect is not taken for
        // the instrument.
        size_t atsign = head.find('@');
        std::string note = head.substr(0, atsign);
        if (note.empty()) {
            diag_->error(pos, "a row starts with a note, '.', off or cut");
            return;
        }
        if (!song_parse_note(note, pos, &cell.note, diag_))
            return;
        if (atsign != std::string::npos) {
            word_t name{head.substr(atsign + 1), song_at(pos, atsign + 1)};
            if (!name_arg(name, "instrument"))
                return;
            cell.inst = name.text;
        }
        // colon is at the separator before the effect being read and next at the one after it. A
        // colon at the very end gives an empty effect, which is an error.
        while (colon != std::string::npos) {
            size_t next = s.find(':', colon + 1);
            std::string f = s.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
            song_fx_t fx;
            if (f.empty()) {
                diag_->error(song_at(pos, colon), "an empty effect after ':'");
                return;
            }
            if (!song_parse_fx(f, song_at(pos, colon + 1), &fx, diag_))
                return;
            // The effect is parsed before the count is tested, so a mistake in one too many is
            // reported as that mistake.
            if (cell.fx.size() == SONG_MAX_ROW_EFFECTS) {
                diag_->error(song_at(pos, colon), "a row may carry at most " +
                                                      std::to_string(SONG_MAX_ROW_EFFECTS) + " effects");
                return;
            }
            cell.fx.push_back(fx);
            colon = next;
        }
        // Tests the level the row goes to, either the innermost open group or the track's pending
        // rows.
        if (group_stack_.back().rows.size() + size_t(times) > kMaxTrackRows) {
            diag_->error(pos, "a track may hold at most " + std::to_string(kMaxTrackRows) + " rows");
            return;
        }
        for (long k = 0; k < times; k++)
            group_stack_.back().rows.push_back(cell);
    }

    void end_track_block() {
        if (block_ == TRACK && group_stack_.size() > 1) {
            // Only the innermost open group is reported, however many are open. Cutting the stack
            // back to one level discards them all, so the same groups are not reported again.
            diag_->error(group_stack_.back().pos, "'(' without ')'");
            group_stack_.resize(1);
        }
    }

    void pattern_head(const std::vector<word_t>& w) {
        if (w.size() < 2) {
            diag_->error(w[0].pos, "'pattern' needs a name");
            return;
        }
        if (!name_arg(w[1], "pattern") || !want_args(w, 1, 2))
            return;
        if (song_->patterns.count(w[1].text)) {
            diag_->error(w[1].pos, "pattern '" + w[1].text + "' is defined twice");
            return;
        }
        song_pattern_t p;
        p.name = w[1].text;
        p.pos = w[1].pos;
        long rows;
        if (w.size() > 2) {
            // Without a row count p.rows keeps its -1, which is how a length left open is told
            // from a given one.
            if (!int_arg(w[2], 1, 65536, &rows, "the pattern's rows"))
                return;
            p.rows = int(rows);
        }
        song_->patterns[p.name] = p;
        current_ = p.name;
        block_ = PATTERN;
    }

    void pattern_line(const std::vector<word_t>& w) {
        song_pattern_t& p = song_->patterns[current_];
        long ch;
        // Channels 0 to 17 match the arrays of 18 in song_walk_t that are indexed by channel.
        if (!int_arg(w[0], 0, 17, &ch, "a channel"))
            return;
        for (const song_pattern_line_t& l : p.lines)
            if (l.channel == ch) {
                diag_->error(w[0].pos, "channel " + std::to_string(ch) + " has a second line in pattern '" +
                                           p.name + "'");
                return;
            }
        song_pattern_line_t line;
        line.channel = int(ch);
        line.pos = w[0].pos;
        if (w.size() < 2) {
            diag_->error(w[0].pos, "a pattern line is a channel and one or more tracks");
            return;
        }
        for (size_t i = 1; i < w.size(); i++) {
            song_trackref_t ref;
            // One bad reference drops the whole line, since the tracks on it play one after the
            // other and a gap would shift those behind it.
            if (!parse_trackref(w[i], &ref))
                return;
            line.refs.push_back(ref);
        }
        p.lines.push_back(line);
    }

    // The form is NAME[+N|-N][:MODIFIER...]. "lead-12:@bell:v-8:panl" gives the track lead,
    // transpose -12, the instrument bell, vol_offset -8 and PAN_LEFT. When a kind of modifier is
    // repeated the last one holds.
    bool parse_trackref(const word_t& w, song_trackref_t* ref) {
        const std::string& s = w.text;
        ref->pos = w.pos;
        size_t i = 0;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
            i++;
        ref->name = s.substr(0, i);
        if (!name_arg({ref->name, w.pos}, "track"))
            return false;
        // A name can't contain a sign, so the first one ends it. The sign is needed: "lead12" is a
        // track name, not a transposition.
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            size_t j = i + 1;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                j++;
            long t;
            if (!song_parse_int(s.substr(i, j - i), &t) || t < -96 || t > 96) {
                diag_->error(song_at(w.pos, i), "a transposition is +N or -N semitones, up to 96");
                return false;
            }
            ref->transpose = int(t);
            i = j;
        }
        while (i < s.size()) {
            // After the first modifier i is always at a colon or the end, so this error can only
            // concern what follows the name or the transposition.
            if (s[i] != ':') {
                diag_->error(song_at(w.pos, i), "unexpected '" + s.substr(i) + "' in a track reference");
                return false;
            }
            size_t next = s.find(':', i + 1);
            std::string m = s.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1);
            song_pos_t mp = song_at(w.pos, i + 1);
            std::string lm = song_lower(m);
            long v;
            if (!m.empty() && m[0] == '@') {
                if (!name_arg({m.substr(1), song_at(mp, 1)}, "instrument"))
                    return false;
                // Taken from m and not from its lower-case copy, as names keep their case.
                ref->inst = m.substr(1);
            } else if (lm == "panl" || lm == "panr" || lm == "panc" || lm == "pani") {
                // "pani" is not the same as giving no pan: it stores PAN_INSTRUMENT, which is 0,
                // where no modifier leaves -1.
                ref->pan = lm == "panl" ? PAN_LEFT : lm == "panr" ? PAN_RIGHT : lm == "panc" ? PAN_CENTRE : PAN_INSTRUMENT;
            } else if (lm.size() > 1 && lm[0] == 'v' && song_parse_int(lm.substr(1), &v) && v >= -63 && v <= 63) {
                ref->vol_offset = int(v);
            } else {
                diag_->error(mp, "unknown track modifier '" + m + "' (:@inst, :vN, :panl/r/c/i)");
                return false;
            }
            i = next == std::string::npos ? s.size() : next;
        }
        return true;
    }

    void echo(const std::vector<word_t>& w) {
        // echo CH from SRC delay TICKS [volume -N] [pan l|r|c]
        if (w.size() < 6 || song_lower(w[2].text) != "from" || song_lower(w[4].text) != "delay") {
            diag_->error(w[0].pos, "expected 'echo CH from SRC delay TICKS [volume -N] [pan l|r|c]'");
            return;
        }
        song_echo_t e;
        e.pos = w[1].pos;
        long ch, src, delay;
        if (!int_arg(w[1], 0, 17, &ch, "the echo channel") || !int_arg(w[3], 0, 17, &src, "the source channel") ||
            !int_arg(w[5], 1, 100000, &delay, "the echo delay"))
            return;
        if (ch == src) {
            diag_->error(w[3].pos, "a channel cannot echo itself");
            return;
        }
        e.channel = int(ch);
        e.source = int(src);
        e.delay = int(delay);
        // The options are pairs of a word and its value in either order. Without them the volume
        // offset stays 0 and the pan -1.
        for (size_t i = 6; i < w.size(); i += 2) {
            std::string k = song_lower(w[i].text);
            if (i + 1 >= w.size()) {
                diag_->error(w[i].pos, "'" + w[i].text + "' needs a value");
                return;
            }
            long v;
            if (k == "volume") {
                if (!int_arg(w[i + 1], -63, 63, &v, "the echo's volume offset"))
                    return;
                e.volume = int(v);
            } else if (k == "pan") {
                std::string p = song_lower(w[i + 1].text);
                if (p == "l")
                    e.pan = PAN_LEFT;
                else if (p == "r")
                    e.pan = PAN_RIGHT;
                else if (p == "c")
                    e.pan = PAN_CENTRE;
                else {
                    diag_->error(w[i + 1].pos, "the echo's pan is l, r or c");
                    return;
                }
            } else {
                diag_->error(w[i].pos, "expected 'volume' or 'pan', found '" + w[i].text + "'");
                return;
            }
        }
        // A channel can be the target of one echo only, but the same source may feed several.
        for (const song_echo_t& o : song_->echoes)
            if (o.channel == e.channel) {
                diag_->error(w[1].pos, "channel " + std::to_string(ch) + " already is an echo");
                return;
            }
        song_->echoes.push_back(e);
    }

    // A repeat is written out as separate positions. "intro loop verse*2 chorus" gives the order
    // intro, verse, verse, chorus with loop at 1, so the loop index counts expanded positions.
    void order_words(const std::vector<word_t>& w, size_t from) {
        for (size_t i = from; i < w.size(); i++) {
            std::string s = w[i].text;
            if (song_lower(s) == "loop") {
                // loop starts at -1, so 0 already means set: a 'loop' in front of the first
                // pattern returns to the start.
                if (song_->loop >= 0)
                    diag_->error(w[i].pos, "the order list has a second 'loop'");
                else
                    song_->loop = int(song_->order.size());
                continue;
            }
            long times = 1;
            size_t star = s.find('*');
            if (star != std::string::npos) {
                if (!song_parse_int(s.substr(star + 1), &times) || times < 1 || times > 1000) {
                    diag_->error(song_at(w[i].pos, star), "a repeat count is '*N' with N from 1 to 1000");
                    continue;
                }
                s = s.substr(0, star);
            }
            // Only the form is checked. Unknown patterns are found by the walk, so the order may
            // come before the patterns it names.
            if (!name_arg({s, w[i].pos}, "pattern"))
                continue;
            const uint32_t max_order = input_->options->max_order;
            if (song_->order.size() + size_t(times) > max_order) {
                diag_->error(w[i].pos, "the order list may have at most " + std::to_string(max_order) +
                                           " positions");
                // Leaves the rest of the line out, so a list that is too long gives one error per
                // line and not one per word.
                return;
            }
            for (long k = 0; k < times; k++)
                song_->order.push_back({s, w[i].pos});
        }
    }

    void block_line(const std::vector<word_t>& w) {
        switch (block_) {
        case INSTRUMENT:
            instrument_line(w);
            break;
        case TRACK:
            track_words(w, 0);
            break;
        case PATTERN:
            pattern_line(w);
            break;
        case ORDER:
            order_words(w, 0);
            break;
        // Reached at the start of a file, after a directive that opens no block and after a block
        // head that was rejected.
        case NONE:
            diag_->error(w[0].pos, "unknown keyword '" + w[0].text + "'");
            break;
        }
    }
};

}  // namespace

// The caller must have put the song's name into diag->files at index `file`, as messages and
// includes look it up there, and must have set input->options. There is no result: success shows
// in diag->errors.
void song_parse(const std::string& text, int file, song_input_t* input, song_t* song, song_diag_t* diag) {
    parser_t p(input, song, diag);
    p.parse(text, file, 0);
}
