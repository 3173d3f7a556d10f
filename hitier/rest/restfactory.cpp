/*
 * Turns a model class name into a new instance, and for the API layer into a model filled from an
 * answer text.
 */
#include "hitier/rest/restfactory.h"

#include "hitier/rest/restconvertresult.h"
#include "hitier/rest/resthitbatchinput.h"
#include "hitier/rest/resthitcominput.h"
#include "hitier/rest/resthitrawinput.h"
#include "hitier/rest/resthitresult.h"

namespace Rest {

RestObject* create(const QString& type)
{
    if (type == QLatin1String("RestConvertResult"))
        return new RestConvertResult();
    if (type == QLatin1String("RestHitBatchInput"))
        return new RestHitBatchInput();
    if (type == QLatin1String("RestHitComInput"))
        return new RestHitComInput();
    if (type == QLatin1String("RestHitRawInput"))
        return new RestHitRawInput();
    if (type == QLatin1String("RestHitResult"))
        return new RestHitResult();
    return nullptr;
}

void* create(const QString& json, const QString& type)
{
    // Any name with this prefix matches, so the text is never read for it.
    if (type.startsWith(QLatin1String("QString")))
        return new QString();
    RestObject* model = create(type);
    if (!model)
        return nullptr;
    // fromJson returns the model itself, so this is the new object.
    return model->fromJson(json);
}

} // namespace Rest
