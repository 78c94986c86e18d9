// The memory a slicer leaves behind: reads an STL file, then slices a transformed copy of it like
// the slice export (tolerance 0.001, each layer cut at its middle, the heap tuned as the program's,
// its freed memory given back once the copy is gone) several times in turn, each slicer and its
// layers gone before the next, as a user exporting again and again. Prints the resident size after
// reading and after each slicing is gone, and how far above the size after reading that lies; then
// the same once the C library's heaps have given their free memory back (malloc_trim), which tells
// memory the slicer kept from memory its heaps kept.
//
//   bench_slicememory IN.stl THICKNESS [RUNS] [--merge]

#include "app/application.h"
#include "meshfile.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/tolerantslicer.h"
#include "platform/largeblock.h"

#include <QCoreApplication>
#include <QMatrix4x4>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

double residentMiB()
{
    long pages = 0, resident = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0.0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int usage()
{
    std::fprintf(stderr, "usage: bench_slicememory IN.stl THICKNESS [RUNS] [--merge]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // The heap as the program has it: what stays with the process after a slicing depends on it.
    Application::tuneHeap();
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return usage();
    const float thickness = std::strtof(argv[2], nullptr);
    int runs = 4;
    bool merge = false;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--merge"))
            merge = true;
        else if ((runs = std::atoi(argv[i])) < 1)
            return usage();
    }
    if (!(thickness > 0.0f))
        return usage();
    std::unique_ptr<geom::StlMesh> mesh = bench::readStl(argv[1]);
    if (!mesh) {
        std::fprintf(stderr, "bench_slicememory: cannot read %s\n", argv[1]);
        return 1;
    }
    // Qt's message output set up first: the slicer's first debug line would add its pages.
    qInfo("bench_slicememory: slicing %s at %g, %d times", argv[1], double(thickness), runs);
    const double read = residentMiB();
    std::printf("after reading        %8.1f MiB   (%d facets)\n", read, int(mesh->indices().size()));
    std::vector<double> kept;
    for (int run = 1; run <= runs; ++run) {
        int layers = 0;
        {
            // As the export slices: a transformed copy of the mesh, the copy the slicer's parent.
            std::unique_ptr<geom::StlMesh> copy(mesh->transformed(QMatrix4x4()));
            geom::TolerantSlicer slicer(copy.get(), 0.001);
            slicer.setSampleOffset(double(thickness) / 2.0);
            slicer.setMergeContours(merge);
            layers = slicer.extractSlices(thickness).size();
            slicer.setParent(nullptr);
        }
        // As the export does once its copy is gone.
        platform::returnFreedMemory();
        const double after = residentMiB();
        kept.push_back(after - read);
        std::printf("after slicing %-3d    %8.1f MiB   (%+.1f MiB above reading; %d layers)\n", run, after,
                    after - read, layers);
    }
    malloc_trim(0);
    const double trimmed = residentMiB();
    std::printf("after malloc_trim    %8.1f MiB   (%+.1f MiB above reading)\n", trimmed, trimmed - read);
    return 0;
}
