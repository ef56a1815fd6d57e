#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class AppModel;
class DisplayListModel;

// AppModel as the views see it: its published state as properties and its operations as calls.
// Holds no state of its own. Main thread only.
class ObservedModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(DisplayListModel *displays READ displays CONSTANT)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY syncEnabledChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    // The sentence the panel shows while settings cannot be saved; empty otherwise.
    Q_PROPERTY(QString saveFailureText READ saveFailureText NOTIFY saveFailureChanged)

public:
    explicit ObservedModel(AppModel &model, QObject *parent = nullptr);

    DisplayListModel *displays() const { return m_displays; }
    bool syncEnabled() const;
    QString errorMessage() const;
    bool hasErrorMessage() const;
    QString saveFailureText() const;

    Q_INVOKABLE void refreshDisplays();
    Q_INVOKABLE void updateBrightness(double value, const QString &sourceID);
    Q_INVOKABLE void setSync(bool enabled);
    Q_INVOKABLE void rename(const QString &id, const QString &name);
    // profile: a CalibrationProfile as the calibration editor hands it over; anything else is ignored.
    Q_INVOKABLE void setCalibration(const QString &id, const QVariant &profile);

Q_SIGNALS:
    void syncEnabledChanged();
    void errorMessageChanged();
    void saveFailureChanged();

private:
    AppModel &m_model;
    DisplayListModel *m_displays;
};
