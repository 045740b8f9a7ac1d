// The song compiler's entry points: read, resolve, play.
#include "song.h"

#include "infile.h"
#include "song_local.h"

bool song_compile_text(const std::string& text, const std::string& name,
                       const song_options_t& options, reglog_t* log, song_messages_t* messages) {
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
    if (diag.errors == 0)
        song_play(&song, options, log, &diag);
    return diag.errors == 0;
}

bool song_compile_file(const std::string& path, const song_options_t& options, reglog_t* log,
                       song_messages_t* messages) {
    std::string text, why;
    if (!infile_read(path, options.max_file_bytes, "a song file", &text, &why)) {
        messages->push_back(infile_printable(path) + ": error: " + why);
        return false;
    }
    return song_compile_text(text, path, options, log, messages);
}
