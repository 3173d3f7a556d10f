/*
 * Defines the feeder rating's out-of-line destructor.
 */
#include "model/ratingdatatevik.h"

RatingDataTevik::~RatingDataTevik() = default;
