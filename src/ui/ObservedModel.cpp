/*
 * Passes the views' calls straight to the model and turns the model's state into values QML can
 * read. Changes come back the other way: the setters here emit nothing, and the views hear of a
 * change through the model's signals, forwarded in the constructor. Curves are the exception, as
 * they are rebuilt and compared with the last announced list before anything is emitted.
 */
#include "ui/ObservedModel.h"

#include "calibration/CalibrationEngine.h"
#include "model/AppModel.h"
#include "ui/CalibrationCurves.h"
#include "ui/DisplayListModel.h"
#include "ui/DisplayTexts.h"

#include <QDir>

ObservedModel::ObservedModel(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_displays(new DisplayListModel(model, this))
{
    connect(&model, &AppModel::syncEnabledChanged, this, &ObservedModel::syncEnabledChanged);
    connect(&model, &AppModel::followOutsideChangesChanged, this, &ObservedModel::followOutsideChangesChanged);
    connect(&model, &AppModel::errorMessageChanged, this, &ObservedModel::errorMessageChanged);
    connect(&model, &AppModel::saveFailureChanged, this, &ObservedModel::saveFailureChanged);
    connect(&model, &AppModel::settingsKeptAsideChanged, this, &ObservedModel::keptAsideChanged);
    // A slider step changes no curve; announcing one anyway would redraw the settings window's charts
    // on every step of a drag.
    m_announcedCurves = curves();
    // Connected after the first list is stored, so the first signal is compared with the curves at
    // construction and not with an empty list.
    connect(&model, &AppModel::displaysChanged, this, &ObservedModel::announceCurves);
    connect(&model, &AppModel::displayChanged, this, &ObservedModel::announceCurves);
}

void ObservedModel::announceCurves()
{
    QVariantList now = curves();
    // Compares by value, names and availability included, so a rename or a display becoming
    // unavailable is announced even when no point moved. The common nits range relies on this, as
    // it shares the signal and depends on availability.
    if (now == m_announcedCurves)
        return;
    // Stored before emitting, so a handler that leads back here compares with the new list and
    // does not announce it twice.
    m_announcedCurves = std::move(now);
    Q_EMIT curvesChanged();
}

QVariantList ObservedModel::curves() const
{
    QVariantList result;
    for (const ConnectedDisplay &display : m_model.displays()) {
        result.append(QVariantMap{
            {QStringLiteral("id"), display.id},
            {QStringLiteral("name"), DisplayTexts::name(display, m_model.displays())},
            {QStringLiteral("points"), CalibrationCurves::forChart(display.profile.calibration.points)},
            {QStringLiteral("available"), display.capability.kind() == DDCCapability::Kind::available},
        });
    }
    return result;
}

QVariant ObservedModel::commonNitsRange() const
{
    QList<CalibrationProfile> profiles;
    for (const ConnectedDisplay &display : m_model.displays()) {
        if (display.capability.kind() == DDCCapability::Kind::available)
            profiles.append(display.profile.calibration);
    }
    const std::optional<CalibrationEngine::NitsRange> range = CalibrationEngine::commonNitsRange(profiles);
    // A null pointer in the variant reaches QML as null; an empty QVariant would arrive as
    // undefined.
    if (!range)
        return QVariant::fromValue(nullptr);
    return QVariantMap{{QStringLiteral("lower"), range->lower}, {QStringLiteral("upper"), range->upper}};
}

bool ObservedModel::syncEnabled() const
{
    return m_model.syncEnabled();
}

bool ObservedModel::followOutsideChanges() const
{
    return m_model.followOutsideChanges();
}

void ObservedModel::setFollowOutsideChanges(bool enabled)
{
    m_model.setFollowOutsideChanges(enabled);
}

QString ObservedModel::errorMessage() const
{
    // No error and an error with empty text both give an empty string here; hasErrorMessage tells
    // them apart.
    return m_model.errorMessage().value_or(QString());
}

bool ObservedModel::hasErrorMessage() const
{
    return m_model.errorMessage().has_value();
}

QString ObservedModel::saveFailureText() const
{
    const std::optional<QString> &reason = m_model.saveFailure();
    if (!reason)
        return {};
    return tr("Settings could not be saved: %1. Changes are kept until Lumivale quits.").arg(*reason);
}

QString ObservedModel::keptAsideText() const
{
    const std::optional<QString> &path = m_model.settingsKeptAside();
    if (!path)
        return {};
    // The path is shown the platform's way, so on Windows C:/a/b reads C:\a\b.
    return tr("The settings file could not be read, so the default settings are in use. It was kept "
              "as “%1”.")
        .arg(QDir::toNativeSeparators(*path));
}

void ObservedModel::refreshDisplays()
{
    m_model.refreshDisplays();
}

void ObservedModel::updateBrightness(double value, const QString &sourceID)
{
    m_model.updateBrightness(value, sourceID);
}

void ObservedModel::setSync(bool enabled)
{
    m_model.setSync(enabled);
}

void ObservedModel::rename(const QString &id, const QString &name)
{
    m_model.rename(id, name);
}

void ObservedModel::setCalibration(const QString &id, const QVariant &profile)
{
    // Without this check, value() would return a default-constructed profile for an unsuitable
    // variant, such as undefined from QML, and that would replace the display's calibration.
    if (profile.canConvert<CalibrationProfile>())
        m_model.setCalibration(id, profile.value<CalibrationProfile>());
}
