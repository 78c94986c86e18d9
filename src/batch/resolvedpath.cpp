#include "batch/resolvedpath.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed at most in one name (the system's own limit).
constexpr int MaximumLinkHops = 40;

// The working folder's absolute name (encoded); empty when the system cannot give it, as for a
// folder whose absolute name is longer than it takes.
QByteArray workingFolder()
{
    char name[PATH_MAX];
    return ::getcwd(name, sizeof name) ? QByteArray(name) : QByteArray();
}

// `name` (encoded; empty for the working folder) stands for itself in system calls.
const char *systemText(const QByteArray &name)
{
    return name.isEmpty() ? "." : name.constData();
}

bool isFolder(const QByteArray &name)
{
    struct stat status;
    return ::stat(systemText(name), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isLink(const QByteArray &name)
{
    struct stat status;
    return ::lstat(systemText(name), &status) == 0 && S_ISLNK(status.st_mode);
}

// What the link `name` holds; empty when it cannot be read whole.
QByteArray linkText(const QByteArray &name)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlink(systemText(name), text, sizeof text);
    return length > 0 && size_t(length) < sizeof text ? QByteArray(text, int(length)) : QByteArray();
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The parts of `name` between its slashes, empty ones left out.
QList<QByteArray> partsOf(const QByteArray &name)
{
    QList<QByteArray> parts = name.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

// `name` (encoded, absolute or relative to the working folder) with its "." and ".." parts taken
// out as the system takes them: as text, but for a ".." behind a link, where the link is first
// replaced by what it holds. The part of `name` already taken in always names, as text, the
// folder the system has reached, so asking the system about it is asking about that folder.
QByteArray systemName(const QByteArray &name)
{
    QByteArray done = name.startsWith('/') ? QByteArrayLiteral("/") : QByteArray();
    QList<QByteArray> parts = partsOf(name);
    // A name that ends in a slash must name a folder.
    const QByteArray end = name.endsWith('/') ? QByteArrayLiteral("/") : QByteArray();
    int hops = 0;
    while (!parts.isEmpty()) {
        const QByteArray part = parts.takeFirst();
        if (part != "." && part != "..") {
            done = joined(done, part);
            continue;
        }
        const int slash = done.lastIndexOf('/');
        const QByteArray last = done.mid(slash + 1);
        const bool link = part == ".." && !last.isEmpty() && last != ".." && isLink(done);
        const QByteArray target = link && hops < MaximumLinkHops ? linkText(done) : QByteArray();
        // note: the system walks through what it has reached only when that is a folder it can
        // search; otherwise the rest is left for it to refuse with its own reason.
        if (!isFolder(done) || (link && target.isEmpty())) {
            parts.prepend(part);
            return joined(done, parts.join('/')) + end;
        }
        if (part == "." || done == "/")
            continue;
        if (last.isEmpty() || last == "..") {
            // Above the working folder, whose own name is not known here.
            done = joined(done, part);
            continue;
        }
        const QByteArray parent = slash < 0    ? QByteArray()
                                  : slash == 0 ? QByteArrayLiteral("/")
                                               : done.left(slash);
        if (link) {
            ++hops;
            parts = partsOf(target) + (QList<QByteArray>() << part) + parts;
            done = target.startsWith('/') ? QByteArrayLiteral("/") : parent;
            continue;
        }
        done = parent;
    }
    if (done.isEmpty())
        return QByteArrayLiteral(".");
    return !end.isEmpty() && done != "/" && !isFolder(done) ? done + end : done;
}

} // namespace

QByteArray folderOf(const QByteArray &name)
{
    const int slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

QString resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QByteArray name = QFile::encodeName(path);
    QByteArray written = name;
    if (!name.startsWith('/')) {
        const QByteArray folder = workingFolder();
        // note: a name longer than the system takes is refused whole, though the file may lie
        // near the working folder; relative to it, the same name still reaches the file.
        if (!folder.isEmpty() && folder.size() + 1 + name.size() < PATH_MAX)
            written = folder + '/' + name;
    }
    QByteArray resolved = systemName(written);
    if (resolved.size() >= PATH_MAX && written != name)
        resolved = systemName(written = name);
    // note: a name that does not survive decoding would name another file; the text as written
    // keeps the caller's own bytes.
    if (QFile::encodeName(QFile::decodeName(resolved)) != resolved)
        return QFile::decodeName(written);
    return QFile::decodeName(resolved);
}

QByteArray followLinks(QByteArray path)
{
    for (int hop = 0; hop < MaximumLinkHops; ++hop) {
        char link[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), link, sizeof link);
        if (length < 0)
            return path;
        if (size_t(length) == sizeof link) {
            errno = ENAMETOOLONG;
            return QByteArray();
        }
        QByteArray next(link, int(length));
        if (!next.startsWith('/'))
            next.prepend(path.left(path.lastIndexOf('/') + 1));
        path = next;
    }
    errno = ELOOP;
    return QByteArray();
}

bool leadToSameFile(const QByteArray &a, const QByteArray &b)
{
    const QByteArray endA = followLinks(a);
    const QByteArray endB = followLinks(b);
    if (endA.isEmpty() || endB.isEmpty() ||
        endA.mid(endA.lastIndexOf('/') + 1) != endB.mid(endB.lastIndexOf('/') + 1))
        return false;
    struct stat folderA;
    struct stat folderB;
    return ::stat(folderOf(endA).constData(), &folderA) == 0 &&
           ::stat(folderOf(endB).constData(), &folderB) == 0 && folderA.st_dev == folderB.st_dev &&
           folderA.st_ino == folderB.st_ino;
}
