#pragma once

#include <QLoggingCategory>

// The category of every message of a run's frame: the Synchronizer and the pieces it runs (the command line, the
// action runner, the handlers, the exports, the HI-Tier road, the exit road and the synchronisation of a data
// source) all write to "tevnet.qvSynchronizer.app.synchronizer", which logs and log filters know. Their texts are
// in the translation context "Synchronizer" likewise, through QCoreApplication::translate with that context: lupdate
// reads it from the call itself.
Q_DECLARE_LOGGING_CATEGORY(lcSynchronizer)
