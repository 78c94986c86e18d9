/*
 * Reads STL files into meshes, compares two meshes facet by facet, and turns a benchmark's
 * arguments into the STL file it works on, writing a generated torus when no file is named.
 */
#include "meshfile.h"

#include "surfacegen.h"

#include "geom/formats/stlreader.h"
#include "geom/mesh/stlmesh.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace bench {

std::unique_ptr<geom::StlMesh> readStl(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    geom::StlReader reader(&file);
    // The reader's result is taken as is, so a null from it reaches the caller unchanged.
    return std::unique_ptr<geom::StlMesh>(reader.read());
}

bool sameMesh(const geom::StlMesh &a, const geom::StlMesh &b)
{
    if (a.vertices() != b.vertices() || a.indices().size() != b.indices().size())
        return false;
    for (int i = 0; i < a.indices().size(); ++i) {
        const geom::IndexedFacet &f = a.indices()[i], &g = b.indices()[i];
        // The facet order must match, though each facet's corners may be rotated.
        if (!geom::sameTriple(f, g) || f.attribute != g.attribute)
            return false;
    }
    return true;
}

SurfaceArguments surfaceArguments(int argc, char **argv, long long defaultTriangles, int defaultCount,
                                  const char *usage, const std::string &folder)
{
    SurfaceArguments arguments;
    const QString given = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool fromFile = given.endsWith(QStringLiteral(".stl"), Qt::CaseInsensitive);
    // A first argument not ending in ".stl" is read as a count: "abc" gives 0, below 18, hence
    // usage and status 2.
    const long long triangles = argc > 1 && !fromFile ? std::atoll(argv[1]) : defaultTriangles;
    arguments.count = argc > 2 ? std::atoi(argv[2]) : defaultCount;
    // For a file, triangles holds defaultTriangles, so only the count can fail here.
    if (triangles < 18 || arguments.count < 1) {
        std::fprintf(stderr, "usage: %s\n", usage);
        arguments.status = 2;
        return arguments;
    }
    if (fromFile) {
        arguments.path = argv[1];
        return arguments;
    }
    arguments.path = folder + "/surface.stl";
    if (!writeBinaryStl(arguments.path, makeTorus(std::size_t(triangles)))) {
        std::fprintf(stderr, "cannot write %s\n", arguments.path.c_str());
        arguments.status = 1;
    }
    return arguments;
}

} // namespace bench
