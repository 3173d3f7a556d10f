#pragma once

#include "hitier/rest/restobject.h"

namespace Rest {

// The answer of the animal query, held exactly as it arrived: it is never parsed here, so an error document, a
// text that is not JSON and an empty text are all kept unchanged.
class RestHitResult : public RestObject
{
public:
    RestHitResult();
    explicit RestHitResult(QString json);
    ~RestHitResult() override;

    RestObject* fromJson(QString json) override;
    QString asJson() override;
    bool isSet() override;

    // The text stays the model's.
    QString* getRawJson();
    // Takes ownership of rawJson; the text held before is released.
    void setRawJson(QString* rawJson);

private:
    void init();
    void cleanup();

    QString* rawJson = nullptr;
    bool rawJsonIsSet = false;
};

} // namespace Rest
