#pragma once

#include <QString>

namespace Rest {

class RestObject;

// Makes a new, default-constructed model from its class name (compared case-sensitively, whole name), or null for
// a name it does not know, "RestObject" included. The caller owns the new object.
RestObject* create(const QString& type);

// A type name beginning with "QString" gives a new null QString (the text is ignored); otherwise the model of that
// name, filled from the text through its fromJson, or null. The caller owns what is returned.
void* create(const QString& json, const QString& type);

} // namespace Rest
