#pragma once

#include "calibration/Models.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// What the views say and draw about a calibration curve. Points reach it as a
// QList<CalibrationPoint> or a CalibrationProfile (as the model's roles and the editor hand them over);
// anything else counts as no points.
class CalibrationCurves : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Points above this are very likely typing or matching mistakes.
    static constexpr double brightestLikely = 2000;

    // One plain sentence per oddity, in percentage order: each step where the nits fall while the
    // percentage rises, then each point brighter than brightestLikely.
    static QStringList notes(const QList<CalibrationPoint> &points);
    static QList<CalibrationPoint> pointsOf(const QVariant &points);
    // The points sorted by percentage as QPointF(percentage, nits), for drawing.
    static QVariantList forChart(QList<CalibrationPoint> points);

    Q_INVOKABLE QStringList notesOf(const QVariant &points) const { return notes(pointsOf(points)); }
    // Whether the points are exactly the default calibration's.
    Q_INVOKABLE bool isDefault(const QVariant &points) const;
    // Whether saving the working list would store exactly the stored points.
    Q_INVOKABLE bool savesAs(const QVariant &working, const QVariant &stored) const;
    Q_INVOKABLE QVariantList chartPoints(const QVariant &points) const { return forChart(pointsOf(points)); }
};
