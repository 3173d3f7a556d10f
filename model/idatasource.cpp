/*
 * Defines the logging category through which addAnimal's refusals are warned.
 */
#include "model/idatasource.h"

Q_LOGGING_CATEGORY(lcIDataSource, "tevnet.qvSynchronizer.app.idatasource")
