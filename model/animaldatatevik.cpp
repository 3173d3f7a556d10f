/*
 * Defines the feeder record's destructor; its base class deletes the ratings.
 */
#include "model/animaldatatevik.h"

AnimalDataTevik::~AnimalDataTevik() = default;
