// Compares the layers of an SLC file with the cut of a model, layer by layer: each layer's net
// area (its contours' signed areas summed) against the area of the model's cut at the height the
// slicer cuts the layer, found without closing a contour (each facet's segment at that height,
// turned by the facet's winding, and the segments' signed areas summed). Prints how many layers
// are more than 1 % off, the worst ones, and the share of the volume that is off, leaving out the
// layers where the model's own cut is open (a mesh with holes). Tells apart the slicer's own layers
// from the truth of an intact model: give the intact model when the sliced one is damaged.
//
// note: the slicer cuts a layer at its middle rounded to its tolerance of 0.001 and set 0.0005
// above, off the grid that vertex heights are rounded to; so is the model here. At the crest of a
// torus the cut's area changes fast with height: at the middle itself, the top layer of the
// intact 1000000 facet torus at 0.05 mm is 1.4 % off, about one point of it from those 0.0005.
//
//   bench_slicetruth LAYERS.slc MODEL.stl

#include "meshfile.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/tolerantslicer.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Layer
{
    float z = 0.0f;
    float thickness = 0.0f;
    double area = 0.0;
};

// The layers of a file as SlcWriter writes it: the header text ends with CR LF SUB, then 256
// reserved bytes, the sampling table, and per layer its z, its contours and their points.
bool readSlc(const char *path, std::vector<Layer> *layers)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    const int text = data.indexOf(QByteArray("\r\n\x1a", 3));
    if (text < 0)
        return false;
    qint64 at = text + 3 + 256;
    const auto take = [&](void *out, int bytes) {
        if (at + bytes > data.size())
            return false;
        std::memcpy(out, data.constData() + at, size_t(bytes));
        at += bytes;
        return true;
    };
    quint8 tables = 0;
    if (!take(&tables, 1))
        return false;
    float table[4] = {};
    float thickness = 0.0f;
    for (int t = 0; t < tables; ++t) {
        if (!take(table, sizeof table))
            return false;
        thickness = table[1];
    }
    for (;;) {
        float z = 0.0f;
        qint32 contours = 0;
        if (!take(&z, 4) || !take(&contours, 4))
            return false;
        if (contours < 0)
            return true;
        Layer layer{z, thickness, 0.0};
        for (qint32 c = 0; c < contours; ++c) {
            qint32 count = 0, gaps = 0;
            if (!take(&count, 4) || !take(&gaps, 4) || count < 0)
                return false;
            std::vector<float> xy(size_t(count) * 2);
            if (!take(xy.data(), count * 8))
                return false;
            double twice = 0.0;
            for (qint32 i = 0, j = count - 1; i < count; j = i++)
                twice += double(xy[2 * j]) * xy[2 * i + 1] - double(xy[2 * i]) * xy[2 * j + 1];
            layer.area += 0.5 * twice;
        }
        layers->push_back(layer);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_slicetruth LAYERS.slc MODEL.stl [TOLD.txt]\n");
        return 2;
    }
    std::vector<Layer> layers;
    if (!readSlc(argv[1], &layers) || layers.empty()) {
        std::fprintf(stderr, "bench_slicetruth: cannot read the layers of %s\n", argv[1]);
        return 1;
    }
    std::vector<float> told;
    if (argc == 4) {
        QFile list(QString::fromLocal8Bit(argv[3]));
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "bench_slicetruth: cannot read %s\n", argv[3]);
            return 1;
        }
        while (!list.atEnd()) {
            const QByteArray line = list.readLine().trimmed();
            bool ok = false;
            const float z = line.toFloat(&ok);
            if (ok)
                told.push_back(z);
            else if (!line.isEmpty()) {
                std::fprintf(stderr, "bench_slicetruth: %s: not a height: %s\n", argv[3], line.constData());
                return 1;
            }
        }
        std::sort(told.begin(), told.end());
    }
    const std::unique_ptr<geom::StlMesh> mesh = bench::readStl(argv[2]);
    if (!mesh) {
        std::fprintf(stderr, "bench_slicetruth: cannot read %s\n", argv[2]);
        return 1;
    }

    // The cut heights in ascending order (the layers are written bottom-up), and each facet
    // added to those between its lowest and highest corner.
    std::vector<double> heights(layers.size()), truth(layers.size(), 0.0);
    // note: the segments of a closed cut chain into rings, so their vectors add up to nothing; an
    // open mesh's cut leaves a gap, by which its "area" changes with the point it is summed about,
    // and such a layer has no area to compare.
    std::vector<double> gapX(layers.size(), 0.0), gapY(layers.size(), 0.0), length(layers.size(), 0.0);
    for (size_t i = 0; i < layers.size(); ++i)
        heights[i] =
            double(geom::TolerantSlicer::cutHeight(layers[i].z, 0.5 * double(layers[i].thickness), 0.001));
    const QVector<geom::Vector3f> &v = mesh->vertices();
    for (const geom::IndexedFacet &f : mesh->indices()) {
        const geom::Vector3f p[3] = {v[int(f.a)], v[int(f.b)], v[int(f.c)]};
        const double low = std::min({p[0].z, p[1].z, p[2].z}), high = std::max({p[0].z, p[1].z, p[2].z});
        const double ux = double(p[1].x) - p[0].x, uy = double(p[1].y) - p[0].y, uz = double(p[1].z) - p[0].z;
        const double wx = double(p[2].x) - p[0].x, wy = double(p[2].y) - p[0].y, wz = double(p[2].z) - p[0].z;
        const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz;
        // note: a corner at the height counts as above it. Above 8192 in float the cut height may
        // fall on a corner's: a facet whose top corners lie there adds its edge along the cut.
        for (auto it = std::upper_bound(heights.begin(), heights.end(), low);
             it != heights.end() && *it <= high; ++it) {
            const double z = *it;
            double cut[2][2];
            int count = 0;
            for (int k = 0; k < 3 && count < 2; ++k) {
                const geom::Vector3f &a = p[k], &b = p[(k + 1) % 3];
                if ((double(a.z) < z) == (double(b.z) < z))
                    continue;
                const double t = (z - a.z) / (double(b.z) - a.z);
                cut[count][0] = a.x + t * (double(b.x) - a.x);
                cut[count][1] = a.y + t * (double(b.y) - a.y);
                ++count;
            }
            if (count != 2)
                continue;
            // The segment runs along z x n round a solid counter-clockwise.
            const bool forward = (cut[1][0] - cut[0][0]) * -ny + (cut[1][1] - cut[0][1]) * nx >= 0.0;
            const double *from = forward ? cut[0] : cut[1], *to = forward ? cut[1] : cut[0];
            const size_t i = size_t(it - heights.begin());
            truth[i] += 0.5 * (from[0] * to[1] - from[1] * to[0]);
            gapX[i] += to[0] - from[0];
            gapY[i] += to[1] - from[1];
            length[i] += std::hypot(to[0] - from[0], to[1] - from[1]);
        }
    }

    int off = 0, open = 0, untold = 0;
    double volume = 0.0, offVolume = 0.0, worst = 0.0;
    size_t worstLayer = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (std::hypot(gapX[i], gapY[i]) > 1e-9 * length[i]) {
            ++open;
            continue;
        }
        const double error = std::abs(layers[i].area - truth[i]);
        volume += std::abs(truth[i]) * double(layers[i].thickness);
        if (error > 0.01 * std::abs(truth[i])) {
            ++off;
            if (!std::binary_search(told.begin(), told.end(), layers[i].z))
                ++untold;
            offVolume += error * double(layers[i].thickness);
            const double share = truth[i] != 0.0 ? error / std::abs(truth[i]) : HUGE_VAL;
            if (share > worst) {
                worst = share;
                worstLayer = i;
            }
        }
    }
    std::printf("layers              %d\n", int(layers.size()));
    std::printf("open cuts           %d   (the model's cut is open: no area to compare)\n", open);
    std::printf("layers off > 1 %%    %d\n", off);
    if (argc == 4)
        std::printf("off, not told       %d   (of %d told)\n", untold, int(told.size()));
    if (off > 0)
        std::printf("worst               z %.4g: %.6g for %.6g (%.1f %%)\n", double(layers[worstLayer].z),
                    layers[worstLayer].area, truth[worstLayer], 100.0 * worst);
    std::printf("volume off          %.3g of %.7g\n", offVolume, volume);
    return 0;
}
