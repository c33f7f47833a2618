// Running the demo program on the headless compositor, or on its own, from a reliability test.
// Every run has a time-out: a run that hangs fails its test instead of stopping the suite.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "support/headless.h"

namespace tessary::testing_support {

// The programs sit next to the test program in the build's bin folder.
inline std::string program_path(const std::string& name) {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = length > 0 ? std::string(path, size_t(length)) : std::string();
    return self.substr(0, self.rfind('/') + 1) + name;
}

// The demo with the software device on the headless compositor; the script should end in
// `expect-exit`, so the compositor's status is the demo's.
inline Headless_Run run_demo(const std::string& script, std::vector<std::string> options = {},
                             std::vector<std::string> environment = {}, double timeout_seconds = 120) {
    environment.push_back("TESSARY_RENDERER=software");
    return run_headless({.script = script,
                         .options = options,
                         .program = {program_path("components")},
                         .environment = environment,
                         .timeout_seconds = timeout_seconds});
}

// Whether `text` has a line that is exactly `line`.
inline bool has_line(const std::string& text, const std::string& line) {
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        bool starts = at == 0 || text[at - 1] == '\n';
        bool ends = at + line.size() == text.size() || text[at + line.size()] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

inline size_t count_lines(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) count += 1;
    return count;
}

// The "client usage" lines of the compositor's sample-client command, in order.
struct Client_Usage {
    double seconds;
    long cpu_ms, resident_kib, requests, committed, answered;
};

inline std::vector<Client_Usage> client_usage(const std::string& output) {
    std::vector<Client_Usage> samples;
    for (size_t at = output.find("client usage: "); at != std::string::npos; at = output.find("client usage: ", at + 1)) {
        Client_Usage u = {};
        if (sscanf(output.c_str() + at,
                   "client usage: %lf s, cpu %ld ms, resident %ld KiB, requests %ld, frame callbacks %ld committed %ld answered",
                   &u.seconds, &u.cpu_ms, &u.resident_kib, &u.requests, &u.committed, &u.answered) == 6) {
            samples.push_back(u);
        }
    }
    return samples;
}

// Whether two screenshots differ inside the rectangle (logical = device pixels at scale 1).
inline bool region_differs(const Image& a, const Image& b, int x, int y, int width, int height) {
    for (int row = y; row < y + height; row += 1) {
        for (int column = x; column < x + width; column += 1) {
            if (a.pixel(column, row) != b.pixel(column, row)) return true;
        }
    }
    return false;
}

}  // namespace tessary::testing_support
