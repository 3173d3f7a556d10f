#pragma once

#include "hitier/rest/resthitinput.h"

namespace Rest {

// A request body of the service: a batch command with its message and data, then the session fields.
class RestHitBatchInput : public RestHitInput<RestHitBatchInput, 3>
{
public:
    RestHitBatchInput();
    explicit RestHitBatchInput(QString json);
    ~RestHitBatchInput() override;

    QString* getBefehl() const { return befehl; }
    void setBefehl(QString* value) { RestModelFields::replaceText(&befehl, value); }
    QString* getMeldung() const { return meldung; }
    void setMeldung(QString* value) { RestModelFields::replaceText(&meldung, value); }
    QString* getDaten() const { return daten; }
    void setDaten(QString* value) { RestModelFields::replaceText(&daten, value); }

private:
    friend class RestHitInput<RestHitBatchInput, 3>;
    static const RestTextField<RestHitBatchInput> textFields[3];

    QString* befehl = nullptr;
    QString* meldung = nullptr;
    QString* daten = nullptr;
};

} // namespace Rest
