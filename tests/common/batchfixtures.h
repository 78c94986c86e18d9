#pragma once

// Small files for the batch and program tests: STL and compressed mesh files written with the
// project's own writers from the shared mesh builders, meshes read back with its readers, a mesh
// comparison and the usage text.

#include "geom/core/facet.h"
#include "geom/formats/plystream.h"
#include "geom/formats/qrnreader.h"
#include "geom/formats/qrnwriter.h"
#include "geom/formats/stlreader.h"
#include "geom/formats/stlwriter.h"
#include "geom/mesh/stlmesh.h"
#include "io/gzipfile.h"
#include "meshbuilders.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace batchtest {

inline bool writeStl(const QString &path, const QVector<geom::Facet> &facets,
                     const QByteArray &header = QByteArray("batch test model"))
{
    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    QFile file(path);
    geom::StlWriter writer(&file);
    writer.setHeader(header);
    const bool written = writer.write(mesh.get()) == mesh->indices().size();
    return writer.finish() && written;
}

inline bool writeQrn(const QString &path, const QVector<geom::Facet> &facets,
                     const QByteArray &comment = QByteArray("batch test comment"))
{
    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    GZipFile file(path);
    geom::QrnWriter::Status status;
    {
        geom::QrnWriter writer(&file);
        writer.setComment(comment);
        status = writer.write(mesh.get());
    }
    file.close();
    return status == geom::QrnWriter::Done;
}

// As writeQrn, with the vertex block enciphered under key.
inline bool writeEncipheredQrn(const QString &path, const QVector<geom::Facet> &facets, const QByteArray &key)
{
    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    GZipFile file(path);
    geom::QrnWriter::Status status;
    {
        geom::QrnWriter writer(&file);
        writer.setKey(key);
        status = writer.write(mesh.get());
    }
    file.close();
    return status == geom::QrnWriter::Done;
}

// The uncompressed content of a gzip file, and a gzip file of content.
inline QByteArray readGzip(const QString &path)
{
    GZipFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeGzip(const QString &path, const QByteArray &content)
{
    GZipFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

// The mesh of an STL file, or null.
inline std::unique_ptr<geom::StlMesh> readStl(const QString &path, QByteArray *header = nullptr)
{
    QFile file(path);
    geom::StlReader reader(&file);
    std::unique_ptr<geom::StlMesh> mesh(reader.read());
    if (header)
        *header = reader.header();
    return mesh;
}

// The mesh of a compressed mesh file, or null.
inline std::unique_ptr<geom::StlMesh> readQrn(const QString &path, QByteArray *comment = nullptr)
{
    GZipFile file(path);
    geom::QrnReader reader(&file);
    std::unique_ptr<geom::StlMesh> mesh(new geom::StlMesh);
    if (reader.read(mesh.get()) != geom::QrnReader::Done)
        return nullptr;
    if (comment)
        *comment = reader.comment();
    return mesh;
}

// The mesh of a PLY file, or null.
inline std::unique_ptr<geom::StlMesh> readPly(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    geom::PlyStream stream(&file);
    auto mesh = std::make_unique<geom::StlMesh>();
    if (!stream.processHeader() || !stream.loadMesh(mesh.get()))
        return nullptr;
    return mesh;
}

// The mesh of a file in any of the program's formats, told by its suffix, or null.
inline std::unique_ptr<geom::StlMesh> readMesh(const QString &path)
{
    if (path.endsWith(QLatin1String(".qrn")))
        return readQrn(path);
    if (path.endsWith(QLatin1String(".ply")))
        return readPly(path);
    return readStl(path);
}

// Empty when both meshes hold the same vertices and the same facets (with attributes), else
// what differs.
inline QString compareMeshes(const geom::StlMesh *actual, const geom::StlMesh *expected)
{
    if (!actual || !expected)
        return QStringLiteral("missing mesh");
    if (actual->vertices() != expected->vertices())
        return QStringLiteral("vertices differ (%1 and %2)")
            .arg(actual->vertices().size())
            .arg(expected->vertices().size());
    const QVector<geom::IndexedFacet> &a = actual->indices();
    const QVector<geom::IndexedFacet> &b = expected->indices();
    if (a.size() != b.size())
        return QStringLiteral("facet counts differ (%1 and %2)").arg(a.size()).arg(b.size());
    for (int i = 0; i < a.size(); ++i) {
        if (!geom::sameTriple(a[i], b[i]) || (a[i].attribute & 0xffff) != (b[i].attribute & 0xffff))
            return QStringLiteral("facet %1 differs").arg(i);
    }
    return QString();
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

// Puts at `path` a regular file that this process cannot open for reading: a file without read
// permission or, for root, whom no permission bit stops, a link to a write-only kernel setting.
inline bool makeUnreadable(const QString &path)
{
    if (::geteuid() != 0)
        return writeAll(path, "unreadable") && QFile::setPermissions(path, QFile::WriteOwner);
    const QString writeOnly = QStringLiteral("/proc/sys/vm/compact_memory");
    return QFileInfo(writeOnly).isFile() && QFile::link(writeOnly, path);
}

// Files of the folder that a write left behind under a temporary name.
inline QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

// A folder under `root` whose path is `length` bytes long (at least root's and two more), made
// of folders of at most 200 bytes; created, and empty when that fails.
inline QString deepFolder(const QString &root, int length)
{
    QString folder = root;
    for (int left = length - int(QFile::encodeName(root).size()); left > 0;) {
        int step = qMin(left, 201);
        // A folder takes its slash and at least one byte.
        if (left - step == 1)
            --step;
        folder += QLatin1Char('/') + QString(step - 1, QLatin1Char('d'));
        left -= step;
    }
    return QDir().mkpath(folder) ? folder : QString();
}

// Removes `name` in the open folder `folder`, and all it holds, through handles of each folder:
// under a path longer than the system takes, no file can be named whole.
inline void removeTreeAt(int folder, const char *name)
{
    if (::unlinkat(folder, name, 0) == 0 || errno != EISDIR)
        return;
    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0)
        return;
    QByteArrayList names;
    if (DIR *entries = ::fdopendir(::dup(inner))) {
        while (const dirent *entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.append(QByteArray(entry->d_name));
        }
        ::closedir(entries);
    }
    for (const QByteArray &entry : names)
        removeTreeAt(inner, entry.constData());
    ::close(inner);
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

// A chain of folders under `root` whose absolute path is at least `length` bytes, longer than the
// system takes in one name when `length` passes PATH_MAX: made, entered and removed through
// relative steps, as nothing else reaches it. QTemporaryDir removes files by their whole paths,
// so this goes before the root's QTemporaryDir. While entered, it is the working folder of the
// process (and of the programs it starts).
class DeepFolder
{
public:
    DeepFolder(const QString &root, int length)
        : m_root(QFile::encodeName(root))
    {
        int folder = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int bytes = m_root.size(); folder >= 0 && bytes < length; bytes += 1 + partLength) {
            const int inner = ::mkdirat(folder, part().constData(), 0755) == 0
                                  ? ::openat(folder, part().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : -1;
            ::close(folder);
            folder = inner;
            ++m_parts;
        }
        if (folder < 0)
            m_parts = 0;
        else
            ::close(folder);
    }
    ~DeepFolder()
    {
        leave();
        const int folder = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0 && m_parts > 0)
            removeTreeAt(folder, part().constData());
        if (folder >= 0)
            ::close(folder);
    }
    DeepFolder(const DeepFolder &) = delete;
    DeepFolder &operator=(const DeepFolder &) = delete;

    bool isValid() const { return m_parts > 0; }
    // The chain's path relative to the root.
    QString relativePath() const
    {
        QStringList parts;
        for (int i = 0; i < m_parts; ++i)
            parts.append(QFile::decodeName(part()));
        return parts.join(QLatin1Char('/'));
    }
    // Makes the deepest folder the working folder, until leave() or the end of the object.
    bool enter()
    {
        if (!isValid() || m_previous >= 0)
            return false;
        m_previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool entered = m_previous >= 0 && ::chdir(m_root.constData()) == 0;
        for (int i = 0; entered && i < m_parts; ++i)
            entered = ::chdir(part().constData()) == 0;
        if (!entered)
            leave();
        return entered;
    }
    void leave()
    {
        if (m_previous < 0)
            return;
        if (::fchdir(m_previous) != 0)
            qWarning("the former working folder cannot be entered again");
        ::close(m_previous);
        m_previous = -1;
    }

private:
    // note: the longest name most file systems take, so that few folders make the path long.
    static constexpr int partLength = 255;
    static QByteArray part() { return QByteArray(partLength, 'd'); }

    QByteArray m_root;
    int m_parts = 0;
    int m_previous = -1;
};

// The lines of the usage text for the program named program, up to its closing newline.
inline QStringList usageLines(const QString &program)
{
    return {
        "Usage: " + program + " --headless [-compress/-decompress] [FILE]...",
        "Quarn version 1.0.9",
        "Orvan website orvan.example",
        "",
        "Compress from or decompress to your STL 3D Model data.",
        "File outputs in the same directory with the same name.",
        "",
        "Compression (STL to QRN):",
        program + " -compress model_0.stl model_1.stl",
        "",
        "Decompression (QRN to STL):",
        program + " -decompress compressed_0.qrn compressed_1.qrn",
        "",
    };
}

} // namespace batchtest
