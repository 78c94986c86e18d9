/*
 * Measures a slicer's layers against exact cuts of the intact mesh. cutArea finds a cut's area
 * straight from the facets, and layerArea sums a slice's contour areas. holdLayers compares each
 * slice with cutArea at the height TolerantSlicer::cutHeight gives for it, then walks the expected
 * layer heights to find any with material but no slice. faults joins the untold and missing lines
 * into one message.
 */
#include "layertruth.h"

#include "geom/slicing/contour.h"
#include "geom/slicing/tolerantslicer.h"

#include <algorithm>
#include <cmath>
#include <limits>

using geom::Facet;
using geom::Slice;
using geom::Vector3f;

namespace meshtest {

double cutArea(const QVector<Facet> &facets, double z)
{
    double twice = 0.0;
    for (const Facet &f : facets) {
        double cut[2][2];
        int count = 0;
        for (int k = 0; k < 3 && count < 2; ++k) {
            const Vector3f &a = f.vertex[k], &b = f.vertex[(k + 1) % 3];
            // An edge is skipped unless its two ends lie on opposite sides of z.
            if ((double(a.z) < z) == (double(b.z) < z))
                continue;
            // The ends differ in side, so the denominator is never zero: for a.z 0, b.z 4 and z 1,
            // t is 0.25.
            const double t = (z - double(a.z)) / (double(b.z) - double(a.z));
            cut[count][0] = double(a.x) + t * (double(b.x) - double(a.x));
            cut[count][1] = double(a.y) + t * (double(b.y) - double(a.y));
            ++count;
        }
        // A facet wholly above or below z adds nothing.
        if (count != 2)
            continue;
        const Vector3f &p = f.vertex[0], &q = f.vertex[1], &r = f.vertex[2];
        const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
        const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
        // Only the normal's x and y are needed, since the segment lies in the plane.
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz;
        // z x n = (-ny, nx)
        const bool forward = (cut[1][0] - cut[0][0]) * -ny + (cut[1][1] - cut[0][1]) * nx >= 0.0;
        const double *from = forward ? cut[0] : cut[1], *to = forward ? cut[1] : cut[0];
        // The shoelace term: summed over a closed loop run counter-clockwise, it gives twice the
        // enclosed area.
        twice += from[0] * to[1] - from[1] * to[0];
    }
    return 0.5 * twice;
}

double layerArea(const Slice &slice)
{
    double area = 0.0;
    for (int i = 0; i < slice.contourCount(); ++i)
        area += slice.contour(i)->area();
    return area;
}

QString LayerTruth::faults() const
{
    QStringList lines;
    for (const QString &line : untold)
        lines << QStringLiteral("off, untold: ") + line;
    for (const QString &line : missing)
        lines << QStringLiteral("missing: ") + line;
    return lines.join(QLatin1Char('\n'));
}

LayerTruth holdLayers(const QList<Slice> &slices, const QVector<QPair<float, float>> &told,
                      const QVector<Facet> &intact, float thickness, double sampleOffset, double tolerance)
{
    const auto truthAt = [&](float z) {
        return cutArea(intact, double(geom::TolerantSlicer::cutHeight(z, sampleOffset, tolerance)));
    };
    LayerTruth truth;
    for (const Slice &s : slices) {
        const double model = truthAt(s.z()), area = layerArea(s);
        // The tolerance scales with the model's area, so where the model's cut is empty only a
        // layer of exactly zero area passes.
        if (std::abs(area - model) <= 0.01 * std::abs(model))
            continue;
        const QString line = QStringLiteral("z %1: %2 for %3").arg(double(s.z())).arg(area).arg(model);
        truth.off << line;
        // Told layers are matched by their exact float pair of z and thickness.
        if (!told.contains(qMakePair(s.z(), s.thickness())))
            truth.untold << line;
    }
    float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    for (const Facet &f : intact) {
        for (const Vector3f &v : f.vertex) {
            low = std::min(low, v.z);
            high = std::max(high, v.z);
        }
    }
    // With no facets there are no heights to walk, and low and high would keep their starting
    // extremes.
    if (intact.isEmpty())
        return truth;
    // note: a run whose lowest facets were lost starts higher, off the model's own steps; its
    // heights step from its first layer.
    const double first = slices.isEmpty() ? double(low) : double(slices.first().z());
    // Starts one step below the step holding the model's foot, so a foot lying between steps is
    // still sampled. For low 0, first 0.2 and thickness 0.2, k starts at -2, which gives z -0.2.
    for (int k = int(std::floor((double(low) - first) / double(thickness))) - 1;
         first + k * double(thickness) <= double(high); ++k) {
        const float z = float(first + k * double(thickness));
        if (std::any_of(slices.cbegin(), slices.cend(),
                        [&](const Slice &s) { return std::abs(s.z() - z) < thickness / 4; }))
            continue;
        const double model = truthAt(z);
        if (model != 0.0)
            truth.missing << QStringLiteral("z %1: %2").arg(double(z)).arg(model);
    }
    return truth;
}

} // namespace meshtest
