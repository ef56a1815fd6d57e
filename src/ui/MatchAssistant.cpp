#include "ui/MatchAssistant.h"

#include "calibration/CalibrationEngine.h"
#include "model/AppModel.h"
#include "ui/CalibrationCurves.h"
#include "ui/CalibrationPointList.h"
#include "ui/ObservedModel.h"

#include <algorithm>
#include <cmath>

namespace {

bool available(const ConnectedDisplay &display)
{
    return display.capability.kind() == DDCCapability::Kind::available;
}

} // namespace

MatchAssistant::MatchAssistant(QObject *parent)
    : QObject(parent)
{
}

MatchAssistant::~MatchAssistant()
{
    if (m_stage != Stage::Closed && m_stage != Stage::Ended)
        restore();
}

CalibrationPoint MatchAssistant::matchPoint(
    double targetPercentage, double referenceLevel, const QList<CalibrationPoint> &referencePoints)
{
    using CalibrationEngine::Field;
    return {
        targetPercentage, CalibrationEngine::value(referenceLevel, referencePoints, Field::percentage, Field::nits)};
}

QList<CalibrationPoint> MatchAssistant::mergedPoints(
    const QList<CalibrationPoint> &stored, const QList<CalibrationPoint> &matches)
{
    QList<CalibrationPoint> result = stored;
    for (const CalibrationPoint &match : matches) {
        result.removeIf([&](const CalibrationPoint &p) { return std::abs(p.percentage - match.percentage) <= 1; });
        result.append(match);
    }
    return CalibrationPointList::validPoints(result);
}

QString MatchAssistant::defaultReference(
    const QList<ConnectedDisplay> &displays, const QString &targetID, const std::optional<QString> &lastSourceID)
{
    const auto candidate = [&](const ConnectedDisplay &d) { return d.id != targetID && available(d); };
    for (const ConnectedDisplay &d : displays) {
        if (candidate(d) && d.isBuiltIn)
            return d.id;
    }
    for (const ConnectedDisplay &d : displays) {
        if (candidate(d) && lastSourceID && d.id == *lastSourceID)
            return d.id;
    }
    for (const ConnectedDisplay &d : displays) {
        if (candidate(d))
            return d.id;
    }
    return {};
}

namespace {

QString plainName(const ConnectedDisplay &display)
{
    return display.profile.customName.isEmpty() ? display.systemName : display.profile.customName;
}

} // namespace

QString MatchAssistant::nameOf(const ConnectedDisplay &display, const QList<ConnectedDisplay> &displays)
{
    const QString name = plainName(display);
    const bool shared = std::any_of(displays.begin(), displays.end(),
        [&](const ConnectedDisplay &other) { return other.id != display.id && plainName(other) == name; });
    return shared && !display.connector.isEmpty() ? QStringLiteral("%1 (%2)").arg(name, display.connector) : name;
}

QString MatchAssistant::nameOf(const QString &id) const
{
    const ConnectedDisplay *display = find(id);
    return display ? nameOf(*display, appModel()->displays()) : m_names.value(id);
}

void MatchAssistant::setModel(ObservedModel *model)
{
    if (m_observed == model)
        return;
    if (m_stage != Stage::Closed)
        cancel();
    m_observed = model;
    Q_EMIT modelChanged();
}

AppModel *MatchAssistant::appModel() const
{
    return m_observed ? &m_observed->appModel() : nullptr;
}

const ConnectedDisplay *MatchAssistant::find(const QString &id) const
{
    const AppModel *model = appModel();
    if (!model)
        return nullptr;
    for (const ConnectedDisplay &d : model->displays()) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

bool MatchAssistant::isAvailable(const QString &id) const
{
    const ConnectedDisplay *display = find(id);
    return display && available(*display);
}

QString MatchAssistant::targetName() const
{
    return m_names.value(m_targetID);
}

QString MatchAssistant::referenceName() const
{
    return nameOf(m_referenceID);
}

QVariantList MatchAssistant::references() const
{
    QVariantList result;
    if (const AppModel *model = appModel(); model && m_stage != Stage::Closed) {
        for (const ConnectedDisplay &d : model->displays()) {
            if (d.id != m_targetID && available(d))
                result.append(
                    QVariantMap{{QStringLiteral("id"), d.id}, {QStringLiteral("name"), nameOf(d, model->displays())}});
        }
    }
    return result;
}

void MatchAssistant::setReferenceId(const QString &id)
{
    if (m_stage != Stage::Choosing || id == m_referenceID || id == m_targetID || !isAvailable(id))
        return;
    m_referenceID = id;
    m_names.insert(id, nameOf(id));
    Q_EMIT referenceChanged();
}

double MatchAssistant::referenceLevel() const
{
    return referenceLevels().value(m_step);
}

double MatchAssistant::targetLevel() const
{
    const ConnectedDisplay *display = find(m_targetID);
    return display ? display->brightness : 0;
}

QVariantList MatchAssistant::matchesForView() const
{
    return CalibrationCurves::forChart(m_matches);
}

QVariantList MatchAssistant::storedCurve() const
{
    const ConnectedDisplay *display = find(m_targetID);
    return display ? CalibrationCurves::forChart(display->profile.calibration.points) : QVariantList();
}

QVariantList MatchAssistant::newCurve() const
{
    const ConnectedDisplay *display = find(m_targetID);
    return display ? CalibrationCurves::forChart(mergedPoints(display->profile.calibration.points, m_matches))
                   : QVariantList();
}

bool MatchAssistant::canSave() const
{
    return saveHint().isEmpty();
}

QString MatchAssistant::saveHint() const
{
    if (m_matches.isEmpty())
        return tr("No step was matched, so there is nothing to save.");
    const ConnectedDisplay *display = find(m_targetID);
    if (!display || mergedPoints(display->profile.calibration.points, m_matches).size() < 2)
        return tr("A curve needs two points: match one more step.");
    return {};
}

QStringList MatchAssistant::notes() const
{
    const ConnectedDisplay *display = find(m_targetID);
    return display && !m_matches.isEmpty()
        ? CalibrationCurves::notes(mergedPoints(display->profile.calibration.points, m_matches))
        : QStringList();
}

bool MatchAssistant::canMatch(const QString &targetID) const
{
    const AppModel *model = appModel();
    return model && isAvailable(targetID) && !defaultReference(model->displays(), targetID, std::nullopt).isEmpty();
}

void MatchAssistant::setStage(Stage stage)
{
    m_stage = stage;
    Q_EMIT stageChanged();
    Q_EMIT referenceChanged();
    Q_EMIT stepChanged();
    Q_EMIT targetLevelChanged();
    Q_EMIT matchesChanged();
}

void MatchAssistant::open(const QString &targetID)
{
    if (m_stage != Stage::Closed)
        cancel();
    AppModel *model = appModel();
    if (!model || !canMatch(targetID))
        return;
    m_targetID = targetID;
    m_referenceID = defaultReference(model->displays(), targetID, model->lastSourceID());
    m_names.clear();
    m_names.insert(m_targetID, nameOf(m_targetID));
    m_names.insert(m_referenceID, nameOf(m_referenceID));
    m_step = 0;
    m_matches.clear();
    m_before.clear();
    m_message.clear();
    watchDisplays();
    setStage(Stage::Choosing);
}

void MatchAssistant::begin()
{
    if (m_stage != Stage::Choosing)
        return;
    m_names.insert(m_referenceID, referenceName());
    m_before.insert(m_targetID, find(m_targetID)->brightness);
    m_before.insert(m_referenceID, find(m_referenceID)->brightness);
    m_step = 0;
    setStage(Stage::Matching);
    showLevel();
}

void MatchAssistant::showLevel()
{
    appModel()->updateBrightnessWithoutSync(referenceLevel(), m_referenceID);
}

void MatchAssistant::moveTarget(double value)
{
    if (m_stage == Stage::Matching)
        appModel()->updateBrightnessWithoutSync(value, m_targetID);
}

void MatchAssistant::useMatch()
{
    if (m_stage != Stage::Matching)
        return;
    const ConnectedDisplay *reference = find(m_referenceID);
    m_matches.append(matchPoint(targetLevel(), referenceLevel(), reference->profile.calibration.points));
    Q_EMIT matchesChanged();
    advance();
}

void MatchAssistant::skip()
{
    if (m_stage == Stage::Matching)
        advance();
}

void MatchAssistant::advance()
{
    if (m_step + 1 < stepCount()) {
        ++m_step;
        Q_EMIT stepChanged();
        showLevel();
        return;
    }
    setStage(Stage::Reviewing);
}

void MatchAssistant::save()
{
    if (m_stage != Stage::Reviewing || !canSave())
        return;
    const QString target = m_targetID;
    const CalibrationProfile profile{mergedPoints(find(target)->profile.calibration.points, m_matches)};
    appModel()->setCalibration(target, profile);
    restore();
    setStage(Stage::Closed);
    Q_EMIT saved(target);
}

void MatchAssistant::cancel()
{
    if (m_stage == Stage::Closed)
        return;
    if (m_stage != Stage::Ended)
        restore();
    setStage(Stage::Closed);
}

void MatchAssistant::restore()
{
    QObject::disconnect(m_listChanged);
    QObject::disconnect(m_rowChanged);
    AppModel *model = appModel();
    if (!model)
        return;
    // A display left at the brightness it had needs no write.
    for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
        const ConnectedDisplay *display = find(it.key());
        if (display && display->brightness != it.value())
            model->updateBrightnessWithoutSync(it.value(), it.key());
    }
    m_before.clear();
}

void MatchAssistant::watchDisplays()
{
    QObject::disconnect(m_listChanged);
    QObject::disconnect(m_rowChanged);
    const auto check = [this] {
        if (m_stage == Stage::Closed || m_stage == Stage::Ended)
            return;
        // A display being read again (after a refresh) is not gone; one that failed, or left, is.
        for (const QString &id : {m_targetID, m_referenceID}) {
            const ConnectedDisplay *display = find(id);
            if (display && display->capability.kind() != DDCCapability::Kind::unavailable)
                continue;
            m_message = tr("Matching stopped: “%1” is no longer available.").arg(m_names.value(id));
            restore();
            setStage(Stage::Ended);
            return;
        }
        Q_EMIT targetLevelChanged();
        Q_EMIT matchesChanged(); // the stored curves may have changed
    };
    AppModel *model = appModel();
    m_listChanged = connect(model, &AppModel::displaysChanged, this, check);
    m_rowChanged = connect(model, &AppModel::displayChanged, this, check);
}
