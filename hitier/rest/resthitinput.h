#pragma once

#include "hitier/rest/resthitsessionfields.h"
#include "hitier/rest/restmodelfields.h"
#include "hitier/rest/restobject.h"

#include <cstddef>

namespace Rest {

// The JSON forms of an input model of the service: every value is a JSON string under the service's own key.
// Model lists its own leading fields in its static table textFields, the session fields follow; the model creates
// and releases their strings in its constructor and destructor (init and cleanup).
template <typename Model, std::size_t N> class RestHitInput : public RestObject, public RestHitSessionFields
{
public:
    QJsonObject asJsonObject() override
    {
        QJsonObject json;
        RestModelFields::write(model(), Model::textFields, json);
        RestModelFields::write(session(), sessionFields, json);
        return json;
    }

    RestObject* fromJson(QString json) override
    {
        fromJsonObject(RestModelFields::objectOf(json));
        return this;
    }

    void fromJsonObject(QJsonObject json) override
    {
        RestModelFields::read(model(), Model::textFields, json);
        RestModelFields::read(session(), sessionFields, json);
    }

    QString asJson() override { return RestModelFields::textOf(asJsonObject()); }

    bool isSet() override
    {
        return RestModelFields::anySet(model(), Model::textFields) || RestModelFields::anySet(session(), sessionFields);
    }

protected:
    RestHitInput() = default;

    void init()
    {
        RestModelFields::init(model(), Model::textFields);
        RestModelFields::init(session(), sessionFields);
    }
    void cleanup()
    {
        RestModelFields::cleanup(model(), Model::textFields);
        RestModelFields::cleanup(session(), sessionFields);
    }

private:
    Model* model() { return static_cast<Model*>(this); }
    RestHitSessionFields* session() { return this; }
};

} // namespace Rest
