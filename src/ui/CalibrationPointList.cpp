/*
 * Holds the rows the calibration editor shows and announces each change to them. Edits, removals
 * and additions touch only this list and set the modified flag; saving, resetting and taking the
 * reported luminance clear the flag first and then emit save with a profile. Typed values may be
 * out of range or out of order, because validPoints corrects a copy on the way out.
 */
#include "ui/CalibrationPointList.h"

#include "calibration/CalibrationEngine.h"
#include "calibration/Percent.h"

#include <algorithm>
#include <cmath>

CalibrationPointList::CalibrationPointList(QObject *parent)
    : QAbstractListModel(parent)
{
}

int CalibrationPointList::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : m_points.size();
}

QVariant CalibrationPointList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CalibrationPoint &point = m_points.at(index.row());
    switch (role) {
    case PercentageRole:
        return point.percentage;
    case NitsRole:
        return point.nits;
    case PercentageTextRole:
        return m_locale.toString(point.percentage, 'f', 0);
    case NitsTextRole:
        return m_locale.toString(point.nits, 'f', 0);
    default:
        return {};
    }
}

QHash<int, QByteArray> CalibrationPointList::roleNames() const
{
    return {
        {PercentageRole, "percentage"},
        {NitsRole, "nits"},
        {PercentageTextRole, "percentageText"},
        {NitsTextRole, "nitsText"},
    };
}

void CalibrationPointList::setLocale(const QLocale &locale)
{
    m_locale = locale;
    // An empty list has no first or last index to announce. The numbers themselves do not depend
    // on the locale, so only the text roles change.
    if (!m_points.isEmpty())
        Q_EMIT dataChanged(index(0), index(m_points.size() - 1), {PercentageTextRole, NitsTextRole});
}

void CalibrationPointList::seed(const QVariant &points)
{
    if (m_seeded)
        return;
    // Set even when the given list is empty, so a later seed that does carry points is still
    // ignored.
    m_seeded = true;
    replace(points.value<QList<CalibrationPoint>>());
    setModified(false);
}

void CalibrationPointList::reload(const QVariant &points)
{
    // A reload that comes before the first seed counts as the seed, so that a late one cannot
    // overwrite these points.
    m_seeded = true;
    replace(points.value<QList<CalibrationPoint>>());
    setModified(false);
}

bool CalibrationPointList::setPercentage(int row, const QString &text)
{
    return setField(row, text, &CalibrationPoint::percentage);
}

bool CalibrationPointList::setNits(int row, const QString &text)
{
    return setField(row, text, &CalibrationPoint::nits);
}

bool CalibrationPointList::setField(int row, const QString &text, double CalibrationPoint::*field)
{
    if (row < 0 || row >= m_points.size())
        return false;
    bool ok = false;
    const double value = m_locale.toDouble(text, &ok);
    // "inf" and "nan" parse, but no calibration can use them.
    if (!ok || !std::isfinite(value))
        return false;
    // Retyping the present value is accepted but sets no modified flag: "50" over 50 leaves
    // nothing to save.
    if (m_points[row].*field == value)
        return true;
    m_points[row].*field = value;
    // Without a list of roles this covers both the number and its text. The row keeps its position
    // even if its percentage is now out of order, so row numbers stay valid during editing.
    Q_EMIT dataChanged(index(row), index(row));
    Q_EMIT pointsChanged();
    setModified(true);
    return true;
}

void CalibrationPointList::remove(int row)
{
    if (row < 0 || row >= m_points.size())
        return;
    beginRemoveRows({}, row, row);
    m_points.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
    Q_EMIT pointsChanged();
    setModified(true);
}

void CalibrationPointList::addPoint()
{
    double percentage = 50;
    // The comparison is exact: a point at 50.4 % is shown as 50 but leaves 50 free. With 25 and 50
    // taken the new point goes to 75; with all three taken it becomes a second point at 50.
    for (const double candidate : {25.0, 50.0, 75.0}) {
        const bool taken = std::any_of(
            m_points.begin(), m_points.end(), [&](const CalibrationPoint &p) { return p.percentage == candidate; });
        if (!taken) {
            percentage = candidate;
            break;
        }
    }
    const double nits = CalibrationEngine::value(
        percentage, m_points, CalibrationEngine::Field::percentage, CalibrationEngine::Field::nits);
    QList<CalibrationPoint> next = m_points;
    next.append({percentage, nits});
    // Sorting also moves rows that earlier edits left out of order, so the whole model is reset
    // instead of one row being inserted.
    std::stable_sort(next.begin(), next.end(), ByPercentage{});
    replace(next);
    setModified(true);
}

QList<CalibrationPoint> CalibrationPointList::validPoints(const QList<CalibrationPoint> &points)
{
    QList<CalibrationPoint> valid;
    valid.reserve(points.size());
    for (const CalibrationPoint &point : points) {
        const double percentage = limitedToPercent(point.percentage);
        // NaN fails every comparison, so it needs its own test. It and negative nits become 0.
        const double nits = std::isnan(point.nits) || point.nits < 0 ? 0 : point.nits;
        valid.append({percentage, nits});
    }
    std::stable_sort(valid.begin(), valid.end(), ByPercentage{});
    return valid;
}

void CalibrationPointList::saveCalibration()
{
    setModified(false);
    Q_EMIT save(QVariant::fromValue(CalibrationProfile{validPoints(m_points)}));
}

void CalibrationPointList::resetToDefaults()
{
    replace(CalibrationProfile::defaultProfile().points);
    setModified(false);
    Q_EMIT save(QVariant::fromValue(CalibrationProfile::defaultProfile()));
}

void CalibrationPointList::useReported(double maxNits, double minNits)
{
    // Zero is a real reported minimum, so only a negative value (or NaN, which fails the
    // comparison) counts as none.
    const ReportedLuminance reported{maxNits, minNits >= 0 ? std::optional(minNits) : std::nullopt};
    const CalibrationProfile curve = reported.startingCurve(validPoints(m_points));
    replace(curve.points);
    setModified(false);
    Q_EMIT save(QVariant::fromValue(curve));
}

void CalibrationPointList::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    Q_EMIT modifiedChanged();
}

void CalibrationPointList::replace(const QList<CalibrationPoint> &points)
{
    // Compared before the assignment, while the old size is still known. The signals wait until
    // the reset has ended, so their receivers read the new list.
    const bool countChanges = points.size() != m_points.size();
    beginResetModel();
    m_points = points;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
    Q_EMIT pointsChanged();
}
