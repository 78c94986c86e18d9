#pragma once

#include <memory>
#include <string>

namespace geom {
class StlMesh;
}

namespace bench {

// The finished mesh of an STL file read with StlReader, or null when it cannot be read.
std::unique_ptr<geom::StlMesh> readStl(const std::string &path);

// True when both meshes have the same vertex list and the same facets (corner triples, rotation
// allowed, and attribute words) in the same order.
bool sameMesh(const geom::StlMesh &a, const geom::StlMesh &b);

// The arguments of a benchmark run as "PROGRAM [TRIANGLES | FILE.stl] [COUNT]" and the STL file
// it works on: FILE.stl as given (a name ending in ".stl" in any case), else a generated torus of
// about TRIANGLES facets (defaultTriangles without arguments) written as binary STL into folder.
// COUNT (defaultCount without it) is what the program counts: runs, rays. A number of triangles
// below 18 or a count below 1 prints usage to stderr and gives status 2; a torus that cannot be
// written says so and gives status 1.
struct SurfaceArguments
{
    std::string path;
    int count = 0;
    int status = 0; // 0 when path and count hold; else the program's exit status
};
SurfaceArguments surfaceArguments(int argc, char **argv, long long defaultTriangles, int defaultCount,
                                  const char *usage, const std::string &folder);

} // namespace bench
