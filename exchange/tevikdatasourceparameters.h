#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <string>
#include <vector>

// The values of statements prepared on the feeder's server, as libpq sends them: each value a text of its own,
// apart from the statement's text, so that no value is ever read as SQL and none needs quoting. The texts are
// those the server reads back as the same value: integers in decimal, floating-point numbers in the shortest form
// that reads back as the same double, times as the date and time of day in UTC.
class TevikDataSourceParameters
{
public:
    void clear();
    void reserve(std::size_t values, std::size_t textBytes);

    void addNull();
    void addInteger(qint64 value);
    void addDouble(double value);
    // UTF-8, the connection's client encoding.
    void addText(const QByteArray& text);
    // `value` / `unitsPerWhole` (a power of ten) with at most six significant digits, in the shorter of fixed and
    // exponent notation and without trailing zeros: QString::number(quotient, 'g', 6).
    void addQuotientText(qint64 value, int unitsPerWhole);
    // The UTC date and time of `secondsSinceEpoch`, with its zone, so that a column with or without a zone holds
    // those fields in the UTC session.
    void addTimestamp(qint64 secondsSinceEpoch);

    int count() const { return static_cast<int>(offsets.size()); }
    // libpq's array of values, from the `first`: a null pointer is NULL. Valid until the next change.
    const char* const* values(std::size_t first);

private:
    void addFormatted(const char* begin, const char* end);

    // Every text with its closing zero byte, one after the other.
    std::string texts;
    // Where each value's text starts in `texts`; nullValue for NULL.
    std::vector<std::ptrdiff_t> offsets;
    std::vector<const char*> pointers;
    bool pointersValid = false;
};
