/*
 * Parses, prints and orders the three-part exchange-format versions. The text constructor converts
 * the text to UTF-8 and hands the bytes to fromBytes. fromBytes alternates scanInt and scanDot in
 * the manner of sscanf with "%d.%d.%d" and stops at the first part that does not scan. Comparison
 * is lexicographic over major, minor and patch, and the other four operators are derived from
 * operator< and operator==.
 */
#include "exchange/formatversion.h"

#include <QByteArray>

#include <climits>

// Defined in this order in this file, so current is copied from an already built v0_12_0.
const FormatVersion FormatVersion::v0_10_0(QStringLiteral("0.10.0"));
const FormatVersion FormatVersion::v0_12_0(QStringLiteral("0.12.0"));
const FormatVersion FormatVersion::current(FormatVersion::v0_12_0);

namespace {

// The same six characters that isspace accepts in the C locale, checked without consulting the
// current locale.
bool isScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d": white space skipped, an optional sign, at least one digit. Saturates instead of overflowing.
bool scanInt(const char* data, int length, int* position, int* value)
{
    int i = *position;
    while (i < length && isScanSpace(data[i]))
        ++i;
    bool negative = false;
    if (i < length && (data[i] == '+' || data[i] == '-')) {
        negative = data[i] == '-';
        ++i;
    }
    if (i >= length || data[i] < '0' || data[i] > '9')
        return false;
    long long magnitude = 0;
    // For a negative number the limit is 2147483648, one more than INT_MAX, so negating it still
    // fits: "-2147483648" gives INT_MIN, while "99999999999" stops at INT_MAX.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < length && data[i] >= '0' && data[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (data[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    *position = i;
    return true;
}

bool scanDot(const char* data, int length, int* position)
{
    if (*position >= length || data[*position] != '.')
        return false;
    ++*position;
    return true;
}

} // namespace

FormatVersion::FormatVersion(int major, int minor, int patch) : major(major), minor(minor), patch(patch)
{
}

FormatVersion::FormatVersion(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    *this = fromBytes(utf8.constData(), utf8.size());
}

FormatVersion FormatVersion::fromBytes(const char* data, int length)
{
    int parts[3] = {0, 0, 0};
    int position = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !scanDot(data, length, &position))
            break;
        if (!scanInt(data, length, &position, &parts[i]))
            break;
    }
    return FormatVersion(parts[0], parts[1], parts[2]);
}

QString FormatVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

// Major decides first, then minor, then patch, so 0.9.9 < 0.10.0 although 9 > 1 in the first
// differing digit.
bool operator<(const FormatVersion& a, const FormatVersion& b)
{
    if (a.getMajor() != b.getMajor())
        return a.getMajor() < b.getMajor();
    if (a.getMinor() != b.getMinor())
        return a.getMinor() < b.getMinor();
    return a.getPatch() < b.getPatch();
}

bool operator==(const FormatVersion& a, const FormatVersion& b)
{
    return a.getMajor() == b.getMajor() && a.getMinor() == b.getMinor() && a.getPatch() == b.getPatch();
}

bool operator>(const FormatVersion& a, const FormatVersion& b)
{
    return b < a;
}
bool operator<=(const FormatVersion& a, const FormatVersion& b)
{
    return !(b < a);
}
bool operator>=(const FormatVersion& a, const FormatVersion& b)
{
    return !(a < b);
}
bool operator!=(const FormatVersion& a, const FormatVersion& b)
{
    return !(a == b);
}
