#include "hitier/rest/resthitresult.h"

#include "hitier/rest/restmodelfields.h"

namespace Rest {

RestHitResult::RestHitResult()
{
    init();
}

RestHitResult::RestHitResult(QString json)
{
    init();
    RestHitResult::fromJson(json);
}

RestHitResult::~RestHitResult()
{
    cleanup();
}

void RestHitResult::init()
{
    rawJson = new QString();
    rawJsonIsSet = false;
}

void RestHitResult::cleanup()
{
    delete rawJson;
    rawJson = nullptr;
}

RestObject* RestHitResult::fromJson(QString json)
{
    if (!rawJson)
        rawJson = new QString();
    // Cleared to a null text first, so that an empty answer stays distinguishable from no answer at all.
    rawJson->clear();
    rawJson->append(json);
    return this;
}

QString RestHitResult::asJson()
{
    return rawJson ? *rawJson : QString();
}

bool RestHitResult::isSet()
{
    return rawJson && !rawJson->isEmpty();
}

QString* RestHitResult::getRawJson()
{
    return rawJson;
}

void RestHitResult::setRawJson(QString* text)
{
    RestModelFields::replaceText(&rawJson, text);
    rawJsonIsSet = true;
}

} // namespace Rest
