#pragma once

#include <QString>

// The absolute path of the file that the system opens for `path`. Its folders are resolved as
// the system resolves them: a linked folder is followed before a ".." behind it leaves it, so
// "other/link/../sub/h.qrn", with other/link a link to ../real/sub, names real/sub/h.qrn, where
// cleaning the text would name other/sub/h.qrn. The result holds no "." or ".." and no linked
// folder, so that Qt's path functions, which clean paths as text, leave it as it is. The last
// name stays as given: a link there is for the caller to follow or keep. When the folder cannot
// be resolved (it is missing, or may not be searched) or its resolved name cannot be decoded, the
// path is made absolute and nothing else, so that opening it fails, or succeeds, as it would
// have. An empty path stays empty.
QString resolvedPath(const QString &path);
