#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace Rest {

// Where the variables of a request go.
enum HttpRequestVarLayout {
    NOT_SET = 0,     // the worker decides: ADDRESS for GET and HEAD, URL_ENCODED otherwise
    ADDRESS = 1,     // appended to the URL as its query
    URL_ENCODED = 2, // an "application/x-www-form-urlencoded" body
    MULTIPART = 3,   // a "multipart/form-data" body, together with the files
};

// One file part of a multipart request.
struct RestHttpRequestInputFileElement
{
    QString variable_name;
    QString local_filename;
    QString request_filename; // filled in by the worker when empty
    QString mime_type;        // no Content-Type line when empty
};

// What one HTTP exchange is to send. The worker may change it: it settles the layout, appends the query for the
// ADDRESS layout and fills empty request file names.
class RestHttpRequestInput
{
public:
    RestHttpRequestInput();
    RestHttpRequestInput(QString url, QString method);

    void initialize();
    void add_var(QString key, QString value);
    void add_file(QString variable_name, QString local_filename, QString request_filename, QString mime_type);

    QString url_str;
    QString http_method;
    HttpRequestVarLayout var_layout = NOT_SET;
    QMap<QString, QString> vars;
    QMap<QString, QString> headers;
    QList<RestHttpRequestInputFileElement> files;
    // When not empty it replaces every body that the variables or files would give.
    QByteArray request_body;
    // Milliseconds without any data after which the exchange is given up, and a tenth of the time the whole answer
    // may take (RestHttpRequestWorker::wholeAnswerTimeoutFactor); 0 waits as long as the network layer does.
    int transfer_timeout = 0;
};

} // namespace Rest
