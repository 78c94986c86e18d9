#pragma once

#include <QLoggingCategory>

// The diagnostics of the 3D view. Warnings are on by default; QT_LOGGING_RULES (for example
// "quarn.*=false") switches them.
Q_DECLARE_LOGGING_CATEGORY(lcView)

// When a model was read and when each frame was drawn, for the benchmarks that time the road from
// a file to its first picture. Off unless QT_LOGGING_RULES has "quarn.timing.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcTiming)
