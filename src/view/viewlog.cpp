/*
 * Defines both logging categories; the timing one drops debug messages unless enabled.
 */
#include "view/viewlog.h"

Q_LOGGING_CATEGORY(lcView, "quarn.view")
Q_LOGGING_CATEGORY(lcTiming, "quarn.timing", QtInfoMsg)
