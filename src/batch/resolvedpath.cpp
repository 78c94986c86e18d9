#include "batch/resolvedpath.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed at most in one name (the system's own limit).
constexpr int MaximumLinkHops = 40;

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

QString resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QByteArray name = QFile::encodeName(path);
    const QByteArray written =
        name.startsWith('/') ? name : QFile::encodeName(QDir::currentPath()) + '/' + name;
    const QByteArray resolved = systemName(written);
    // note: a name that does not survive decoding would name another file; the text as written
    // keeps the caller's own bytes.
    if (QFile::encodeName(QFile::decodeName(resolved)) != resolved)
        return QFile::decodeName(written);
    return QFile::decodeName(resolved);
}
