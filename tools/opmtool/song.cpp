// The song compiler's entry points: read, resolve, play.
#include "song.h"

#include "song_local.h"

bool song_compile_text(const std::string& text, const std::string& name,
                       const song_options_t& options, reglog_t* log, song_messages_t* messages) {
    song_diag_t diag;
    diag.files.push_back(name);
    diag.out = messages;
    song_t song;
    song_parse(text, 0, &song, &diag);
    song_resolve_instruments(&song, &diag);
    if (diag.errors == 0)
        song_play(&song, options, log, &diag);
    return diag.errors == 0;
}

bool song_compile_file(const std::string& path, const song_options_t& options, reglog_t* log,
                       song_messages_t* messages) {
    std::string text;
    if (!reglog_read_file(path, &text)) {
        messages->push_back(path + ": error: cannot read the file");
        return false;
    }
    return song_compile_text(text, path, options, log, messages);
}
