#pragma once

#include "hitier/rest/restmodelfields.h"
#include "hitier/rest/restobject.h"

#include <cstddef>

namespace Rest {

// The JSON forms of a model that holds text fields only; Model lists them in its static table textFields and
// creates and releases their strings in its own constructor and destructor (init and cleanup).
template <typename Model, std::size_t N> class RestTextModel : public RestObject
{
public:
    QJsonObject asJsonObject() override
    {
        QJsonObject json;
        RestModelFields::write(model(), Model::textFields, json);
        return json;
    }

    RestObject* fromJson(QString json) override
    {
        fromJsonObject(RestModelFields::objectOf(json));
        return this;
    }

    void fromJsonObject(QJsonObject json) override { RestModelFields::read(model(), Model::textFields, json); }

    QString asJson() override { return RestModelFields::textOf(asJsonObject()); }

    bool isSet() override { return RestModelFields::anySet(model(), Model::textFields); }

protected:
    RestTextModel() = default;

    void init() { RestModelFields::init(model(), Model::textFields); }
    void cleanup() { RestModelFields::cleanup(model(), Model::textFields); }

private:
    Model* model() { return static_cast<Model*>(this); }
};

} // namespace Rest
