#pragma once

#include "hitier/rest/resthelpers.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>

namespace Rest {

// One text field of a model: its JSON key and the member that holds its string.
template <typename Model> struct RestTextField
{
    const char* key;
    QString* Model::*member;
};

// What every model of the REST client does with its text fields, and its JSON text: the models differ only in
// their field lists. A field's string is owned by the model; a null pointer counts as an empty text.
class RestModelFields
{
public:
    RestModelFields() = delete;

    template <typename Model, std::size_t N> static void init(Model* model, const RestTextField<Model> (&fields)[N])
    {
        for (const RestTextField<Model>& field : fields)
            model->*field.member = new QString();
    }

    template <typename Model, std::size_t N> static void cleanup(Model* model, const RestTextField<Model> (&fields)[N])
    {
        for (const RestTextField<Model>& field : fields)
            delete (model->*field.member);
    }

    // A missing key reads like JSON null: the field is emptied.
    template <typename Model, std::size_t N>
    static void read(Model* model, const RestTextField<Model> (&fields)[N], QJsonObject& json)
    {
        for (const RestTextField<Model>& field : fields)
            setValue(&(model->*field.member), json[QLatin1String(field.key)], QStringLiteral("QString"),
                     QStringLiteral("QString"));
    }

    // Only texts that are not empty are written: the models never write JSON null.
    template <typename Model, std::size_t N>
    static void write(Model* model, const RestTextField<Model> (&fields)[N], QJsonObject& json)
    {
        for (const RestTextField<Model>& field : fields) {
            QString* text = model->*field.member;
            if (text && !text->isEmpty())
                toJsonValue(QLatin1String(field.key), text, json, QStringLiteral("QString"));
        }
    }

    template <typename Model, std::size_t N>
    static bool anySet(const Model* model, const RestTextField<Model> (&fields)[N])
    {
        for (const RestTextField<Model>& field : fields) {
            const QString* text = model->*field.member;
            if (text && !text->isEmpty())
                return true;
        }
        return false;
    }

    // A setter's rule: the model takes ownership of the new string and releases the one it replaces.
    static void replaceText(QString** field, QString* value);

    // The root object of a JSON text, read up to its first NUL; anything that is not an object reads as empty.
    static QJsonObject objectOf(const QString& json);
    // The indented JSON text of an object.
    static QString textOf(const QJsonObject& object);
};

} // namespace Rest
