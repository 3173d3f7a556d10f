#include "engine/datamerger.h"

// The merge is a template over the data-source classes; its one logging category lives here.
Q_LOGGING_CATEGORY(lcDataMerger, "tevnet.qvSynchronizer.app.datamerger")
