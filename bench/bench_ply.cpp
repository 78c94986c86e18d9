// Reads binary PLY files of a generated closed surface and prints the time of each beside the
// time of the whole surface, for the check that tells lost faces of a well-formed file from a
// header whose counts misalign the data. The check runs only where a read loses faces; it reads
// the data again from each vertex at the end of the list that no face names, so the files here
// have such vertices:
//   whole surface                 no face lost, nothing checked
//   unused vertices               half as many vertices again that no face names, each a copy
//                                 of a vertex of the surface; no face lost, nothing checked
//   face of 2 corners             one face lost, no vertex unnamed
//   ... and unused vertices       one face lost beside the unused vertices
//   ... and a tail of faces       the unused vertices holding the bytes of faces of the corners
//                                 (0, 0, 0) one after another, which read as faces a long way
//                                 from every thirteenth of them: work that only the search's
//                                 bound, twice the bytes from the first vertex on, stops
//   vertex count one above        refused: the count the header gives is one above the vertices
//
//     bench_ply [triangles [runs]]     (default 1000000 triangles, best of 3 runs)

#include "geom/formats/plystream.h"
#include "geom/mesh/stlmesh.h"
#include "meshfile.h"
#include "surfacegen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void appendLittle(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void appendLittle(QByteArray &bytes, float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, 4);
    appendLittle(bytes, bits);
}

// A little-endian file of the vertices (float x, y, z), then `tail` (whole vertices of raw bytes),
// then the mesh's faces and `extra` faces of the corners (0, 1); the header counts `countAbove`
// vertices more than the file holds.
QByteArray plyFile(const geom::StlMesh &mesh, const QByteArray &tail, int extra, int countAbove)
{
    const int vertexCount = mesh.vertices().size() + tail.size() / 12;
    QByteArray bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                       QByteArray::number(vertexCount + countAbove) +
                       "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                       QByteArray::number(mesh.indices().size() + extra) +
                       "\nproperty list uchar int vertex_indices\nend_header\n";
    bytes.reserve(bytes.size() + vertexCount * 12 + (mesh.indices().size() + extra) * 13);
    for (const geom::Vector3f &v : mesh.vertices()) {
        appendLittle(bytes, v.x);
        appendLittle(bytes, v.y);
        appendLittle(bytes, v.z);
    }
    bytes += tail;
    for (const geom::IndexedFacet &f : mesh.indices()) {
        bytes += char(3);
        appendLittle(bytes, quint32(f.a));
        appendLittle(bytes, quint32(f.b));
        appendLittle(bytes, quint32(f.c));
    }
    for (int i = 0; i < extra; ++i) {
        bytes += char(2);
        appendLittle(bytes, quint32(0));
        appendLittle(bytes, quint32(1));
    }
    return bytes;
}

struct Outcome
{
    bool ok = false;
    int facets = 0;
    int shortFaces = 0;
    double seconds = 0;
};

// The best time of the runs reading the file, and what the last run read.
Outcome readBest(const QString &path, int runs)
{
    Outcome outcome;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Outcome();
        geom::PlyStream stream(&file);
        geom::StlMesh mesh;
        timer.start();
        outcome.ok = stream.loadMesh(&mesh);
        const double seconds = timer.nsecsElapsed() * 1e-9;
        outcome.seconds = run == 0 ? seconds : std::min(outcome.seconds, seconds);
        outcome.facets = mesh.indices().size();
        outcome.shortFaces = stream.shortFaceCount();
    }
    return outcome;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    const long long requested = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (requested < 18 || runs < 1) {
        std::fprintf(stderr, "usage: bench_ply [triangles >= 18 [runs >= 1]]\n");
        return 2;
    }
    // Messages of the refused file would be printed once a run.
    qputenv("QT_LOGGING_RULES", "quarn.geom.ply.critical=false");

    QTemporaryDir dir;
    const QString stl = dir.filePath(QStringLiteral("surface.stl"));
    if (!bench::writeBinaryStl(stl.toStdString(), bench::makeTorus(std::size_t(requested)))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(stl));
        return 1;
    }
    const std::unique_ptr<geom::StlMesh> mesh = bench::readStl(stl.toStdString());
    if (!mesh)
        return 1;
    const int unused = mesh->vertices().size() / 2;
    QByteArray copies;
    copies.reserve(unused * 12);
    for (int i = 0; i < unused; ++i) {
        const geom::Vector3f &v = mesh->vertices().at(i);
        appendLittle(copies, v.x);
        appendLittle(copies, v.y);
        appendLittle(copies, v.z);
    }
    QByteArray faceBytes(13, '\0');
    faceBytes[0] = char(3);
    QByteArray crafted = faceBytes.repeated(unused * 12 / 13 + 1).left(unused * 12);

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"whole surface", plyFile(*mesh, QByteArray(), 0, 0)},
        {"unused vertices", plyFile(*mesh, copies, 0, 0)},
        {"face of 2 corners", plyFile(*mesh, QByteArray(), 1, 0)},
        {"... and unused vertices", plyFile(*mesh, copies, 1, 0)},
        {"... and a tail of faces", plyFile(*mesh, crafted, 1, 0)},
        {"vertex count one above", plyFile(*mesh, QByteArray(), 0, 1)},
    };
    std::printf("triangles %d, vertices %d, unused vertices %d, best of %d runs\n", mesh->indices().size(),
                mesh->vertices().size(), unused, runs);
    std::printf("%-26s %10s %8s %9s %6s %6s\n", "file", "MB", "seconds", "x whole", "read", "short");
    double whole = 0;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("case.ply"));
        if (!writeFile(path, c.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const Outcome outcome = readBest(path, runs);
        if (whole == 0)
            whole = outcome.seconds;
        std::printf("%-26s %10.1f %8.3f %9.2f %6s %6d\n", c.name, c.bytes.size() / 1e6, outcome.seconds,
                    outcome.seconds / whole, outcome.ok ? "yes" : "no", outcome.shortFaces);
    }
    return 0;
}
