/*
 * Guides the user through matching a target display to a reference by eye and turns the matches
 * into the target's calibration curve. open() chooses the reference, begin() notes both
 * brightnesses and starts the steps, useMatch() or skip() leads through them to the review, and
 * save() or cancel() closes. At each step the reference is set to a level and the user moves the
 * target until both look alike. The noted brightnesses are written back however the run ends,
 * waiting if a display is being read again. followDisplays() watches the model throughout and ends
 * the run when a needed display is lost.
 */
#include "ui/MatchAssistant.h"

#include "calibration/CalibrationEngine.h"
#include "model/AppModel.h"
#include "ui/CalibrationCurves.h"
#include "ui/CalibrationPointList.h"
#include "ui/DisplayTexts.h"
#include "ui/ObservedModel.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

bool available(const ConnectedDisplay &display)
{
    return display.capability.kind() == DDCCapability::Kind::available;
}

// Null, a display no longer in the list, counts as not being checked.
bool beingChecked(const ConnectedDisplay *display)
{
    return display && display->capability.kind() == DDCCapability::Kind::unknown;
}

// The limit is included: 49 and 50 are near, 48.9 and 50 are not.
bool near(const CalibrationPoint &a, const CalibrationPoint &b)
{
    return std::abs(a.percentage - b.percentage) <= 1;
}

// "0 % (20 nits), 50 % (185 nits) and 100 % (350 nits)", in the user's language.
QString pointsText(const QList<CalibrationPoint> &points)
{
    const QLocale locale;
    QStringList texts;
    for (const CalibrationPoint &p : points) {
        const QString percentage = locale.toString(p.percentage, 'f', 0);
        const QString nits = locale.toString(p.nits, 'f', 0);
        // The no-break space keeps the number and its percent sign on one line.
        texts.append(MatchAssistant::tr("%1\u00a0% (%2 nits)").arg(percentage, nits));
    }
    return locale.createSeparatedList(texts);
}

} // namespace

MatchAssistant::MatchAssistant(QObject *parent)
    : QObject(parent)
{
}

MatchAssistant::~MatchAssistant()
{
    // In the other two stages restore() has already run.
    if (m_stage != Stage::Closed && m_stage != Stage::Ended)
        restore();
}

// If the reference's curve gives 185 nits at level 50 and the target looks the same at 62, the
// point is 62 % with 185 nits.
CalibrationPoint MatchAssistant::matchPoint(
    double targetPercentage, double referenceLevel, const QList<CalibrationPoint> &referencePoints)
{
    using CalibrationEngine::Field;
    return {
        targetPercentage, CalibrationEngine::value(referenceLevel, referencePoints, Field::percentage, Field::nits)};
}

// Works out the curve that saving would store and sorts the stored points into kept and replaced.
// With own points at 20, 50 and 80 and matches at 49.5 and 70, the point at 50 is replaced, while
// 20 and 80 are kept beside both matches.
MatchAssistant::Keeping MatchAssistant::keeping(
    const QList<CalibrationPoint> &stored, const QList<CalibrationPoint> &matches)
{
    Keeping result;
    for (const CalibrationPoint &match : matches) {
        // A later match displaces earlier ones near it: 40 followed by 41 leaves only 41. The
        // matches that remain are thus more than 1 apart.
        result.matches.removeIf([&](const CalibrationPoint &p) { return near(p, match); });
        result.matches.append(match);
    }
    QList<CalibrationPoint> sorted = stored;
    // Sorted first, so that default points stored in another order are still recognized.
    std::stable_sort(sorted.begin(), sorted.end(), ByPercentage{});
    result.storedAreDefaults = sorted == CalibrationProfile::defaultProfile().points;
    // Two matches make a curve by themselves, so untouched defaults go entirely. With a single
    // match, only the defaults near it go.
    const bool defaultsGo = result.storedAreDefaults && result.matches.size() >= 2;
    for (const CalibrationPoint &point : std::as_const(sorted)) {
        const bool replaced = defaultsGo
            || std::any_of(result.matches.cbegin(), result.matches.cend(),
                [&](const CalibrationPoint &match) { return near(point, match); });
        (replaced ? result.replaced : result.kept).append(point);
    }
    result.points = CalibrationPointList::validPoints(result.kept + result.matches);
    return result;
}

// Three passes in order of preference: an available built-in display, the last source, then the
// first available display in the list. A built-in one thus wins over the last source. The target
// is never chosen, and an empty result means there is no candidate.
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

// A display that has left the list keeps the name recorded in m_names, so messages can still name
// it.
QString MatchAssistant::nameOf(const QString &id) const
{
    const ConnectedDisplay *display = find(id);
    return display ? DisplayTexts::name(*display, appModel()->displays()) : m_names.value(id);
}

void MatchAssistant::setModel(ObservedModel *model)
{
    if (m_observed == model)
        return;
    // Cancelled while the old model is still set, because the brightnesses have to be written back
    // through it.
    if (m_stage != Stage::Closed)
        cancel();
    // What still waits belongs to displays of the old model and must not be written to the new
    // one.
    m_restoring.clear();
    m_observed = model;
    followDisplays();
    Q_EMIT modelChanged();
}

AppModel *MatchAssistant::appModel() const
{
    return m_observed ? &m_observed->appModel() : nullptr;
}

// The pointer leads into the model's own list, so look the display up again after anything that
// may change that list rather than keeping it.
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

// The name recorded by open(), so it stays the same for the whole run even if the display is
// renamed or unplugged.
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
                result.append(QVariantMap{
                    {QStringLiteral("id"), d.id}, {QStringLiteral("name"), DisplayTexts::name(d, model->displays())}});
        }
    }
    return result;
}

void MatchAssistant::setReferenceId(const QString &id)
{
    // The reference is fixed once matching begins, since the matches take their nits from its
    // curve.
    if (m_stage != Stage::Choosing || id == m_referenceID || id == m_targetID || !isAvailable(id))
        return;
    m_referenceID = id;
    // Recorded now, as the name can no longer be looked up once the display has left.
    m_names.insert(id, nameOf(id));
    Q_EMIT referenceChanged();
}

bool MatchAssistant::checking() const
{
    // While choosing, the reference may also be one still to be found among displays being read again.
    if (m_stage == Stage::Choosing)
        return !isAvailable(m_targetID) || !isAvailable(m_referenceID);
    // In the remaining stages nothing waits for a display, so the answer is false.
    return m_stage == Stage::Matching && (beingChecked(find(m_targetID)) || beingChecked(find(m_referenceID)));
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

// Worked out anew at each call from the target's stored curve and the matches. The preview, the
// review texts and save() all use it, so they agree even if the stored curve changes during the
// review.
std::optional<MatchAssistant::Keeping> MatchAssistant::currentKeeping() const
{
    const ConnectedDisplay *display = find(m_targetID);
    if (!display)
        return std::nullopt;
    return keeping(display->profile.calibration.points, m_matches);
}

QVariantList MatchAssistant::newCurve() const
{
    const std::optional<Keeping> keeping = currentKeeping();
    return keeping ? CalibrationCurves::forChart(keeping->points) : QVariantList();
}

bool MatchAssistant::canSave() const
{
    return saveHint().isEmpty();
}

QString MatchAssistant::saveHint() const
{
    if (m_matches.isEmpty())
        return tr("No step was matched, so there is nothing to save.");
    const std::optional<Keeping> keeping = currentKeeping();
    // Counts the points after near matches are merged and stored ones replaced, so one match
    // beside a kept point is enough. A missing target ends here too, so currentKeeping() has a
    // value wherever canSave() is true.
    if (!keeping || keeping->points.size() < 2)
        return tr("A curve needs two points: match one more step.");
    return {};
}

QStringList MatchAssistant::summary() const
{
    const std::optional<Keeping> keeping = currentKeeping();
    if (m_stage != Stage::Reviewing || !keeping || !canSave())
        return {};
    const QString whose = tr("Saving makes these points the curve of “%1”; the curve of “%2” stays as it is.");
    // The recorded name is used for the reference, as it may leave during the review without
    // ending it.
    QStringList result{whose.arg(targetName(), m_names.value(m_referenceID))};
    const qsizetype kept = keeping->kept.size();
    if (keeping->storedAreDefaults && kept == 0) {
        // The usual case with two or more matches on a display that was never calibrated.
        result.append(tr("The default points, %1, go: the matches replace them.").arg(pointsText(keeping->replaced)));
    } else if (keeping->storedAreDefaults) {
        // Defaults are kept only beside a single match, which is why the text can speak of one
        // match.
        result.append(kept == 1 ? tr("One match alone makes no curve, so the default point %1 stays beside it.")
                                      .arg(pointsText(keeping->kept))
                                : tr("One match alone makes no curve, so the default points %1 stay beside it.")
                                      .arg(pointsText(keeping->kept)));
    } else if (kept > 0) {
        result.append(kept == 1 ? tr("Your own point at %1 stays.").arg(pointsText(keeping->kept))
                                : tr("Your own points at %1 stay.").arg(pointsText(keeping->kept)));
    }
    return result;
}

QStringList MatchAssistant::warnings() const
{
    const std::optional<Keeping> keeping = currentKeeping();
    if (m_stage != Stage::Reviewing || !keeping || !canSave())
        return {};
    QStringList result;
    // Replaced default points are no loss to warn about; summary() already mentions them.
    if (!keeping->storedAreDefaults && !keeping->replaced.isEmpty()) {
        result.append(keeping->replaced.size() == 1
                ? tr("Saving replaces your own point at %1 with the match close to it.")
                      .arg(pointsText(keeping->replaced))
                : tr("Saving replaces your own points at %1 with the matches close to them.")
                      .arg(pointsText(keeping->replaced)));
    }
    // Set by the caller of open(), since edits not yet saved are not in the model.
    if (m_unsavedEdits)
        result.append(tr("Saving also replaces the edits of these points that you have not saved in the settings."));
    return result;
}

QStringList MatchAssistant::notes() const
{
    const std::optional<Keeping> keeping = currentKeeping();
    return keeping && !m_matches.isEmpty() ? CalibrationCurves::notes(keeping->points) : QStringList();
}

bool MatchAssistant::canMatch(const QString &targetID) const
{
    const AppModel *model = appModel();
    // Only whether a reference exists matters here. The last source could change which display is
    // picked, not whether one is, so none is passed.
    return model && isAvailable(targetID) && !defaultReference(model->displays(), targetID, std::nullopt).isEmpty();
}

// Most of what the views show depends on the stage, so the related signals go out together, after
// the new stage is set.
void MatchAssistant::setStage(Stage stage)
{
    m_stage = stage;
    // Taken anew for the new stage; otherwise followDisplays() could mistake the change of stage
    // for a display that has answered.
    m_wasChecking = checking();
    Q_EMIT stageChanged();
    Q_EMIT referencesChanged();
    Q_EMIT referenceChanged();
    Q_EMIT checkingChanged();
    Q_EMIT stepChanged();
    Q_EMIT targetLevelChanged();
    Q_EMIT matchesChanged();
}

void MatchAssistant::open(const QString &targetID, bool unsavedEdits)
{
    // A run still open gives its displays their brightness back before the new one looks at them.
    if (m_stage != Stage::Closed)
        cancel();
    AppModel *model = appModel();
    // The request is dropped without a message and the stage stays Closed.
    if (!model || !canMatch(targetID))
        return;
    m_targetID = targetID;
    // Not empty, as canMatch() has just found at least one candidate.
    m_referenceID = defaultReference(model->displays(), targetID, model->lastSourceID());
    m_names.clear();
    m_names.insert(m_targetID, nameOf(m_targetID));
    m_names.insert(m_referenceID, nameOf(m_referenceID));
    m_unsavedEdits = unsavedEdits;
    m_step = 0;
    m_matches.clear();
    m_before.clear();
    m_message.clear();
    setStage(Stage::Choosing);
}

void MatchAssistant::begin()
{
    if (m_stage != Stage::Choosing || !isAvailable(m_targetID) || !isAvailable(m_referenceID))
        return;
    m_names.insert(m_referenceID, referenceName());
    // Both levels are noted before showLevel() makes the first change, as restore() writes these
    // values back.
    m_before.insert(m_targetID, find(m_targetID)->brightness);
    m_before.insert(m_referenceID, find(m_referenceID)->brightness);
    m_step = 0;
    // The stage comes first, because the write in showLevel() can signal back into
    // followDisplays(), which acts by stage.
    setStage(Stage::Matching);
    showLevel();
}

// Runs at the start, at each further step and when a display read again has answered.
void MatchAssistant::showLevel()
{
    appModel()->updateBrightnessWithoutSync(referenceLevel(), m_referenceID);
}

void MatchAssistant::moveTarget(double value)
{
    // Ignored while either display is read again, since the two could not be compared then.
    if (m_stage == Stage::Matching && !checking())
        appModel()->updateBrightnessWithoutSync(value, m_targetID);
}

void MatchAssistant::useMatch()
{
    // While either display is read again, neither the target's level nor the reference's is known.
    if (m_stage != Stage::Matching || checking())
        return;
    const ConnectedDisplay *reference = find(m_referenceID);
    // Takes the step's level, the one showLevel() asked for, rather than the brightness the model
    // holds for the reference.
    m_matches.append(matchPoint(targetLevel(), referenceLevel(), reference->profile.calibration.points));
    Q_EMIT matchesChanged();
    advance();
}

// Moves on without recording a match. If every step is skipped, the review opens with nothing to
// save and saveHint() says so.
void MatchAssistant::skip()
{
    if (m_stage == Stage::Matching && !checking())
        advance();
}

void MatchAssistant::advance()
{
    // With five steps m_step runs from 0 to 4; at 4 the test 5 < 5 fails and the review begins.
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
    // A copy, because a listener may open a new run when the stage closes and so change m_targetID
    // before saved() is emitted.
    const QString target = m_targetID;
    appModel()->setCalibration(target, CalibrationProfile{currentKeeping()->points});
    // The displays kept their matching levels during the review; only now do they return to the
    // earlier ones.
    restore();
    setStage(Stage::Closed);
    Q_EMIT saved(target);
}

void MatchAssistant::cancel()
{
    if (m_stage == Stage::Closed)
        return;
    // end() has already given the brightnesses back, so closing its message only changes the
    // stage.
    if (m_stage != Stage::Ended)
        restore();
    setStage(Stage::Closed);
}

void MatchAssistant::end(const QString &message)
{
    // Set before the stage, so that whoever reacts to stageChanged finds the text.
    m_message = message;
    restore();
    setStage(Stage::Ended);
}

void MatchAssistant::restore()
{
    // If an older value still waits for the same display, the newer one takes its place.
    m_restoring.insert(m_before);
    // Emptied before the writes, so that a nested call during them has nothing more to hand over.
    m_before.clear();
    restorePending();
}

// Writes back what can be written now and keeps the rest for the next change of the displays. With
// 70 noted and the display at 50, 70 is written; at 70 already, the entry is just dropped.
void MatchAssistant::restorePending()
{
    AppModel *model = appModel();
    if (!model) {
        m_restoring.clear();
        return;
    }
    // Taken out of the list before any write: a write's signal comes back here.
    QList<std::pair<QString, double>> writes;
    for (auto it = m_restoring.begin(); it != m_restoring.end();) {
        const ConnectedDisplay *display = find(it.key());
        // Its state is unknown, so the entry stays until the display has answered.
        if (beingChecked(display)) {
            ++it;
            continue;
        }
        // A display left at the brightness it had needs no write; one gone or failed gets none.
        if (display && available(*display) && display->brightness != it.value())
            writes.append({it.key(), it.value()});
        it = m_restoring.erase(it);
    }
    // Goes over the local list, since a nested call may change m_restoring meanwhile.
    for (const auto &[id, value] : writes)
        model->updateBrightnessWithoutSync(value, id);
}

void MatchAssistant::followDisplays()
{
    // The old connections go first, so that a null model leaves none behind and a new one is not
    // followed alongside the old.
    QObject::disconnect(m_listChanged);
    QObject::disconnect(m_rowChanged);
    AppModel *model = appModel();
    if (!model)
        return;
    const auto check = [this] {
        // Comes before the test of the stage, so a display that answers only after the run has
        // closed still gets its brightness back.
        restorePending();
        if (m_stage == Stage::Closed || m_stage == Stage::Ended)
            return;
        // While choosing, a reference that left or failed gives way to the one offered first now, or,
        // while other displays are still being read again, to one of them once it answers.
        bool waitForReference = false;
        // True only for a reference that has left or is unavailable; one being read again is given
        // time to answer.
        if (m_stage == Stage::Choosing && !isAvailable(m_referenceID) && !beingChecked(find(m_referenceID))) {
            const QList<ConnectedDisplay> &displays = appModel()->displays();
            const QString other = defaultReference(displays, m_targetID, appModel()->lastSourceID());
            if (!other.isEmpty()) {
                m_referenceID = other;
                m_names.insert(other, nameOf(other));
                Q_EMIT referenceChanged();
            } else {
                // Say the reference failed and one other display is being read again: the run
                // waits. If that one becomes available, it is the new reference; if it fails too,
                // the old reference is needed again below and the run ends with its name.
                waitForReference = std::any_of(displays.cbegin(), displays.cend(),
                    [&](const ConnectedDisplay &d) { return d.id != m_targetID && beingChecked(&d); });
            }
        }
        // A display being read again is not gone; one that failed, or left, is. Once matching is over,
        // only the target still matters: its curve is what saving stores.
        QStringList needed{m_targetID};
        if (m_stage != Stage::Reviewing && !waitForReference)
            needed.append(m_referenceID);
        // The target is looked at first, so its message is the one shown when both are lost.
        for (const QString &id : std::as_const(needed)) {
            const ConnectedDisplay *display = find(id);
            if (!display) {
                end(tr("Matching stopped: “%1” is no longer connected.").arg(m_names.value(id)));
                return;
            }
            // During the review a target that cannot be controlled is tolerated, as saving stores
            // a curve and needs no answer from it.
            if (m_stage != Stage::Reviewing && display->capability.kind() == DDCCapability::Kind::unavailable) {
                end(tr("Matching stopped: “%1” is no longer available.").arg(m_names.value(id)));
                return;
            }
        }
        const bool nowChecking = checking();
        // Only the step from checking to not checking counts. Without that, each slider move would
        // signal back here and write the reference's level again.
        const bool answered = m_wasChecking && !nowChecking;
        const bool changed = m_wasChecking != nowChecking;
        m_wasChecking = nowChecking;
        Q_EMIT referencesChanged();
        if (changed)
            Q_EMIT checkingChanged();
        Q_EMIT targetLevelChanged();
        Q_EMIT matchesChanged(); // the stored curves may have changed
        // Read again, the reference shows what its hardware has, which need not be this step's level.
        if (answered && m_stage == Stage::Matching)
            showLevel();
    };
    // Both signals run the same check, which looks at the whole state and needs no arguments.
    m_listChanged = connect(model, &AppModel::displaysChanged, this, check);
    m_rowChanged = connect(model, &AppModel::displayChanged, this, check);
}
