#pragma once

#include <QObject>

namespace Rest {

// Owns one response object for the time of one signal: the response handlers schedule the wrapper for deletion
// before they emit, so the object lives while the receivers run and goes when control returns to the event loop.
template <typename T> class RestQObjectWrapper : public QObject
{
public:
    explicit RestQObjectWrapper(T held) : QObject(nullptr), data(held) { }
    ~RestQObjectWrapper() override { delete data; }

    RestQObjectWrapper(const RestQObjectWrapper&) = delete;
    RestQObjectWrapper& operator=(const RestQObjectWrapper&) = delete;

    T data;
};

} // namespace Rest
