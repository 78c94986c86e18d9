// What slicing leaves resident once it is over, as a user who exports the slices of one model again
// and again leaves it: reads an STL file, then RUNS times (default 4) does what the slice export
// does (a transformed copy of the mesh, a slicer on it at tolerance 0.001 with each layer cut at its
// middle and contours merged, the layers made) and frees it all again, slicer, layers and copy.
// Prints the resident memory after reading, then after each run, and each run's figure above the
// one after reading. Nothing here gives memory back to the system: what stays is what the program
// and its libraries keep.
//
//   bench_slicememory IN.stl THICKNESS [RUNS]

#include "meshfile.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/tolerantslicer.h"

#include <QCoreApplication>
#include <QMatrix4x4>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The resident size of the process in MiB, from /proc/self/status; -1 where it cannot be read.
double residentMiB()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1.0;
    char line[256];
    double kib = -1.0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kib = std::strtod(line + 6, nullptr);
            break;
        }
    }
    std::fclose(status);
    return kib < 0.0 ? -1.0 : kib / 1024.0;
}

// One export's slicing, everything it made freed again; the number of layers.
int sliceOnce(const geom::StlMesh &mesh, float thickness)
{
    std::unique_ptr<geom::StlMesh> copy(mesh.transformed(QMatrix4x4()));
    int layers = 0;
    {
        geom::TolerantSlicer slicer(copy.get(), 0.001);
        slicer.setSampleOffset(double(thickness) / 2.0);
        slicer.setMergeContours(true);
        layers = int(slicer.extractSlices(thickness).size());
        slicer.setParent(nullptr);
    }
    return layers;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench_slicememory IN.stl THICKNESS [RUNS]\n");
        return 2;
    }
    const float thickness = std::strtof(argv[2], nullptr);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 4;
    if (!(thickness > 0.0f) || runs < 1)
        return 2;
    // Qt's message output sets itself up on its first message; the slicer's first one would
    // otherwise count with the first run.
    qInfo("bench_slicememory: slicing %s at %g", argv[1], double(thickness));
    const std::unique_ptr<geom::StlMesh> mesh = bench::readStl(argv[1]);
    if (!mesh) {
        std::fprintf(stderr, "bench_slicememory: cannot read %s\n", argv[1]);
        return 1;
    }
    const double afterReading = residentMiB();
    std::printf("facets              %d\n", int(mesh->indices().size()));
    std::printf("resident after reading %8.1f MiB\n", afterReading);
    for (int run = 1; run <= runs; ++run) {
        const int layers = sliceOnce(*mesh, thickness);
        const double resident = residentMiB();
        std::printf("after slicing %d      %8.1f MiB   (%+.1f MiB above reading; %d layers)\n", run, resident,
                    resident - afterReading, layers);
    }
    return 0;
}
