// The song compiler's entry points: read, resolve, play.
#include "song.h"

#include "infile.h"
#include "song_local.h"

namespace {

// Compiles a song from memory or from a file into register writes. The text is parsed into a
// song_t, its instruments are resolved, and only when neither stage has counted an error is the
// song played into a sink. The entry points differ in where the text comes from and where the
// writes go: two gather them in a reglog_t through collector, the third passes on the caller's
// sink. All stages append to the same list of messages.
bool compile(const std::string& text, const std::string& name, const song_options_t& options,
             const reglog_sink_t& sink, song_messages_t* messages) {
    if (text.size() > options.max_file_bytes) {
        messages->push_back(infile_printable(name) + ": error: larger than " +
                            infile_size_text(options.max_file_bytes) + ", the most a song file may be");
        return false;
    }
    song_diag_t diag;
    diag.files.push_back(name);
    diag.out = messages;
    song_input_t input{&options};
    input.bytes = text.size();
    song_t song;
    song_parse(text, 0, &input, &song, &diag);
    song_resolve_instruments(&song, &diag);
    // Tested once after both stages, so one run can report the errors of parsing and of resolving
    // together.
    if (diag.errors)
        return false;
    // An error counted while playing fails the call even if song_play itself returns true.
    return song_play(&song, options, sink, &diag) && diag.errors == 0;
}

bool read(const std::string& path, const song_options_t& options, std::string* text, song_messages_t* messages) {
    std::string why;
    if (infile_read(path, options.max_file_bytes, "a song file", text, &why))
        return true;
    messages->push_back(infile_printable(path) + ": error: " + why);
    return false;
}

// A sink that keeps the whole log.
reglog_sink_t collector(reglog_t* log) {
    *log = reglog_t();
    // The sink keeps the bare pointer, so the log must outlive the compilation. The functions
    // capture nothing, as the sink takes plain function pointers; the log reaches them through
    // ctx.
    return {log,
            [](void* ctx, const reglog_rate_t& rate, int64_t loop, uint32_t end) {
                reglog_t* l = static_cast<reglog_t*>(ctx);
                l->rate = rate;
                l->loop = loop;
                l->end = end;
                return true;
            },
            [](void* ctx, const reglog_write_t& w) {
                static_cast<reglog_t*>(ctx)->writes.push_back(w);
                return true;
            }};
}

}  // namespace

bool song_compile_text(const std::string& text, const std::string& name, const song_options_t& options,
                       reglog_t* log, song_messages_t* messages) {
    return compile(text, name, options, collector(log), messages);
}

bool song_compile_file(const std::string& path, const song_options_t& options, reglog_t* log,
                       song_messages_t* messages) {
    std::string text;
    // The collector is made only after the file was read, so a file that cannot be read leaves
    // *log as it was.
    return read(path, options, &text, messages) && compile(text, path, options, collector(log), messages);
}

bool song_compile_file_to(const std::string& path, const song_options_t& options, const reglog_sink_t& sink,
                          song_messages_t* messages) {
    std::string text;
    return read(path, options, &text, messages) && compile(text, path, options, sink, messages);
}
