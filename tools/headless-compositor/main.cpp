// tessary-headless: options, the listening socket, the client started with --run, and the
// poll loop that serves clients, answers frame callbacks at the refresh rate and runs the
// script.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "tools/headless-compositor/headless.h"

using namespace tessary;

static void listen_on_socket(Headless* headless) {
    const char* runtime_directory = getenv("XDG_RUNTIME_DIR");
    if (!runtime_directory || !runtime_directory[0]) fatal("tessary-headless: XDG_RUNTIME_DIR is not set");
    {
        // The path is made on the heap because the loop resets temporary storage on every pass,
        // and the path has to last until finish unlinks it.
        Push_Allocator heap(heap_allocator());
        headless->socket_path = format("%/%", runtime_directory, headless->options.socket);
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for a terminating NUL. `address` starts zeroed, so the byte after the
    // copied path is already zero.
    if (headless->socket_path.count >= s64(sizeof address.sun_path)) {
        fatal("tessary-headless: the socket path % is too long", headless->socket_path);
    }
    memcpy(address.sun_path, headless->socket_path.data, size_t(headless->socket_path.count));

    // A socket file left behind by a compositor that is gone may be replaced; a live one not.
    s32 probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connection that succeeds means a compositor is alive on the path. A failure means the file
    // is stale or absent, so it is unlinked.
    if (connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fatal("tessary-headless: another compositor is listening on %", headless->socket_path);
    }
    close(probe);
    unlink(address.sun_path);

    // Bound under a passing name and renamed once listening: whoever waits for the socket to
    // appear can connect at once, never between bind and listen.
    sockaddr_un starting = address;
    s64 length = headless->socket_path.count;
    // The temporary name is the path plus "~", used only when that and its NUL still fit. The
    // two-byte copy writes both '~' and the NUL. For a path of length 20, '~' lands at 20 and NUL
    // at 21. When it does not fit, the socket is bound directly under the final name.
    bool renamed = length + 2 < s64(sizeof starting.sun_path);
    if (renamed) memcpy(starting.sun_path + length, "~", 2);
    unlink(starting.sun_path);
    headless->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A failure at any of socket, bind, listen or rename is fatal and reports errno.
    if (headless->listen_fd == -1 || bind(headless->listen_fd, reinterpret_cast<sockaddr*>(&starting), sizeof starting) != 0 ||
        listen(headless->listen_fd, 128) != 0 || (renamed && rename(starting.sun_path, address.sun_path) != 0)) {
        fatal("tessary-headless: could not listen on %: %", headless->socket_path, errno);
    }
}

static void start_client(Headless* headless) {
    const Array<const char*>& program = headless->options.program;
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == -1) fatal("tessary-headless: could not start %: %", program[0], errno);
    // The child undoes the blocked signals and the ignored SIGPIPE set up in main. Both would
    // otherwise be inherited by the program it runs.
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // The client must not outlive the compositor, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never arrive, so the
        // child exits at once. It uses 127, the shell's status for a command that could not be
        // run.
        if (getppid() != parent) _exit(127);
        setenv("WAYLAND_DISPLAY", temporary_c_string(headless->options.socket), 1);
        execvp(program[0], const_cast<char* const*>(program.data));
        log_error("tessary-headless: could not start %: %", program[0], strerror(errno));
        _exit(127);
    }
    headless->child = child;
}

static void reap_child(Headless* headless) {
    if (headless->child == 0) return;
    int status;
    pid_t done = waitpid(headless->child, &status, WNOHANG);
    if (done != headless->child) return;
    headless->child = 0;
    headless->child_exited = true;
    // An exit with code 3 is kept as 3. A death by SIGKILL (9) becomes 137.
    headless->child_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

[[noreturn]] static void finish(Headless* headless, int status) {
    // Queued events, such as protocol errors, go out before the process exits, and the socket file
    // is removed.
    for (s64 i = headless->clients.count - 1; i >= 0; i -= 1) flush_client(headless, headless->clients[i]);
    unlink(temporary_c_string(headless->socket_path));
    exit(status);
}

static bool callbacks_waiting(Headless* headless) {
    // While hidden, no frame callbacks are answered, so there is no reason to wake for a refresh.
    if (headless->hidden) return false;
    for (Surface* surface : headless->surfaces) {
        if (surface->frame_callbacks.count > 0) return true;
    }
    return false;
}

int main(int argument_count, char** arguments) {
    static Headless headless;
    headless.options = parse_options(argument_count, arguments);
    listen_on_socket(&headless);
    prepare_seat(&headless);
    prepare_dmabuf_table(&headless);
    open_script(&headless);

    // A reader of the trace that goes away must not end the compositor.
    signal(SIGPIPE, SIG_IGN);
    // These signals are blocked so that they arrive only through signal_fd, which the poll loop
    // reads.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    s32 signal_fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd == -1) fatal("tessary-headless: could not watch signals: %", errno);
    if (headless.options.program.count > 0) start_client(&headless);

    // For example, refresh 60 gives a period of about 0.0167 s.
    const f64 period = 1.0 / headless.options.refresh;
    const f64 sample_period = headless.options.sample_client_ms / 1000.0;
    headless.next_refresh = seconds_since_start() + period;
    headless.next_sample = seconds_since_start() + sample_period;
    Array<pollfd> polled = {};
    Array<u32> polled_clients = {};
    for (;;) {
        reset_temporary_storage();
        f64 now = seconds_since_start();
        // The refresh keeps its phase while nothing waits for it.
        if (headless.next_refresh < now) headless.next_refresh += std::ceil((now - headless.next_refresh) / period) * period;
        // A negative value means poll waits with no timeout. The refresh shortens it only while
        // some surface has callbacks waiting.
        f64 timeout = script_timeout(&headless);
        if (callbacks_waiting(&headless)) {
            f64 until_refresh = headless.next_refresh - now;
            if (timeout < 0 || until_refresh < timeout) timeout = until_refresh;
        }
        if (sample_period > 0) {
            f64 until_sample = headless.next_sample - now;
            // An overdue sample gives a timeout of zero, so poll returns at once.
            if (until_sample < 0) until_sample = 0;
            if (timeout < 0 || until_sample < timeout) timeout = until_sample;
        }

        // The slots are fixed: 0 is the listening socket, 1 the signals, 2 the script and 3 + i
        // client i. A script fd of -1 makes poll skip slot 2 while keeping the indices in place.
        polled.count = polled_clients.count = 0;
        array_add(&polled, pollfd{headless.listen_fd, POLLIN, 0});
        array_add(&polled, pollfd{signal_fd, POLLIN, 0});
        const Script& script = headless.script;
        bool script_polled = !script.done && script.wait == Script_Wait::NONE && !script.end_of_input;
        array_add(&polled, pollfd{script_polled ? script.fd : -1, POLLIN, 0});
        for (Headless_Client* client : headless.clients) {
            array_add(&polled, pollfd{client->fd, s16(POLLIN | (client->output.count > 0 ? POLLOUT : 0)), 0});
            // Client numbers are recorded because read_client may disconnect clients and shift
            // `headless.clients`. Looking each one up by number finds the right client, or skips
            // one that is gone.
            array_add(&polled_clients, client->number);
        }
        // The value is rounded up so that poll never wakes early: 0.0161 s becomes 17 ms.
        int timeout_ms = timeout < 0 ? -1 : int(std::ceil(timeout * 1000.0));
        int ready = poll(polled.data, nfds_t(polled.count), timeout_ms);
        if (ready == -1 && errno != EINTR) fatal("tessary-headless: poll failed: %", errno);

        if (polled[1].revents & POLLIN) {
            signalfd_siginfo info;
            // The descriptor is non-blocking, so every queued signal is drained. SIGTERM, SIGINT
            // and SIGHUP end the compositor with status 0.
            while (read(signal_fd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGCHLD) reap_child(&headless);
                if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT || info.ssi_signo == SIGHUP) finish(&headless, 0);
            }
        }
        if (polled[0].revents & POLLIN) accept_client(&headless);
        for (s64 i = 0; i < polled_clients.count; i += 1) {
            // Hang-ups and errors also go to read_client, which disconnects the client at the end
            // of its stream or on error.
            if (!(polled[3 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (Headless_Client* client : headless.clients) {
                if (client->number == polled_clients[i]) {
                    read_client(&headless, client);
                    break;
                }
            }
        }

        if (seconds_since_start() >= headless.next_refresh) {
            // The number of callbacks answered is passed to the script for its frame waits. The
            // tick then moves forward by exactly one period.
            script_frames_answered(&headless, answer_frame_callbacks(&headless));
            headless.next_refresh += period;
        }
        // POLLHUP counts as well, so the script sees the end of its input.
        run_script(&headless, (polled[2].revents & (POLLIN | POLLHUP)) != 0);
        if (sample_period > 0 && seconds_since_start() >= headless.next_sample) {
            sample_client(&headless);
            headless.next_sample += sample_period;
        }

        // Flushing runs from the last client down, because flush_client removes clients that are
        // gone and that must not shift ones not yet visited.
        for (s64 i = headless.clients.count - 1; i >= 0; i -= 1) flush_client(&headless, headless.clients[i]);
        // With --run, the compositor exits once the script is done and the child has exited, and
        // it passes on the child's status.
        if (headless.script.done && headless.options.program.count > 0 && headless.child_exited) {
            finish(&headless, headless.child_status);
        }
    }
}
