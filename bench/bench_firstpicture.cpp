// Where the time from a file to its first picture in the main window goes, and that of a drag's
// next frame, in one process:
//   read          the library's read of the file alone (StlReader, the finished mesh);
//   cache build   MeshDisplayCache::update of that mesh alone (and its upload with --buffers);
//   open          MainWindow::openFile: the read and what the window does with the model;
//   first frame   from the open's end to the first frame of the model drawn (the display cache
//                 built, the frame drawn and finished; 0 when the open drew it), and that frame's
//                 own time;
//   first hover   the first move of the pointer over the model, half a second after its first
//                 frame (events served meanwhile), as a user moves it once the model shows: the
//                 point under it read out, waiting for what is left of the build of the model's
//                 facet locator, which starts once that frame is drawn;
//   redraw        a frame of the same camera drawn again (the cache built): the first frame less
//                 this is what building the cache cost;
//   drag frame    from a move of the pointer with the right button held to the next frame drawn
//                 (and that frame's own time, as the view's timing message gives it).
//
//   bench_firstpicture FILE.stl [--runs R] [--dir DIR] [--buffers]
//
// Each figure is the median of R runs (default 3) after one warm-up run (the file into the page
// cache). The window is in its first-start state (settings of its own), with the display cache
// in client memory, or in buffer objects with --buffers (the Caching preference). Needs a display
// (scripts/with-display.sh); bench_firstpicture.sh times the whole program beside f3d.

#include "app/mainwindow.h"
#include "meshfile.h"
#include "windowbench.h"

#include "geom/mesh/stlmesh.h"
#include "view/glwidget.h"
#include "view/meshdisplaycache.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Between the model's first frame and the first move of the pointer over it.
constexpr int userPauseMs = 500;

// The frames the view reports through its timing messages (their own times in ms), and how many
// came before the last model was read.
std::vector<double> frameMs;
std::size_t framesBeforeModel = 0;

void countFrames(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg && context.category && !std::strcmp(context.category, "quarn.timing")) {
        const QString prefix = QStringLiteral("frame drawn in ");
        if (text.startsWith(QLatin1String("model read")))
            framesBeforeModel = frameMs.size();
        if (text.startsWith(prefix))
            frameMs.push_back(text.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toDouble());
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Serves events until a frame after the first `frames` was drawn; false after a minute without.
bool waitFrame(std::size_t frames)
{
    QElapsedTimer limit;
    limit.start();
    while (frameMs.size() <= frames) {
        if (limit.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Serves events until the view has drawn its camera; false after a minute without.
bool waitSettled(GLWidget *view)
{
    QElapsedTimer limit;
    limit.start();
    while (!view->isSettled()) {
        if (limit.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void sendMouse(GLWidget *view, QEvent::Type type, const QPoint &at, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    QMouseEvent event(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

} // namespace

int main(int argc, char **argv)
{
    // The heap as the program has it: the frames of a large mesh depend on it.
    Application::tuneHeap();
    int runs = 3;
    bool buffers = false;
    std::string dir, path;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--buffers"))
            buffers = true;
        else if (argv[i][0] != '-' && path.empty())
            path = argv[i];
        else
            path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: bench_firstpicture FILE.stl [--runs R] [--dir DIR] [--buffers]\n");
        return 2;
    }

    bench::WindowBench setup(argv, dir, "bench_firstpicture");
    qInstallMessageHandler(countFrames);
    QLoggingCategory::setFilterRules(QStringLiteral("quarn.timing.debug=true"));
    QSettings().setValue(QStringLiteral("PreferencesDialog/Caching"), buffers ? 2 : 0);
    if (!setup.isValid()) {
        std::fprintf(stderr, "bench_firstpicture: cannot create a working directory\n");
        return 1;
    }
    MainWindow window;
    window.show();
    auto *view = window.findChild<GLWidget *>(QStringLiteral("widget"));
    if (!view || !waitSettled(view)) {
        std::fprintf(stderr, "bench_firstpicture: the view draws no frame\n");
        return 1;
    }

    std::vector<double> read, build, open, first, firstDraws, redraw, hover, drag, dragDraws;
    int facets = 0;
    QElapsedTimer timer;
    const auto seconds = [&timer] { return timer.nsecsElapsed() / 1e9; };
    for (int i = 0; i <= runs; ++i) {
        window.closeFile();
        if (!waitSettled(view))
            return 1;

        timer.start();
        std::unique_ptr<geom::StlMesh> mesh = bench::readStl(path);
        const double readTime = seconds();
        if (!mesh) {
            std::fprintf(stderr, "bench_firstpicture: cannot read %s\n", path.c_str());
            return 1;
        }
        facets = mesh->indices().size();
        // The window's cache draws from client memory unless the user chose buffer objects.
        MeshDisplayCache cache;
        cache.setCaching(buffers);
        view->makeCurrent();
        timer.start();
        const bool built = cache.update(mesh.get(), 0) > 0;
        glFinish();
        const double buildTime = seconds();
        cache.clear();
        mesh.reset();
        if (!built) {
            std::fprintf(stderr, "bench_firstpicture: cannot build the display cache of %s\n", path.c_str());
            return 1;
        }

        timer.start();
        window.openFile(QString::fromStdString(path));
        const double openTime = seconds();
        // The model's first frame may come while the open runs (the window serves events during
        // its tasks) or after it.
        timer.start();
        const bool drawn = window.hasCurrentFile() && waitFrame(framesBeforeModel);
        const double firstTime = seconds();
        if (!drawn) {
            std::fprintf(stderr, "bench_firstpicture: the window shows no picture of %s\n", path.c_str());
            return 1;
        }

        // As a user moves the pointer over the model once it shows: a pixel of the middle row
        // that shows it (a torus shows its hole in the middle).
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < userPauseMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QPoint onModel(view->width() / 2, view->height() / 2);
        for (int x = onModel.x(); x < view->width(); ++x) {
            if (view->pixelRay(QPointF(x + 0.5, onModel.y() + 0.5)).onScene) {
                onModel.setX(x);
                break;
            }
        }
        timer.start();
        sendMouse(view, QEvent::MouseMove, onModel, Qt::NoButton, Qt::NoButton);
        const double hoverTime = seconds();

        timer.start();
        view->refresh(true);
        const double redrawTime = seconds();

        const QPoint centre(view->width() / 2, view->height() / 2);
        sendMouse(view, QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
        sendMouse(view, QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
        waitSettled(view);
        const std::size_t before = frameMs.size();
        timer.start();
        sendMouse(view, QEvent::MouseMove, centre + QPoint(20, 0), Qt::NoButton, Qt::RightButton);
        const bool dragged = waitFrame(before);
        const double dragTime = seconds();
        const double dragDraw = dragged ? frameMs[before] / 1e3 : 0.0;
        sendMouse(view, QEvent::MouseButtonRelease, centre + QPoint(20, 0), Qt::RightButton, Qt::NoButton);
        waitSettled(view);
        if (!dragged) {
            std::fprintf(stderr, "bench_firstpicture: the drag drew no frame\n");
            return 1;
        }
        if (i == 0)
            continue;
        read.push_back(readTime);
        build.push_back(buildTime);
        open.push_back(openTime);
        first.push_back(firstTime);
        firstDraws.push_back(frameMs[framesBeforeModel] / 1e3);
        redraw.push_back(redrawTime);
        hover.push_back(hoverTime);
        drag.push_back(dragTime);
        dragDraws.push_back(dragDraw);
    }
    std::printf("facets            %d\n", facets);
    std::printf("view              %dx%d%s\n", view->width(), view->height(),
                view->multiSampling() ? ", multisampled" : "");
    std::printf("read              %.3f s\n", bench::median(read));
    std::printf("cache build       %.3f s (of the read mesh, %s)\n", bench::median(build),
                buffers ? "buffer objects" : "client memory");
    std::printf("open              %.3f s\n", bench::median(open));
    std::printf("first frame       %.3f s (its draw %.3f s)\n", bench::median(first),
                bench::median(firstDraws));
    std::printf("first hover       %.4f s (%.1f s after the first frame)\n", bench::median(hover),
                userPauseMs / 1000.0);
    std::printf("redraw            %.3f s\n", bench::median(redraw));
    std::printf("drag frame        %.3f s (its draw %.3f s)\n", bench::median(drag),
                bench::median(dragDraws));
    std::printf("to first picture  %.3f s (open and first frame)\n",
                bench::median(open) + bench::median(first));
    return 0;
}
