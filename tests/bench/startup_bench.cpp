// Start-up of the client against a bare Qt Widgets window (scripts/bench).
//
// Runs both programs in turns on the X display of DISPLAY, each run in a fresh
// process, and measures from the moment the program is started:
// - the time until its top-level window is mapped (the X server's MapNotify
//   for a window whose _NET_WM_PID is the started process);
// - its resident memory once it has settled after mapping: no CPU time spent
//   for a while. For the client without a stored session that is the welcome
//   page; the bare window then shows its one line.
// Prints the median of each over the runs and the client's ratios to the bare
// window. The client is pointed at a closed loopback port, so it never leaves
// the machine and reaches the welcome page without a server.
//
// Usage: startup_bench <client> <bare window> [runs]

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// A program that spends no CPU time for this long after mapping has settled.
constexpr auto kQuietFor = std::chrono::milliseconds(500);
constexpr auto kPollEvery = std::chrono::milliseconds(20);
constexpr auto kMapTimeout = std::chrono::seconds(30);
constexpr auto kSettleTimeout = std::chrono::seconds(20);
// The client's targets against the bare window.
constexpr double kTimeTarget = 1.2;
constexpr double kMemoryTarget = 1.3;

struct Sample
{
    double mapMs = 0;
    double rssMiB = 0;
    bool settled = false;
};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User and system CPU time of a process, in clock ticks.
std::optional<long long> cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The command name may hold spaces; the fields count from its closing parenthesis.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::atoll(field.c_str());
        if (index == 15) {
            stime = std::atoll(field.c_str());
            return utime + stime;
        }
    }
    return std::nullopt;
}

double rssMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

class Display
{
public:
    Display()
    {
        _connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(_connection)) {
            std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run)\n");
            std::exit(2);
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        _pidAtom = atom("_NET_WM_PID");
        xcb_flush(_connection);
    }

    ~Display() { xcb_disconnect(_connection); }

    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Drops what earlier runs left queued.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(_connection))
            std::free(event);
    }

    // Waits for a top-level window of `pid` to be mapped.
    bool waitForMap(pid_t pid, Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                bool ours = false;
                if (mapped) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    ours = !map->override_redirect && windowPid(map->window) == pid;
                }
                std::free(event);
                if (ours)
                    return true;
            }
            pollfd fd { xcb_get_file_descriptor(_connection), POLLIN, 0 };
            ::poll(&fd, 1, 5);
            if (xcb_connection_has_error(_connection))
                return false;
        }
        return false;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto cookie = xcb_intern_atom(_connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(_connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    pid_t windowPid(xcb_window_t window)
    {
        auto cookie = xcb_get_property(_connection, 0, window, _pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(_connection, cookie, nullptr);
        pid_t result = -1;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            result = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return result;
    }

    xcb_connection_t *_connection = nullptr;
    xcb_atom_t _pidAtom = 0;
};

pid_t start(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    for (const std::string &part : command)
        argv.push_back(const_cast<char *>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Their output is not measured; the terminal would only slow them down.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "startup_bench: cannot start %s: %s\n", argv[0], std::strerror(error));
        std::exit(2);
    }
    return pid;
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

Sample measure(Display &display, const std::vector<std::string> &command)
{
    display.drain();
    Sample sample;
    const Clock::time_point started = Clock::now();
    const pid_t pid = start(command);
    if (!display.waitForMap(pid, started + kMapTimeout)) {
        stop(pid);
        std::fprintf(stderr, "startup_bench: %s mapped no window\n", command.front().c_str());
        std::exit(1);
    }
    sample.mapMs = msSince(started);

    const Clock::time_point deadline = Clock::now() + kSettleTimeout;
    std::optional<long long> lastTicks = cpuTicks(pid);
    Clock::time_point quietSince = Clock::now();
    while (Clock::now() < deadline) {
        ::usleep(useconds_t(std::chrono::microseconds(kPollEvery).count()));
        const std::optional<long long> ticks = cpuTicks(pid);
        if (!ticks)
            break;
        if (ticks != lastTicks) {
            lastTicks = ticks;
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= kQuietFor) {
            sample.settled = true;
            break;
        }
    }
    sample.rssMiB = rssMiB(pid);
    stop(pid);
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench <client> <bare window> [runs]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    // Port 9 (discard) on loopback: nothing listens, so the client stays on the
    // welcome page and no address outside the machine is ever dialled.
    const std::vector<std::string> client { argv[1], "--server", "ws://127.0.0.1:9/ws" };
    const std::vector<std::string> bare { argv[2] };

    Display display;
    // One run of each unmeasured, so both start from warm file caches.
    measure(display, client);
    measure(display, bare);

    std::vector<double> clientMs, bareMs, clientMiB, bareMiB;
    int unsettled = 0;
    for (int run = 0; run < runs; ++run) {
        // In turns, the order swapped every run: a busy moment of the machine
        // falls on both.
        for (int turn = 0; turn < 2; ++turn) {
            const bool clientTurn = (turn == 0) == (run % 2 == 0);
            const Sample sample = measure(display, clientTurn ? client : bare);
            (clientTurn ? clientMs : bareMs).push_back(sample.mapMs);
            (clientTurn ? clientMiB : bareMiB).push_back(sample.rssMiB);
            unsettled += sample.settled ? 0 : 1;
        }
    }

    const double timeRatio = median(clientMs) / median(bareMs);
    const double memoryRatio = median(clientMiB) / median(bareMiB);
    std::printf("Start-up, median of %d runs in turns (window mapped; resident memory once settled)\n", runs);
    std::printf("  quorvelin (welcome page): %6.0f ms  %6.1f MiB\n", median(clientMs), median(clientMiB));
    std::printf("  bare Qt Widgets window:   %6.0f ms  %6.1f MiB\n", median(bareMs), median(bareMiB));
    std::printf("  quorvelin / bare:         %6.2fx    %6.2fx    (targets %.1fx and %.1fx: %s, %s)\n", timeRatio,
        memoryRatio, kTimeTarget, kMemoryTarget, timeRatio <= kTimeTarget ? "met" : "NOT met",
        memoryRatio <= kMemoryTarget ? "met" : "NOT met");
    if (unsettled > 0)
        std::printf("  %d runs never went quiet within %lld s; their memory was read then\n", unsettled,
            static_cast<long long>(kSettleTimeout.count()));
    std::fflush(stdout);
    return 0;
}
