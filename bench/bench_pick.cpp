// The cost of the window's hover point on a large mesh: building the facet locator once, then
// finding where a ray meets the mesh from the near plane to the end of the short stretch that a
// depth read leaves open (what each mouse move does), the stretch alone, and the whole ray (when
// the depth read is not the surface's own), beside testing every facet as a plain scan would on
// each move.
//
//     bench_pick [triangles [rays]]     (default 10000000 triangles of a torus, 2000 rays)
//     bench_pick FILE.stl [rays]        the same for the surface of a binary STL file

#include "geom/mesh/facetlocator.h"
#include "geom/mesh/stlmesh.h"
#include "measure.h"
#include "meshfile.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

// A ray from a point on a sphere about the mesh, three radii out, to a point inside its box,
// parameter 0 to 1 from start to end and beyond it as far again: as a pick ray from the near to the
// far plane.
util2D::Ray3d randomRay(QRandomGenerator &random, const geom::Cuboid &box, double radius)
{
    const geom::Vector3f low = box.min(), high = box.max();
    const double centre[3] = {(double(low.x) + high.x) / 2, (double(low.y) + high.y) / 2,
                              (double(low.z) + high.z) / 2};
    const double z = 2 * random.generateDouble() - 1, a = 2 * M_PI * random.generateDouble();
    const double r = std::sqrt(1 - z * z);
    const double from[3] = {centre[0] + 3 * radius * r * std::cos(a),
                            centre[1] + 3 * radius * r * std::sin(a), centre[2] + 3 * radius * z};
    const double to[3] = {low.x + random.generateDouble() * (double(high.x) - low.x),
                          low.y + random.generateDouble() * (double(high.y) - low.y),
                          low.z + random.generateDouble() * (double(high.z) - low.z)};
    util2D::Ray3d ray;
    for (int k = 0; k < 3; ++k) {
        ray.origin[k] = from[k];
        ray.direction[k] = 2 * (to[k] - from[k]);
    }
    return ray;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const bench::SurfaceArguments arguments = bench::surfaceArguments(
        argc, argv, 10000000, 2000, "bench_pick [triangles >= 18 | FILE.stl] [rays >= 1]",
        dir.path().toStdString());
    if (arguments.status != 0)
        return arguments.status;
    const int rays = arguments.count;
    const std::unique_ptr<geom::StlMesh> mesh = bench::readStl(arguments.path);
    if (!mesh) {
        std::fprintf(stderr, "cannot read %s\n", arguments.path.c_str());
        return 1;
    }
    const int facetCount = mesh->indices().size();

    malloc_trim(0);
    bench::Meter meter;
    meter.start();
    const geom::FacetLocator locator(*mesh);
    meter.stop();

    QRandomGenerator random(80);
    std::vector<util2D::Ray3d> tried;
    for (int i = 0; i < rays; ++i)
        tried.push_back(randomRay(random, mesh->bounds(), mesh->radius()));

    // The whole ray, and the stretch about its hit that 16 units of a 24-bit depth buffer leave
    // open (in the parameter of a ray from the near to the far plane, as the view makes it).
    QElapsedTimer timer;
    std::vector<geom::FacetLocator::Hit> hits(tried.size());
    double wholeWorst = 0, stretchWorst = 0;
    timer.start();
    for (size_t i = 0; i < tried.size(); ++i) {
        QElapsedTimer one;
        one.start();
        hits[i] = locator.nearestHit(tried[i], 0, 1);
        wholeWorst = std::max(wholeWorst, one.nsecsElapsed() * 1e-3);
    }
    const double wholeSeconds = timer.nsecsElapsed() * 1e-9;
    int hitCount = 0;
    const double spread = 16.0 / ((1 << 24) - 1);
    // Each ray's hits in [from(t), to(t)] about its nearest hit t: the time per ray, the worst one
    // and how many give the same facet.
    const auto searchAbout = [&](double (*from)(double, double), double (*to)(double, double), double *worst,
                                 int *agrees) {
        QElapsedTimer all;
        all.start();
        hitCount = 0;
        for (size_t i = 0; i < tried.size(); ++i) {
            if (hits[i].facet < 0)
                continue;
            ++hitCount;
            QElapsedTimer one;
            one.start();
            const double t = hits[i].at.t;
            const geom::FacetLocator::Hit found =
                locator.nearestHit(tried[i], from(t, spread), to(t, spread));
            *worst = std::max(*worst, one.nsecsElapsed() * 1e-3);
            *agrees += found.facet == hits[i].facet;
        }
        return all.nsecsElapsed() * 1e-9;
    };
    int stretchAgrees = 0, nearAgrees = 0;
    double nearWorst = 0;
    const double stretchSeconds =
        searchAbout([](double t, double s) { return t - s; }, [](double t, double s) { return t + s; },
                    &stretchWorst, &stretchAgrees);
    const double nearSeconds = searchAbout([](double, double) { return 0.0; },
                                           [](double t, double s) { return t + s; }, &nearWorst, &nearAgrees);

    // Every facet, for a few rays: what an unbounded scan costs each move.
    const int scanned = std::min<int>(20, int(tried.size()));
    int scanAgrees = 0;
    timer.restart();
    for (int i = 0; i < scanned; ++i) {
        double best = 2;
        int facet = -1;
        const QVector<geom::Vector3f> &v = mesh->vertices();
        for (int f = 0; f < facetCount; ++f) {
            const geom::IndexedFacet &x = mesh->indices().at(f);
            util2D::RayTriangleHit at;
            if (util2D::rayHitsTriangle(tried[size_t(i)], v.at(x.a), v.at(x.b), v.at(x.c), &at) &&
                at.t >= 0 && at.t <= 1 && at.t < best) {
                best = at.t;
                facet = f;
            }
        }
        scanAgrees += facet == hits[size_t(i)].facet || (facet >= 0 && best == hits[size_t(i)].at.t);
    }
    const double scanSeconds = timer.nsecsElapsed() * 1e-9;

    std::printf("triangles                  %d\n", facetCount);
    std::printf(
        "locator built              %.3f s, %.1f bytes per triangle held, peak %.1f bytes per triangle%s\n",
        meter.seconds(), double(locator.byteSize()) / facetCount, meter.peakMiB() * 1024 * 1024 / facetCount,
        meter.peakKnown() ? "" : " (peak of the process)");
    std::printf("whole ray                  %.1f us per ray (worst %.0f us), %d of %d rays hit\n",
                1e6 * wholeSeconds / double(tried.size()), wholeWorst, hitCount, int(tried.size()));
    std::printf("near plane to the stretch  %.1f us per ray (worst %.0f us), same facet %d of %d\n",
                hitCount ? 1e6 * nearSeconds / hitCount : 0.0, nearWorst, nearAgrees, hitCount);
    std::printf("stretch of the depth read  %.1f us per ray (worst %.0f us), same facet %d of %d\n",
                hitCount ? 1e6 * stretchSeconds / hitCount : 0.0, stretchWorst, stretchAgrees, hitCount);
    std::printf("every facet                %.1f ms per ray, same hit %d of %d\n",
                1e3 * scanSeconds / scanned, scanAgrees, scanned);
    return stretchAgrees == hitCount && nearAgrees == hitCount && scanAgrees == scanned ? 0 : 1;
}
