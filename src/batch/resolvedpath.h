#pragma once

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
// system's reason. An empty path stays empty.
QString resolvedPath(const QString &path);
