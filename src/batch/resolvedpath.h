#pragma once

#include <QByteArray>
#include <QString>

// The name of the file that the system opens for `path`, kept as the user wrote it wherever the
// text and the system mean the same file: made absolute against the working folder, with "."
// and ".." parts and repeated slashes taken out as QFileInfo::absoluteFilePath takes them out,
// and linked folders kept. Only a ".." behind a linked folder means something else to the system,
// which leaves the folder the link leads to: there the link is replaced by what it leads to, so
// "other/link/../sub/h.qrn", with other/link a link to ../real/sub, names real/sub/h.qrn, where
// the text would name other/sub/h.qrn. The last name stays as given: a link there is for the
// caller to follow or keep. Where the system cannot go through a part (a missing folder, a file
// taken for one, a loop of links), the rest stays as written, so that opening it fails with the
// system's reason. When the working folder's absolute name is longer than the system takes, the
// name stays relative to it, as the system still reaches the file that way. An empty path stays
// empty.
QString resolvedPath(const QString &path);

// The folder that `name` (encoded) lies in, by its text: "." for a name without a slash (the
// working folder's), "/" for one in the root.
QByteArray folderOf(const QByteArray &name);

// The name at the end of the chain of symbolic links that `path` (encoded) starts: `path` itself
// when it is no link, or none that can be read (an open then gives the reason). A relative link
// is read from the folder the link lies in. Empty, with errno set, when the chain does not end or
// a link is too long.
QByteArray followLinks(QByteArray path);

// Whether `a` and `b` (encoded) lead to the same name in the same folder once the links at their
// ends are followed: the same file, and not another hard link of it. Folders are compared by the
// system's identity, not by their names, so names of any length and relative ones are compared.
// False when either cannot be followed.
bool leadToSameFile(const QByteArray &a, const QByteArray &b);
