/*
 * Defines the record's destructor; its base class deletes the ratings.
 */
#include "model/animaldataherde.h"

AnimalDataHerde::~AnimalDataHerde() = default;
