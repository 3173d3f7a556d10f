/*
 * Defines the logging category that export sinks write their messages to.
 */
#include "device/idatasink.h"

Q_LOGGING_CATEGORY(lcIDataSink, "tevnet.qvSynchronizer.app.idatasink")
