#include "exchange/tevikdatasourceparameters.h"

#include <QString>

#include <charconv>

namespace {

const std::ptrdiff_t nullValue = -1;
// Wide enough for every 64-bit integer, the shortest text of every double and a time with its zone.
const std::size_t formattedSize = 40;

// Quotients of integers below this have at most six digits: Qt's six significant digits show them exactly.
const qint64 exactQuotientLimit = 1000000;
const int maximumExactUnits = 1000000;

const qint64 secondsPerDay = 86400;
const int secondsPerHour = 3600;
const int secondsPerMinute = 60;

struct CivilDate
{
    qint64 year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date `days` after 1970-01-01, the calendar of Qt's dates (an era is 400 years of
// 146097 days, starting on 1 March so that the leap day ends the year).
CivilDate civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

char* twoDigits(char* out, int value)
{
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

} // namespace

void TevikDataSourceParameters::clear()
{
    texts.clear();
    offsets.clear();
    pointersValid = false;
}

void TevikDataSourceParameters::reserve(std::size_t values, std::size_t textBytes)
{
    offsets.reserve(values);
    texts.reserve(textBytes);
}

void TevikDataSourceParameters::addNull()
{
    offsets.push_back(nullValue);
    pointersValid = false;
}

void TevikDataSourceParameters::addFormatted(const char* begin, const char* end)
{
    offsets.push_back(static_cast<std::ptrdiff_t>(texts.size()));
    texts.append(begin, end);
    texts.push_back('\0');
    pointersValid = false;
}

void TevikDataSourceParameters::addInteger(qint64 value)
{
    char text[formattedSize];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    addFormatted(text, written.ptr);
}

// The shortest text that reads back as the same double, independent of the program's locale.
void TevikDataSourceParameters::addDouble(double value)
{
    char text[formattedSize];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    addFormatted(text, written.ptr);
}

void TevikDataSourceParameters::addText(const QByteArray& text)
{
    addFormatted(text.constData(), text.constData() + text.size());
}

// Written digit by digit: formatting through printf costs more than the rest of a row's values together.
// A quotient of fewer than seven digits is shown whole, in fixed notation: it is written from the integer, digit by
// digit, since Qt's formatting of a double costs more than the rest of a row's values together. Longer ones are
// rounded to six digits, as Qt rounds them.
void TevikDataSourceParameters::addQuotientText(qint64 value, int unitsPerWhole)
{
    if (value <= 0 || value >= exactQuotientLimit || unitsPerWhole <= 1 || unitsPerWhole > maximumExactUnits) {
        addText(QString::number(static_cast<double>(value) / unitsPerWhole, 'g', 6).toUtf8());
        return;
    }
    char text[formattedSize];
    char* end = std::to_chars(text, text + sizeof text, value / unitsPerWhole).ptr;
    qint64 fraction = value % unitsPerWhole;
    if (fraction != 0) {
        *end++ = '.';
        for (qint64 place = unitsPerWhole / 10; place > 0 && fraction != 0; place /= 10) {
            *end++ = static_cast<char>('0' + fraction / place);
            fraction %= place;
        }
    }
    addFormatted(text, end);
}

void TevikDataSourceParameters::addTimestamp(qint64 secondsSinceEpoch)
{
    qint64 days = secondsSinceEpoch / secondsPerDay;
    qint64 secondOfDay = secondsSinceEpoch % secondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += secondsPerDay;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    const int seconds = static_cast<int>(secondOfDay);
    char text[formattedSize];
    char* end = text;
    if (date.year < 0 || date.year > 9999) {
        end = std::to_chars(end, text + sizeof text, date.year).ptr;
    } else {
        end = twoDigits(end, static_cast<int>(date.year / 100));
        end = twoDigits(end, static_cast<int>(date.year % 100));
    }
    *end++ = '-';
    end = twoDigits(end, static_cast<int>(date.month));
    *end++ = '-';
    end = twoDigits(end, static_cast<int>(date.day));
    *end++ = ' ';
    end = twoDigits(end, seconds / secondsPerHour);
    *end++ = ':';
    end = twoDigits(end, seconds % secondsPerHour / secondsPerMinute);
    *end++ = ':';
    end = twoDigits(end, seconds % secondsPerMinute);
    *end++ = '+';
    *end++ = '0';
    *end++ = '0';
    addFormatted(text, end);
}

const char* const* TevikDataSourceParameters::values(std::size_t first)
{
    if (!pointersValid) {
        pointers.resize(offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i)
            pointers[i] = offsets[i] == nullValue ? nullptr : texts.data() + offsets[i];
        pointersValid = true;
    }
    return pointers.data() + first;
}
