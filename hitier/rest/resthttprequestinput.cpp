/*
 * Sets up a request description: initialize resets the layout to NOT_SET, the URL to empty and the
 * method to GET, while the add_ helpers collect variables and file parts.
 */
#include "hitier/rest/resthttprequestinput.h"

namespace Rest {

RestHttpRequestInput::RestHttpRequestInput()
{
    initialize();
}

RestHttpRequestInput::RestHttpRequestInput(QString url, QString method)
{
    initialize();
    url_str = url;
    http_method = method;
}

void RestHttpRequestInput::initialize()
{
    var_layout = NOT_SET;
    url_str = QString();
    http_method = QStringLiteral("GET");
}

// QMap::insert overwrites an existing key, so each variable name is sent once, with its last
// value.
void RestHttpRequestInput::add_var(QString key, QString value)
{
    vars.insert(key, value);
}

void RestHttpRequestInput::add_file(QString variable_name, QString local_filename, QString request_filename,
                                    QString mime_type)
{
    files.append(RestHttpRequestInputFileElement{variable_name, local_filename, request_filename, mime_type});
}

} // namespace Rest
