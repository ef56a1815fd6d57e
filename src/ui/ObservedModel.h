#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class AppModel;
class DisplayListModel;

// AppModel as the views see it: its published state as properties and its operations as calls.
// Holds no state of its own beyond the curves it last announced. Main thread only.
class ObservedModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(DisplayListModel *displays READ displays CONSTANT)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY syncEnabledChanged)
    Q_PROPERTY(bool followOutsideChanges READ followOutsideChanges NOTIFY followOutsideChangesChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    // Every display's curve for the chart, in list order: [{id, name, points, available}], points as
    // QPointF(percentage, nits) sorted by percentage.
    Q_PROPERTY(QVariantList curves READ curves NOTIFY curvesChanged)
    // The nits every available display reaches, as sync limits them: {lower, upper}, or null.
    Q_PROPERTY(QVariant commonNitsRange READ commonNitsRange NOTIFY curvesChanged)
    // The sentence the panel shows while settings cannot be saved; empty otherwise.
    Q_PROPERTY(QString saveFailureText READ saveFailureText NOTIFY saveFailureChanged)
    // The sentence the panel shows, for the rest of the run, once a settings file that could not be
    // read was kept aside; empty otherwise.
    Q_PROPERTY(QString keptAsideText READ keptAsideText NOTIFY keptAsideChanged)

public:
    explicit ObservedModel(AppModel &model, QObject *parent = nullptr);

    DisplayListModel *displays() const { return m_displays; }
    bool syncEnabled() const;
    bool followOutsideChanges() const;
    QString errorMessage() const;
    bool hasErrorMessage() const;
    QVariantList curves() const;
    QVariant commonNitsRange() const;
    // For the views' C++ helpers that drive the model themselves.
    AppModel &appModel() const { return m_model; }
    QString saveFailureText() const;
    QString keptAsideText() const;

    Q_INVOKABLE void refreshDisplays();
    Q_INVOKABLE void updateBrightness(double value, const QString &sourceID);
    Q_INVOKABLE void setSync(bool enabled);
    Q_INVOKABLE void setFollowOutsideChanges(bool enabled);
    Q_INVOKABLE void rename(const QString &id, const QString &name);
    // profile: a CalibrationProfile as the calibration editor hands it over; anything else is ignored.
    Q_INVOKABLE void setCalibration(const QString &id, const QVariant &profile);

Q_SIGNALS:
    void syncEnabledChanged();
    void followOutsideChangesChanged();
    void errorMessageChanged();
    void curvesChanged();
    void saveFailureChanged();
    void keptAsideChanged();

private:
    // Announces curvesChanged when the curves differ from those announced last.
    void announceCurves();

    AppModel &m_model;
    DisplayListModel *m_displays;
    QVariantList m_announcedCurves;
};
