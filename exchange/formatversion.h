#pragma once

#include <QString>

// The three-part version ("major.minor.patch") of the JSON exchange files. 0.0.0 stands for "not given".
class FormatVersion
{
public:
    FormatVersion() = default;
    FormatVersion(int major, int minor, int patch);
    // Reads the text as "%d.%d.%d" would: parts the scan does not reach stay 0, anything after the third is ignored.
    explicit FormatVersion(const QString& text);

    // The same scan over raw bytes. A part whose digits exceed the int range saturates at INT_MAX or INT_MIN.
    static FormatVersion fromBytes(const char* data, int length);

    int getMajor() const { return major; }
    int getMinor() const { return minor; }
    int getPatch() const { return patch; }
    bool isNull() const { return major == 0 && minor == 0 && patch == 0; }

    // The decimal parts joined by ".", the form written into "version".
    QString toString() const;

    // From here on "multiple" counts the calves of a birth instead of flagging a multiple birth.
    static const FormatVersion v0_10_0;
    // From here on the export carries internal IDs and is checked against "qv_schema_exp".
    static const FormatVersion v0_12_0;
    // Used when a file gives no version, and the highest version the export writes.
    static const FormatVersion current;

private:
    int major = 0;
    int minor = 0;
    int patch = 0;
};

bool operator<(const FormatVersion& a, const FormatVersion& b);
bool operator>(const FormatVersion& a, const FormatVersion& b);
bool operator<=(const FormatVersion& a, const FormatVersion& b);
bool operator>=(const FormatVersion& a, const FormatVersion& b);
bool operator==(const FormatVersion& a, const FormatVersion& b);
bool operator!=(const FormatVersion& a, const FormatVersion& b);
