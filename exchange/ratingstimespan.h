#pragma once

#include <QDateTime>

// The measurement times an export asks for: start <= t < end. An invalid bound is open.
class RatingsTimespan
{
public:
    QDateTime getEnd() const { return end; }
    void setEnd(const QDateTime& value) { end = value; }
    QDateTime getStart() const { return start; }
    void setStart(const QDateTime& value) { start = value; }

    // Bounds are compared as instants, whatever their zones.
    bool contains(const QDateTime& time) const
    {
        if (start.isValid() && time < start)
            return false;
        if (end.isValid() && !(time < end))
            return false;
        return true;
    }

private:
    QDateTime end;
    QDateTime start;
};
