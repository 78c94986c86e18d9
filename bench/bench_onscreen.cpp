// Times a program to its first picture on the screen, and a drag to its next picture, by what the
// X server shows: one end point for any program, whatever the program says of itself.
//
//   bench_onscreen [--drag BUTTON] [--settle SECONDS] [--save FILE.ppm] [--trace] -- COMMAND [ARGUMENT...]
//
// COMMAND is started from here; the clock starts just before. Its view is found on the screen: in
// its largest top-level window, the largest window within it that covers at least a quarter of its
// parent, down to one that holds none (the window of a toolkit's GL view, or the top-level window
// itself for a program that draws there). The middle half of the view across and down, where a
// viewer shows its model and no status bar or panel changes, is read from the screen every few
// milliseconds, and each picture that differs from the one before is kept with the moment it was
// first seen. The program has settled when that picture has not changed for SECONDS (default 1)
// and the program used under 5 % of a processor meanwhile. "first" is then the moment from which
// on every picture matched the settled one (under 1 % of the pixels read differ): the model as it
// stays on the screen, not an empty view or a progress bar before it.
//
// With --drag, the pointer is put in the middle of the view, BUTTON (1 left, 2 middle, 3 right) is
// pressed, and once the picture has settled again the pointer is moved 20 pixels to the right
// (xdotool, as a hand on a mouse); "drag" is the time from the moment the X server has the pointer
// there to the first picture that differs from the settled one by the same measure. Then the
// button is released.
//
// --save writes the settled picture (the part read, every second pixel) as a PPM file; with
// --trace, which lists on standard error the moments of the pictures seen, each of them is saved
// too, as FILE.N.ppm, for a person to check what was timed.
//
// Prints "start S" (the moment of the start on the system's monotonic clock, to set the program's
// own messages against), "first S", "window WxH" and "view WxH" and, with --drag, "drag S"; the
// program is killed at the end. Exits with 1 when the program ends early, shows no window, or its
// picture does not settle or change within ten minutes; with 2 for a wrong command line.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every second pixel of every second row of the middle half is read.
constexpr int SampleStep = 2;
// A pixel differs when one of its channels moved by more than this (of 255).
constexpr int ChannelTolerance = 16;
// Two pictures match when fewer than this share of their pixels differ; a drag's picture is told
// from the one before by the same measure.
constexpr double MatchShare = 0.01;
// Settled: the program used less than this share of one processor.
constexpr double IdleShare = 0.05;
constexpr double LimitSeconds = 600;
// Smaller windows (tooltips, helper windows of toolkits) are not the program's picture.
constexpr int MinimumSide = 64;
constexpr int DragPixels = 20;
constexpr double PressPause = 0.1;
constexpr double DragSettle = 0.5;
constexpr auto PollPause = std::chrono::milliseconds(2);

struct Area
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Area &other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

struct Picture
{
    double seen = 0; // seconds since the start
    Area window;
    Area view;
    Area read;
    std::vector<std::uint32_t> pixels;
};

// The program measured, ended with the measurement however that ends.
pid_t measured = 0;

[[noreturn]] void fail(const std::string &text)
{
    std::fprintf(stderr, "bench_onscreen: %s\n", text.c_str());
    if (measured > 0)
        ::kill(measured, SIGKILL);
    std::exit(1);
}

int ignoreErrors(Display *, XErrorEvent *)
{
    // note: a window may go between the listing of the windows and the question about it.
    return 0;
}

// The processor time the process has used, in seconds (all its threads).
double processorSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int number = 3; number <= 15 && (fields >> field); ++number) {
        if (number >= 14)
            ticks += std::atof(field.c_str());
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

pid_t start(const std::vector<char *> &command)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(command[0], command.data());
        std::perror(command[0]);
        ::_exit(127);
    }
    if (pid < 0)
        fail("cannot start a process");
    return pid;
}

void runToEnd(std::vector<char *> command)
{
    command.push_back(nullptr);
    int status = 0;
    if (::waitpid(start(command), &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(std::string(command[0]) + " failed");
}

class ScreenReader
{
public:
    // Times are told from started on.
    ScreenReader(pid_t program, Clock::time_point started)
        : m_program(program)
        , m_start(started)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            fail("no display");
        XSetErrorHandler(ignoreErrors);
        m_root = DefaultRootWindow(m_display);
        m_screenWidth = DisplayWidth(m_display, DefaultScreen(m_display));
        m_screenHeight = DisplayHeight(m_display, DefaultScreen(m_display));
    }
    ~ScreenReader() { XCloseDisplay(m_display); }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }
    Display *display() const { return m_display; }
    Window root() const { return m_root; }

    // Reads the screen once; false when the program shows no window yet.
    bool read(Picture &picture)
    {
        Area view;
        if (!viewArea(picture.window, view))
            return false;
        picture.view = view;
        Area &read = picture.read;
        read.x = std::max(0, view.x + view.width / 4);
        read.y = std::max(0, view.y + view.height / 4);
        read.width = std::min(view.width / 2, m_screenWidth - read.x);
        read.height = std::min(view.height / 2, m_screenHeight - read.y);
        if (read.width <= 0 || read.height <= 0)
            return false;
        picture.seen = seconds();
        XImage *image = XGetImage(m_display, m_root, read.x, read.y, unsigned(read.width),
                                  unsigned(read.height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        picture.pixels.clear();
        for (int y = 0; y < read.height; y += SampleStep) {
            for (int x = 0; x < read.width; x += SampleStep)
                picture.pixels.push_back(std::uint32_t(XGetPixel(image, x, y)));
        }
        XDestroyImage(image);
        return true;
    }

    // Reads the screen until the picture has not changed for `settle` seconds while the program
    // stayed idle; the pictures seen, each differing from the one before, are appended to `seen`.
    void waitSettled(double settle, std::vector<Picture> &seen)
    {
        std::deque<std::pair<double, double>> load;
        double changed = seconds();
        for (;;) {
            const double now = seconds();
            if (now > LimitSeconds)
                fail("the picture did not settle");
            int status = 0;
            if (::waitpid(m_program, &status, WNOHANG) == m_program)
                fail("the program ended early");
            Picture picture;
            if (read(picture) && (seen.empty() || differs(seen.back(), picture, 0))) {
                seen.push_back(std::move(picture));
                changed = seen.back().seen;
            }
            load.emplace_back(now, processorSeconds(m_program));
            while (load.size() > 1 && load[1].first <= now - settle)
                load.pop_front();
            const bool still = !seen.empty() && now - changed >= settle;
            const bool idle =
                load.front().first <= now - settle &&
                load.back().second - load.front().second < IdleShare * (now - load.front().first);
            if (still && idle)
                return;
            std::this_thread::sleep_for(PollPause);
        }
    }

    // Whether more than `share` of the pixels of the two pictures differ (any, for 0), or they were
    // read from different places.
    static bool differs(const Picture &a, const Picture &b, double share)
    {
        return differentShare(a, b) > share;
    }

    // The share of the pixels of the two pictures that differ; 1 when they were read from
    // different places.
    static double differentShare(const Picture &a, const Picture &b)
    {
        if (!(a.read == b.read) || a.pixels.size() != b.pixels.size() || a.pixels.empty())
            return 1;
        std::size_t different = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int p = int((a.pixels[i] >> shift) & 0xff);
                const int q = int((b.pixels[i] >> shift) & 0xff);
                if (std::abs(p - q) > ChannelTolerance) {
                    ++different;
                    break;
                }
            }
        }
        return double(different) / double(a.pixels.size());
    }

    std::pair<int, int> pointer() const
    {
        Window rootReturn, child;
        int x = -1, y = -1, windowX, windowY;
        unsigned mask;
        XQueryPointer(m_display, m_root, &rootReturn, &child, &x, &y, &windowX, &windowY, &mask);
        return {x, y};
    }

private:
    // The largest viewable window of `parent` of at least `least` pixels; 0 when there is none.
    Window largestChild(Window parent, long least, long *size) const
    {
        Window rootReturn, parentReturn;
        Window *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, parent, &rootReturn, &parentReturn, &children, &count))
            return 0;
        Window largest = 0;
        long area = least - 1;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) ||
                attributes.map_state != IsViewable || attributes.c_class != InputOutput ||
                attributes.width < MinimumSide || attributes.height < MinimumSide)
                continue;
            if (long(attributes.width) * attributes.height > area) {
                area = long(attributes.width) * attributes.height;
                largest = children[i];
            }
        }
        if (children)
            XFree(children);
        *size = area;
        return largest;
    }

    // The program's view: in its largest top-level window, the largest window within it that
    // covers at least a quarter of its parent, down to one that holds none (a toolkit's window
    // for a GL view, or the whole window of a program that draws in its top-level window).
    bool viewArea(Area &window, Area &view) const
    {
        long size = 0;
        Window top = largestChild(m_root, 0, &size);
        if (!top)
            return false;
        Window current = top;
        for (;;) {
            long inner = 0;
            const Window child = largestChild(current, (size + 3) / 4, &inner);
            if (!child)
                break;
            current = child;
            size = inner;
        }
        return areaOf(top, window) && areaOf(current, view);
    }

    bool areaOf(Window w, Area &area) const
    {
        XWindowAttributes attributes;
        Window child;
        if (!XGetWindowAttributes(m_display, w, &attributes) ||
            !XTranslateCoordinates(m_display, w, m_root, 0, 0, &area.x, &area.y, &child))
            return false;
        area.width = attributes.width;
        area.height = attributes.height;
        return true;
    }

    pid_t m_program;
    Clock::time_point m_start;
    Display *m_display = nullptr;
    Window m_root = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
};

void save(const Picture &picture, const char *path)
{
    std::FILE *file = std::fopen(path, "wb");
    if (!file)
        fail(std::string("cannot write ") + path);
    const int width = (picture.read.width + SampleStep - 1) / SampleStep;
    const int height = (picture.read.height + SampleStep - 1) / SampleStep;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (const std::uint32_t pixel : picture.pixels) {
        const unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8),
                                      (unsigned char)pixel};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

void usage()
{
    std::fprintf(stderr,
                 "usage: bench_onscreen [--drag BUTTON] [--settle SECONDS] [--save FILE.ppm] [--trace] "
                 "-- COMMAND [ARGUMENT...]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    int button = 0;
    double settle = 1.0;
    const char *saved = nullptr;
    bool trace = false;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--drag") && i + 1 < argc)
            button = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--settle") && i + 1 < argc)
            settle = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--save") && i + 1 < argc)
            saved = argv[++i];
        else if (!std::strcmp(argv[i], "--trace"))
            trace = true;
        else
            usage();
    }
    if (i + 1 >= argc || button < 0 || button > 3 || settle <= 0)
        usage();
    std::vector<char *> command(argv + i + 1, argv + argc);
    command.push_back(nullptr);

    const Clock::time_point started = Clock::now();
    const pid_t program = start(command);
    measured = program;
    // The screen's clock begins before the process, as the user's wait does.
    ScreenReader screen(program, started);

    std::vector<Picture> seen;
    screen.waitSettled(settle, seen);
    const Picture &settled = seen.back();
    std::size_t first = seen.size() - 1;
    while (first > 0 && !ScreenReader::differs(seen[first - 1], settled, MatchShare))
        --first;
    if (trace) {
        for (std::size_t n = 0; n < seen.size(); ++n) {
            const Picture &picture = seen[n];
            std::fprintf(stderr, "seen %.3f view %dx%d, %.1f %% differs from the settled picture\n",
                         picture.seen, picture.view.width, picture.view.height,
                         100 * ScreenReader::differentShare(picture, settled));
            if (saved)
                save(picture, (std::string(saved) + "." + std::to_string(n) + ".ppm").c_str());
        }
    }
    std::printf("start %.3f\n", std::chrono::duration<double>(started.time_since_epoch()).count());
    std::printf("first %.3f\n", seen[first].seen);
    std::printf("window %dx%d\n", settled.window.width, settled.window.height);
    std::printf("view %dx%d\n", settled.view.width, settled.view.height);
    if (saved)
        save(settled, saved);

    if (button > 0) {
        const Area view = settled.view;
        const int x = view.x + view.width / 2;
        const int y = view.y + view.height / 2;
        const std::string buttonText = std::to_string(button);
        const std::string xText = std::to_string(x), yText = std::to_string(y);
        const std::string movedText = std::to_string(x + DragPixels);
        char xdotool[] = "xdotool", mousemove[] = "mousemove", mousedown[] = "mousedown",
             mouseup[] = "mouseup";
        runToEnd({xdotool, mousemove, const_cast<char *>(xText.c_str()), const_cast<char *>(yText.c_str())});
        std::vector<Picture> pressed;
        screen.waitSettled(DragSettle, pressed);
        runToEnd({xdotool, mousedown, const_cast<char *>(buttonText.c_str())});
        std::this_thread::sleep_for(std::chrono::duration<double>(PressPause));
        pressed.clear();
        screen.waitSettled(DragSettle, pressed);
        const Picture before = pressed.back();

        std::vector<char *> move = {xdotool, mousemove, const_cast<char *>(movedText.c_str()),
                                    const_cast<char *>(yText.c_str()), nullptr};
        const pid_t mover = start(move);
        double moved = -1;
        while (moved < 0) {
            if (screen.pointer().first == x + DragPixels)
                moved = screen.seconds();
            if (screen.seconds() > LimitSeconds)
                fail("the pointer did not move");
        }
        Picture picture;
        for (;;) {
            if (screen.read(picture) && ScreenReader::differs(before, picture, MatchShare))
                break;
            if (screen.seconds() - moved > LimitSeconds)
                fail("the drag drew no picture");
            int status = 0;
            if (::waitpid(program, &status, WNOHANG) == program)
                fail("the program ended early");
            std::this_thread::sleep_for(PollPause);
        }
        std::printf("drag %.3f\n", picture.seen - moved);
        ::waitpid(mover, nullptr, 0);
        runToEnd({xdotool, mouseup, const_cast<char *>(buttonText.c_str())});
    }
    std::fflush(stdout);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    return 0;
}
