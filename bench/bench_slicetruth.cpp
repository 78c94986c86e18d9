// Compares the layers of an SLC file with the cut of a model, layer by layer: each layer's net
// area (its contours' signed areas summed) against the area of the model's cut at the height the
// slicer cuts the layer, found without closing a contour (each facet's segment at that height,
// turned by the facet's winding, and the segments' signed areas summed). Prints how many layers
// are more than 1 % off, the worst ones, and the share of the volume that is off, leaving out the
// layers where the model's own cut is open (a mesh with holes). Tells apart the slicer's own layers
// from the truth of an intact model: give the intact model when the sliced one is damaged.
//
// Also counts the layers missing: of the layers the slicer would cut from the model (from its lowest
// z rounded to the tolerance, one every thickness up to its highest z plus one), those where the
// model has material but no layer of the file cuts within their slab, or one without area does.
// A run that wrote no file at all (--none) misses every such layer.
//
// note: the slicer cuts a layer at its middle rounded to its tolerance of 0.001 and set 0.0005
// above, off the grid that vertex heights are rounded to; so is the model here. At the crest of a
// torus the cut's area changes fast with height: at the middle itself, the top layer of the
// intact 1000000 facet torus at 0.05 mm is 1.4 % off, about one point of it from those 0.0005.
//
//   bench_slicetruth LAYERS.slc MODEL.stl [TOLD.txt]
//   bench_slicetruth --none THICKNESS MODEL.stl

#include "meshfile.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/tolerantslicer.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Layer
{
    float z = 0.0f;
    float thickness = 0.0f;
    double area = 0.0;
    int contours = 0;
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
        Layer layer{z, thickness, 0.0, int(contours)};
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

// The heights the slicer cuts, and where: from the tolerance, as the slice export sets it.
const double tolerance = 0.001;

double cutAt(float z, float thickness)
{
    return double(geom::TolerantSlicer::cutHeight(z, 0.5 * double(thickness), tolerance));
}

// The model's cut at one height.
struct Cut
{
    double area = 0.0;
    bool closed = true;
    bool met = false; // some facet crosses the height
};

// The model's cut at each of the heights, which must ascend.
std::vector<Cut> cutsAt(const geom::StlMesh &mesh, const std::vector<double> &heights)
{
    std::vector<Cut> cuts(heights.size());
    // note: the segments of a closed cut chain into rings, so their vectors add up to nothing; an
    // open mesh's cut leaves a gap, by which its "area" changes with the point it is summed about,
    // and such a layer has no area to compare.
    std::vector<double> gapX(heights.size(), 0.0), gapY(heights.size(), 0.0), length(heights.size(), 0.0);
    const QVector<geom::Vector3f> &v = mesh.vertices();
    for (const geom::IndexedFacet &f : mesh.indices()) {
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
            cuts[i].area += 0.5 * (from[0] * to[1] - from[1] * to[0]);
            cuts[i].met = true;
            gapX[i] += to[0] - from[0];
            gapY[i] += to[1] - from[1];
            length[i] += std::hypot(to[0] - from[0], to[1] - from[1]);
        }
    }
    for (size_t i = 0; i < heights.size(); ++i)
        cuts[i].closed = std::hypot(gapX[i], gapY[i]) <= 1e-9 * length[i];
    return cuts;
}

// The layers' z at which the slicer cuts the model, as it steps them: its lowest z rounded to
// the tolerance, then one every thickness (in float, as the slicer adds them) below its highest z
// plus a thickness, also rounded.
std::vector<float> sliceHeights(const geom::StlMesh &mesh, float thickness)
{
    const geom::Cuboid box = mesh.bounds();
    const float base = float(std::round(double(box.min().z) / tolerance) * tolerance);
    const float last = float(std::round(double(box.max().z + thickness) / tolerance) * tolerance);
    std::vector<float> zs;
    for (float z = base; z < last; z = float(zs.size()) * thickness + base)
        zs.push_back(z);
    return zs;
}

// "z 0.1 to 19.9 (100), z 25.3": runs of consecutive heights, at most `shown` of them.
std::string heightRuns(const std::vector<float> &zs, const std::vector<size_t> &which, int shown)
{
    std::string text;
    char part[96];
    int runs = 0;
    for (size_t k = 0; k < which.size();) {
        size_t end = k + 1;
        while (end < which.size() && which[end] == which[end - 1] + 1)
            ++end;
        if (++runs > shown) {
            text += ", ...";
            break;
        }
        if (end - k == 1)
            std::snprintf(part, sizeof part, "%sz %.4g", text.empty() ? "" : ", ", double(zs[which[k]]));
        else
            std::snprintf(part, sizeof part, "%sz %.4g to %.4g (%d)", text.empty() ? "" : ", ",
                          double(zs[which[k]]), double(zs[which[end - 1]]), int(end - k));
        text += part;
        k = end;
    }
    return text;
}

bool readTold(const char *path, std::vector<float> *told)
{
    QFile list(QString::fromLocal8Bit(path));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "bench_slicetruth: cannot read %s\n", path);
        return false;
    }
    while (!list.atEnd()) {
        const QByteArray line = list.readLine().trimmed();
        bool ok = false;
        const float z = line.toFloat(&ok);
        if (ok)
            told->push_back(z);
        else if (!line.isEmpty()) {
            std::fprintf(stderr, "bench_slicetruth: %s: not a height: %s\n", path, line.constData());
            return false;
        }
    }
    std::sort(told->begin(), told->end());
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_slicetruth LAYERS.slc MODEL.stl [TOLD.txt]\n"
                         "       bench_slicetruth --none THICKNESS MODEL.stl\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const bool none = argc == 4 && !std::strcmp(argv[1], "--none");
    if (argc != 3 && argc != 4)
        return usage();
    std::vector<Layer> layers;
    float thickness = 0.0f;
    if (none) {
        thickness = std::strtof(argv[2], nullptr);
        if (!(thickness > 0.0f))
            return usage();
    } else if (!readSlc(argv[1], &layers) || layers.empty()) {
        std::fprintf(stderr, "bench_slicetruth: cannot read the layers of %s\n", argv[1]);
        return 1;
    } else {
        thickness = layers.front().thickness;
    }
    const bool toldGiven = argc == 4 && !none;
    std::vector<float> told;
    if (toldGiven && !readTold(argv[3], &told))
        return 1;
    const char *modelPath = none ? argv[3] : argv[2];
    const std::unique_ptr<geom::StlMesh> mesh = bench::readStl(modelPath);
    if (!mesh) {
        std::fprintf(stderr, "bench_slicetruth: cannot read %s\n", modelPath);
        return 1;
    }

    // The layers' cut heights in ascending order (the layers are written bottom-up).
    std::vector<double> heights(layers.size());
    for (size_t i = 0; i < layers.size(); ++i)
        heights[i] = cutAt(layers[i].z, layers[i].thickness);
    const std::vector<Cut> truth = cutsAt(*mesh, heights);

    struct Off
    {
        double share;
        size_t layer;
    };
    std::vector<Off> untoldLayers;
    int off = 0, open = 0, untold = 0;
    double volume = 0.0, offVolume = 0.0, worst = 0.0;
    size_t worstLayer = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!truth[i].closed) {
            ++open;
            continue;
        }
        const double error = std::abs(layers[i].area - truth[i].area);
        volume += std::abs(truth[i].area) * double(layers[i].thickness);
        if (error > 0.01 * std::abs(truth[i].area)) {
            ++off;
            const double share = truth[i].area != 0.0 ? error / std::abs(truth[i].area) : HUGE_VAL;
            if (!std::binary_search(told.begin(), told.end(), layers[i].z)) {
                ++untold;
                untoldLayers.push_back({share, i});
            }
            offVolume += error * double(layers[i].thickness);
            if (share > worst) {
                worst = share;
                worstLayer = i;
            }
        }
    }

    // The heights where the model has material, and those of them the file lacks.
    const std::vector<float> zs = sliceHeights(*mesh, thickness);
    std::vector<double> modelHeights(zs.size());
    for (size_t i = 0; i < zs.size(); ++i)
        modelHeights[i] = cutAt(zs[i], thickness);
    const std::vector<Cut> model = cutsAt(*mesh, modelHeights);
    const geom::Cuboid box = mesh->bounds();
    // note: a cut that grazes an edge or a corner has an area of nothing much; the slicer's own
    // contour tolerance drops such a cut, and it counts as no material.
    const double noArea = 1e-6 * double(box.max().x - box.min().x) * double(box.max().y - box.min().y);
    // The file's layers stand for the model's, one each, from the model's layer whose slab holds
    // the first one's middle: where a damaged run starts higher (its lowest facets lost) it steps
    // its layers from there, off these heights.
    // note: taken one by one by its cut, which lies up to one and a half tolerances from its
    // middle, a layer thinner than three tolerances could fall in the next slab (a sphere at
    // 0.0012 lost one layer in five to its neighbour); taken by its middle, a run that starts half a
    // layer higher puts the middles on the slabs' sides, where rounding takes two layers to one.
    std::vector<const Layer *> standing(zs.size(), nullptr);
    if (!layers.empty()) {
        const double middle = double(layers.front().z) + 0.5 * double(layers.front().thickness);
        const auto slab = std::upper_bound(zs.begin(), zs.end(), float(middle));
        size_t at = slab == zs.begin() ? 0 : size_t(std::prev(slab) - zs.begin());
        // A first layer below the model's stands for no layer of it: the next ones may.
        size_t skip =
            slab == zs.begin()
                ? size_t(std::max(0.0, std::ceil((double(zs.front()) - middle) / double(thickness))))
                : 0;
        for (size_t i = skip; i < layers.size() && at < zs.size(); ++i, ++at)
            standing[at] = &layers[i];
    }
    int material = 0, missingUntold = 0;
    std::vector<size_t> missing;
    for (size_t i = 0; i < zs.size(); ++i) {
        if (!model[i].met || !(std::abs(model[i].area) > noArea))
            continue;
        ++material;
        const Layer *layer = standing[i];
        if (!layer || layer->contours == 0 || !(std::abs(layer->area) > 1e-9 * std::abs(model[i].area))) {
            missing.push_back(i);
            // A layer never written cannot be told; one written empty can.
            if (!layer || !std::binary_search(told.begin(), told.end(), layer->z))
                ++missingUntold;
        }
    }

    std::printf("layers              %d\n", int(layers.size()));
    std::printf("open cuts           %d   (the model's cut is open: no area to compare)\n", open);
    std::printf("layers off > 1 %%    %d\n", off);
    if (toldGiven)
        std::printf("off, not told       %d   (of %d told)\n", untold, int(told.size()));
    if (off > 0)
        std::printf("worst               z %.4g: %.6g for %.6g (%.1f %%)\n", double(layers[worstLayer].z),
                    layers[worstLayer].area, truth[worstLayer].area, 100.0 * worst);
    std::printf("volume off          %.3g of %.7g\n", offVolume, volume);
    std::printf("model layers        %d   (heights where the model has material)\n", material);
    std::printf("missing layers      %d   (of those, without a layer in the file or without area)\n",
                int(missing.size()));
    if (toldGiven || none)
        std::printf("missing, not told   %d\n", missingUntold);
    if (!missing.empty())
        std::printf("missing at          %s\n", heightRuns(zs, missing, 6).c_str());
    // The worst layers off that were not told, worst first.
    const size_t listed = 5;
    std::sort(untoldLayers.begin(), untoldLayers.end(),
              [](const Off &a, const Off &b) { return a.share > b.share; });
    for (size_t k = 0; toldGiven && k < std::min(listed, untoldLayers.size()); ++k) {
        const size_t i = untoldLayers[k].layer;
        std::printf("untold              z %.4g: %.6g for %.6g (%.1f %%)\n", double(layers[i].z),
                    layers[i].area, truth[i].area, 100.0 * untoldLayers[k].share);
    }
    return 0;
}
