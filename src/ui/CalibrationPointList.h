#pragma once

#include "calibration/Models.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The calibration editor's working list and its operations. Rows are addressed by position; a call
// for a row that no longer exists (a late edit after a remove or a reset) does nothing. Nothing
// reaches the model but the profile that save carries. Main thread only.
class CalibrationPointList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The working list as a QList<CalibrationPoint>, for drawing it while it is edited.
    Q_PROPERTY(QVariant pointList READ pointList NOTIFY pointsChanged)
    // The list holds edits that no save has handed over yet (since it was seeded, saved or reset).
    Q_PROPERTY(bool modified READ modified NOTIFY modifiedChanged)

public:
    enum Role { PercentageRole = Qt::UserRole + 1, NitsRole, PercentageTextRole, NitsTextRole };

    explicit CalibrationPointList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return m_points.size(); }
    const QList<CalibrationPoint> &points() const { return m_points; }
    QVariant pointList() const { return QVariant::fromValue(m_points); }
    // Numbers are shown and parsed in this locale, the default locale unless set.
    void setLocale(const QLocale &locale);
    bool modified() const { return m_modified; }

    // Takes the first list it is given (a QList<CalibrationPoint>) and ignores every later one, so a
    // rebuilt form never replaces what the user is editing.
    Q_INVOKABLE void seed(const QVariant &points);
    // Replaces the list by these points (a QList<CalibrationPoint>), as when a curve made elsewhere
    // (the calibration assistant) was stored.
    Q_INVOKABLE void reload(const QVariant &points);
    // Both store the number text parses to, in this locale; text that is not a finite number is ignored.
    Q_INVOKABLE bool setPercentage(int row, const QString &text);
    Q_INVOKABLE bool setNits(int row, const QString &text);
    Q_INVOKABLE void remove(int row);
    // A point at the first free one of 25, 50, 75 % (else 50 %) at the nits the list estimates there.
    Q_INVOKABLE void addPoint();
    // Emits save with the list clamped to its ranges and sorted; the list itself stays as typed.
    Q_INVOKABLE void saveCalibration();
    // Replaces the list by the default calibration and emits save with it.
    Q_INVOKABLE void resetToDefaults();
    // Replaces the list by the curve from the luminance the display reports (minNits below 0: none,
    // the list's own low end stays) and emits save with it.
    Q_INVOKABLE void useReported(double maxNits, double minNits);

    static QList<CalibrationPoint> validPoints(const QList<CalibrationPoint> &points);

Q_SIGNALS:
    void countChanged();
    void pointsChanged();
    void modifiedChanged();
    // profile: a CalibrationProfile.
    void save(const QVariant &profile);

private:
    bool setField(int row, const QString &text, double CalibrationPoint::*field);
    void replace(const QList<CalibrationPoint> &points);
    void setModified(bool modified);

    QList<CalibrationPoint> m_points;
    QLocale m_locale;
    bool m_seeded = false;
    bool m_modified = false;
};
