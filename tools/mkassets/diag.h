// Messages of mkassets: each "file:line: error: text" (or without a line), in order. A run
// that met any error writes nothing it would have to trust and exits with status 1.
#pragma once

#include <string>
#include <vector>

struct diag_t {
    std::vector<std::string> errors;

    void error(const std::string& file, int line, const std::string& text) {
        errors.push_back(file + (line > 0 ? ":" + std::to_string(line) : "") + ": error: " + text);
    }
    void error(const std::string& file, const std::string& text) { error(file, 0, text); }
    bool ok() const { return errors.empty(); }
};
