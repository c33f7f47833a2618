// Running clients on the headless compositor (build/bin/tessary-headless) from a test.
//
// Each run gets a private directory that is its XDG_RUNTIME_DIR and working directory, so
// screenshots named with relative paths land there; after the run the trace is parsed into
// lines, the screenshots are read and the directory is removed. Every run has a time-out after
// which the compositor and its client are killed, so a test fails instead of hanging.
//
//     Headless_Run run = run_headless({.script = "wait-frames 10\nscreenshot shot.png\nclose\n",
//                                      .options = {"--size", "640x480"},
//                                      .program = {"weston-simple-shm"}});
//     EXPECT_EQ(run.status, 0);
//     const Image* shot = run.screenshot("shot.png");
//     EXPECT_FALSE(run.find("xdg_surface", "ack_configure").empty());
//
// A client inside the test process connects to a compositor started without a program:
//
//     Headless_Server server = start_headless({.script = ""});
//     int fd = connect_to_headless(server);   // ... talk Wayland over fd ...
//     Headless_Run run = finish_headless(&server);
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tessary/base/types.h"

namespace tessary::testing_support {

struct Headless_Options {
    std::string script;                    // commands, one per line
    std::vector<std::string> options;      // compositor options, e.g. {"--keymap", "us:intl"}
    std::vector<std::string> program;      // the client and its arguments; empty for none
    std::vector<std::string> environment;  // NAME=value entries added for the compositor and client
    double timeout_seconds = 120;
    bool trace = true;
};

// One line of the compositor's trace: "C1 > wl_surface#3.attach(wl_buffer#5, 0, 0)".
struct Trace_Line {
    int client = 0;
    bool request = false;  // from the client ('>'); else an event to it ('<')
    std::string interface;
    u32 object = 0;
    std::string message;
    std::string arguments;  // as written between the parentheses
    std::string text;       // the whole line
};

struct Image {
    int width = 0, height = 0;
    std::vector<u8> rgba;  // rows top first, straight alpha

    // 0xRRGGBBAA
    u32 pixel(int x, int y) const;
};

struct Headless_Run {
    int status = -1;  // the compositor's exit status: the client's once the script is done
    bool timed_out = false;
    std::vector<Trace_Line> trace;
    std::vector<std::string> trace_text;  // the same lines as written, for printing on failure
    std::string output;                   // standard output without the trace (the client's too)
    std::string errors;                   // standard error of the compositor and the client
    std::map<std::string, Image> screenshots;  // by file name

    const Image* screenshot(const std::string& name) const;
    // The lines of one message, in order; `interface` and `message` as in the protocol.
    std::vector<const Trace_Line*> find(const std::string& interface, const std::string& message) const;
    // Everything the run printed, for a failure message.
    std::string report() const;
};

// Owns the compositor process and the directory: a test that stops early (a failed ASSERT)
// still leaves neither behind.
struct Headless_Server {
    pid_t pid = -1;
    int pid_fd = -1;
    std::string directory;
    std::string socket_path;
    bool has_program = false;
    double deadline = 0;  // monotonic seconds

    Headless_Server() = default;
    Headless_Server(Headless_Server&& other) noexcept;
    Headless_Server(const Headless_Server&) = delete;
    Headless_Server& operator=(const Headless_Server&) = delete;
    ~Headless_Server();
};

// Starts the compositor (and its client, when `program` is given) in a private directory.
Headless_Server start_headless(const Headless_Options& options);
// A connected socket to the compositor, or -1.
int connect_to_headless(const Headless_Server& server);
// Waits for the compositor to exit (ending it first when it runs without a program), kills it
// at the deadline, and collects everything.
Headless_Run finish_headless(Headless_Server* server);

inline Headless_Run run_headless(const Headless_Options& options) {
    Headless_Server server = start_headless(options);
    return finish_headless(&server);
}

bool parse_trace_line(const std::string& text, Trace_Line* line);
bool read_png(const std::string& path, Image* image);

}  // namespace tessary::testing_support
