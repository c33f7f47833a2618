/*
 * Starts the headless compositor as a child process in a fresh temporary directory, optionally
 * with a client program, and collects what it leaves behind. start_headless writes the script,
 * forks and execs the compositor with its output sent to files, then polls until its socket
 * appears. connect_to_headless opens a Unix socket to it. finish_headless waits until the deadline
 * they share, kills the compositor on time-out, splits standard output into parsed trace lines and
 * plain output, loads the PNG files in the directory and then removes it. The Headless_Server
 * destructor kills and reaps a compositor still running and removes the directory, so a server
 * that finish_headless has already emptied (pid -1, directory cleared) is left alone.
 */
#include "support/headless.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessary::testing_support {

static constexpr const char* SOCKET_NAME = "wayland-test";

// A monotonic clock is used so that changes to the wall clock neither shorten nor extend the
// time-out.
static double monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The compositor sits next to the test programs in the build's bin folder.
static std::string compositor_path() {
    char path[4096];
    // readlink does not add a terminator, so the length is used explicitly. If it fails, self is
    // empty, rfind gives npos, npos + 1 wraps to 0, and the result is the bare name, which execv
    // resolves against the child's working directory.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = length > 0 ? std::string(path, size_t(length)) : std::string();
    return self.substr(0, self.rfind('/') + 1) + "tessary-headless";
}

static std::string read_file(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return text;
    char chunk[65536];
    // Reads in 64 KiB chunks until fread returns 0; a file that cannot be opened gives an empty
    // string.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    fclose(file);
    return text;
}

// Open and write errors are ignored.
static void write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// If mkdtemp fails, the returned server has pid -1 and an empty directory, which finish_headless
// reports as a failed start.
Headless_Server start_headless(const Headless_Options& options) {
    Headless_Server server;
    char directory[] = "/tmp/tessary-headless-XXXXXX";
    if (!mkdtemp(directory)) return server;
    server.directory = directory;
    server.socket_path = server.directory + "/" + SOCKET_NAME;
    // This decides later whether finish_headless must end the compositor with SIGTERM or wait for
    // it to exit by itself.
    server.has_program = !options.program.empty();
    // The script is passed by the relative name "script", which resolves because the child changes
    // into the directory before exec.
    write_file(server.directory + "/script", options.script);

    // The socket is named without a path, yet start_headless waits for directory/wayland-test;
    // that path relies on the child's XDG_RUNTIME_DIR being this directory.
    std::vector<std::string> arguments = {compositor_path(), "--socket", SOCKET_NAME, "--script", "script"};
    if (options.trace) arguments.push_back("--trace");
    // Extra options come after --trace and before --run, so everything after "--" is only the
    // client's command line.
    arguments.insert(arguments.end(), options.options.begin(), options.options.end());
    if (!options.program.empty()) {
        arguments.push_back("--run");
        arguments.push_back("--");
        arguments.insert(arguments.end(), options.program.begin(), options.program.end());
    }
    std::vector<char*> argv;
    // argv points into the strings of arguments, so arguments must stay alive and unchanged until
    // execv.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string stdout_path = server.directory + "/stdout", stderr_path = server.directory + "/stderr";

    // The deadline is set before fork, so the startup wait and finish_headless share one budget:
    // with 120 seconds and 3 spent starting, 117 remain for the run.
    server.deadline = monotonic_seconds() + options.timeout_seconds;
    server.pid = fork();
    if (server.pid == 0) {
        // Output goes to files, so nobody has to drain a pipe while the test runs a client.
        int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        // Exit code 126 marks a failed setup in the child and 127 a failed exec; finish_headless
        // reports either as the run's status.
        if (out < 0 || err < 0 || in < 0 || chdir(server.directory.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The child does not inherit an outer session's WAYLAND_DISPLAY.
        setenv("XDG_RUNTIME_DIR", server.directory.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // putenv keeps the pointer it is given, so each entry is duplicated. The entries are
        // applied last, so they can override XDG_RUNTIME_DIR.
        for (const std::string& entry : options.environment) putenv(strdup(entry.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    // If pidfd_open fails this is -1, and wait_until falls back to checking every 5 ms.
    server.pid_fd = int(syscall(SYS_pidfd_open, server.pid, 0));

    // Ready once the socket exists; a compositor that fails before that is collected by finish.
    struct stat file;
    while (stat(server.socket_path.c_str(), &file) != 0 && monotonic_seconds() < server.deadline) {
        siginfo_t info = {};
        // WNOWAIT leaves an exited child unreaped, so finish_headless can still collect its
        // status. A waitid error or a nonzero si_pid ends the wait early.
        if (waitid(P_PID, id_t(server.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) break;
        pollfd none = {-1, 0, 0};
        // A poll with no descriptors is a 2 ms sleep.
        poll(&none, 0, 2);
    }
    // Returns even when the socket never appeared; connect_to_headless then fails and returns -1.
    return server;
}

int connect_to_headless(const Headless_Server& server) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for a terminator, so the length must be strictly smaller. The zeroed
    // address supplies that terminator after the memcpy.
    if (server.socket_path.size() >= sizeof address.sun_path) return -1;
    memcpy(address.sun_path, server.socket_path.c_str(), server.socket_path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits for the process until the deadline; false on time-out.
static bool wait_until(Headless_Server* server, int* status) {
    for (;;) {
        pid_t done = waitpid(server->pid, status, WNOHANG);
        if (done == server->pid) return true;
        double left = server->deadline - monotonic_seconds();
        if (left <= 0) return false;
        // The remaining time plus one millisecond, so the poll does not wake just short of the
        // deadline and spin: 0.0004 s left gives 0 + 1 = 1 ms.
        int slice_ms = int(left * 1000) + 1;
        // A pidfd becomes readable when the process exits, so the poll returns as soon as it does.
        if (server->pid_fd >= 0) {
            pollfd exited = {server->pid_fd, POLLIN, 0};
            poll(&exited, 1, slice_ms);
        } else {
            pollfd none = {-1, 0, 0};
            poll(&none, 0, slice_ms < 5 ? slice_ms : 5);  // no pidfd: look again shortly
        }
    }
}

// Deletes only the entries directly inside, then the directory itself; it does not descend into
// subdirectories.
static void remove_directory(const std::string& path) {
    DIR* directory = opendir(path.c_str());
    if (!directory) return;
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((path + "/" + name).c_str());
    }
    closedir(directory);
    rmdir(path.c_str());
}

// The moved-from server is left with pid -1, pid_fd -1 and no directory, so its destructor neither
// kills, closes nor removes anything.
Headless_Server::Headless_Server(Headless_Server&& other) noexcept
    : pid(other.pid), pid_fd(other.pid_fd), directory(std::move(other.directory)),
      socket_path(std::move(other.socket_path)), has_program(other.has_program), deadline(other.deadline) {
    other.pid = -1;
    other.pid_fd = -1;
    other.directory.clear();
}

// Acts only on a server that finish_headless has not emptied. SIGKILL is followed by a blocking
// waitpid so that no zombie remains.
Headless_Server::~Headless_Server() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (pid_fd >= 0) close(pid_fd);
    if (!directory.empty()) remove_directory(directory);
}

Headless_Run finish_headless(Headless_Server* server) {
    Headless_Run run;
    // A pid of -1 covers both a failed mkdtemp and a failed fork.
    if (server->pid <= 0) {
        run.errors = "the compositor could not be started";
        return run;
    }
    // With no client the compositor has no reason to exit, so it is asked to stop. With a client
    // it is awaited until it exits by itself.
    if (!server->has_program) kill(server->pid, SIGTERM);
    int status = 0;
    if (!wait_until(server, &status)) {
        run.timed_out = true;
        kill(server->pid, SIGKILL);  // its client dies with it
        waitpid(server->pid, &status, 0);
    } else {
        // A death by signal maps to 128 plus the signal number: SIGTERM (15) gives 143. On
        // time-out status stays -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // pid and pid_fd are cleared so that the destructor does not signal or close them a second
    // time.
    if (server->pid_fd >= 0) close(server->pid_fd);
    server->pid = -1;
    server->pid_fd = -1;

    std::string output = read_file(server->directory + "/stdout");
    run.errors = read_file(server->directory + "/stderr");
    // Splits on newlines, and a last line without a newline is still taken. Lines that parse as
    // trace go to trace; client connect and disconnect notices are dropped; everything else goes
    // to output.
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string text = output.substr(start, end - start);
        Trace_Line line;
        if (parse_trace_line(text, &line)) {
            run.trace.push_back(line);
            run.trace_text.push_back(text);
        } else if (!(text.size() > 1 && text[0] == 'C' && (text.ends_with(" connected") || text.ends_with(" disconnected")))) {
            run.output += text + "\n";
        }
        start = end + 1;
    }

    // Each .png file in the directory is loaded and keyed by its file name; files that fail to
    // decode are skipped.
    if (DIR* directory = opendir(server->directory.c_str())) {
        while (dirent* entry = readdir(directory)) {
            std::string name = entry->d_name;
            Image image;
            if (name.ends_with(".png") && read_png(server->directory + "/" + name, &image)) run.screenshots[name] = image;
        }
        closedir(directory);
    }
    // The directory name is cleared after removal, so the destructor has nothing left to remove.
    remove_directory(server->directory);
    server->directory.clear();
    return run;
}

bool parse_trace_line(const std::string& text, Trace_Line* line) {
    // C<client> <direction> <interface>#<object>.<message>(<arguments>)
    size_t space = text.find(' ');
    // Parsing "C1 > wl_surface#3.attach(wl_buffer#5, 0, 0)": the space is at index 2 and the
    // direction at 3, and the interface starts at index 5, which must lie inside the text.
    if (text.size() < 8 || text[0] != 'C' || space == std::string::npos || space + 3 >= text.size()) return false;
    char direction = text[space + 1];
    if ((direction != '<' && direction != '>') || text[space + 2] != ' ') return false;
    // The searches start after the direction marker and must find '#', '.' and '(' in that order,
    // with ')' last. A '#' or '.' inside the arguments comes after the first ones found, so it
    // does not matter.
    size_t hash = text.find('#', space + 3), dot = text.find('.', space + 3), open = text.find('(', space + 3);
    if (hash == std::string::npos || dot == std::string::npos || open == std::string::npos || !(hash < dot && dot < open) ||
        text.back() != ')') {
        return false;
    }
    // atoi stops at the space, so "C12 > ..." gives 12; strtoul below likewise stops at the '.'.
    line->client = atoi(text.c_str() + 1);
    line->request = direction == '>';
    line->interface = text.substr(space + 3, hash - space - 3);
    line->object = u32(strtoul(text.c_str() + hash + 1, nullptr, 10));
    line->message = text.substr(dot + 1, open - dot - 1);
    // Drops the outer parentheses: the length runs from after '(' to before the final ')'.
    line->arguments = text.substr(open + 1, text.size() - open - 2);
    line->text = text;
    return true;
}

// x and y must lie inside the image. The bytes 255, 0, 0, 255 give 0xFF0000FF.
u32 Image::pixel(int x, int y) const {
    const u8* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

bool read_png(const std::string& path, Image* image) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // The format is set before the buffer is sized, so PNG_IMAGE_SIZE is width × height × 4; the
    // stride of 0 in the finish call means packed rows.
    png.format = PNG_FORMAT_RGBA;
    image->width = int(png.width);
    image->height = int(png.height);
    image->rgba.assign(PNG_IMAGE_SIZE(png), 0);
    // If finishing fails, width, height and rgba have already been set, but the function returns
    // false.
    bool read = png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return read;
}

// The pointer points into screenshots and stays valid only while the run lives and the map is
// unchanged.
const Image* Headless_Run::screenshot(const std::string& name) const {
    auto found = screenshots.find(name);
    return found == screenshots.end() ? nullptr : &found->second;
}

// The pointers point into trace, in trace order.
std::vector<const Trace_Line*> Headless_Run::find(const std::string& interface, const std::string& message) const {
    std::vector<const Trace_Line*> lines;
    for (const Trace_Line& line : trace) {
        if (line.interface == interface && line.message == message) lines.push_back(&line);
    }
    return lines;
}

std::string Headless_Run::report() const {
    std::string text = "status " + std::to_string(status) + (timed_out ? " (timed out)" : "") + "\n";
    text += "-- standard output:\n" + output + "-- standard error:\n" + errors + "-- trace (last 60 lines):\n";
    // Only the last 60 trace lines are kept: with 100 lines, printing starts at index 40.
    size_t first = trace_text.size() > 60 ? trace_text.size() - 60 : 0;
    for (size_t i = first; i < trace_text.size(); i += 1) text += trace_text[i] + "\n";
    return text;
}

}  // namespace tessary::testing_support
