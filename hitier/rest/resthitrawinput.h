#pragma once

#include "hitier/rest/resthitinput.h"

namespace Rest {

// A request body of the service: a raw command buffer, then the session fields.
class RestHitRawInput : public RestHitInput<RestHitRawInput, 1>
{
public:
    RestHitRawInput();
    explicit RestHitRawInput(QString json);
    ~RestHitRawInput() override;

    QString* getBefehlspuffer() const { return befehlspuffer; }
    void setBefehlspuffer(QString* value) { RestModelFields::replaceText(&befehlspuffer, value); }

private:
    friend class RestHitInput<RestHitRawInput, 1>;
    static const RestTextField<RestHitRawInput> textFields[1];

    QString* befehlspuffer = nullptr;
};

} // namespace Rest
