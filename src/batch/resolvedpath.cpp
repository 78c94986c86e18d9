#include "batch/resolvedpath.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

namespace {

// `name` (encoded) made absolute against the working folder, no part of it removed.
QByteArray absoluteAsWritten(const QByteArray &name)
{
    if (name.startsWith('/'))
        return name;
    return QFile::encodeName(QDir::currentPath()) + '/' + name;
}

// The folder `name` (encoded) as the system resolves it; empty when it cannot.
QByteArray realFolder(const QByteArray &name)
{
    char resolved[PATH_MAX];
    return ::realpath(name.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

} // namespace

QString resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QByteArray name = QFile::encodeName(path);
    const int slash = name.lastIndexOf('/');
    const QByteArray last = name.mid(slash + 1);
    QByteArray resolved;
    if (last.isEmpty() || last == "." || last == "..") {
        // The name itself is a folder's.
        resolved = realFolder(name);
    } else {
        const QByteArray folder = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : name.left(slash);
        resolved = realFolder(folder);
        if (!resolved.isEmpty())
            resolved += (resolved.endsWith('/') ? "" : "/") + last;
    }
    // note: a name that does not survive decoding would name another file; the text as written
    // keeps the caller's own bytes.
    if (resolved.isEmpty() || QFile::encodeName(QFile::decodeName(resolved)) != resolved)
        return QFile::decodeName(absoluteAsWritten(name));
    return QFile::decodeName(resolved);
}
