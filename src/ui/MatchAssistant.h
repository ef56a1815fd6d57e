#pragma once

#include "calibration/Models.h"
#include "ui/ObservedModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppModel;

// Calibration by eye: one display (the target) is matched against another (the reference) at four
// levels of the reference. At each level the user moves the target until both look alike; each match
// pairs the target's percentage with the nits the reference's curve gives at its level. Saving stores
// the matches as the target's curve, with what it keeps of the stored points (see keeping). Every
// change goes through the model, and displays are looked up by id at each use: a Refresh may drop,
// add or re-read any of them meanwhile. Both displays get back the brightness they had when matching
// began, however it ends. Main thread only.
class MatchAssistant : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ObservedModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString targetId READ targetId NOTIFY stageChanged)
    Q_PROPERTY(QString targetName READ targetName NOTIFY stageChanged)
    // The displays the target can be matched against: [{id, name}], in list order.
    Q_PROPERTY(QVariantList references READ references NOTIFY referencesChanged)
    Q_PROPERTY(QString referenceId READ referenceId WRITE setReferenceId NOTIFY referenceChanged)
    Q_PROPERTY(QString referenceName READ referenceName NOTIFY referenceChanged)
    // One of the two displays is being read again (after a Refresh): nothing is matched until it
    // answers, and then the reference is set to its level again.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(int step READ step NOTIFY stepChanged) // 1 to stepCount while matching
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(double referenceLevel READ referenceLevel NOTIFY stepChanged)
    Q_PROPERTY(double targetLevel READ targetLevel NOTIFY targetLevelChanged)
    // Points as QPointF(percentage, nits): the matches so far, the stored curve and what saving stores.
    Q_PROPERTY(QVariantList matches READ matchesForView NOTIFY matchesChanged)
    Q_PROPERTY(QVariantList storedCurve READ storedCurve NOTIFY matchesChanged)
    Q_PROPERTY(QVariantList newCurve READ newCurve NOTIFY matchesChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY matchesChanged)
    // Why there is nothing to save, or empty.
    Q_PROPERTY(QString saveHint READ saveHint NOTIFY matchesChanged)
    // What saving keeps, in sentences: whose curve it becomes, and what becomes of the stored points.
    Q_PROPERTY(QStringList summary READ summary NOTIFY matchesChanged)
    // What saving would lose of the user's own: stored points a match replaces, unsaved edits.
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY matchesChanged)
    // What is odd about the new curve (see CalibrationCurves::notes).
    Q_PROPERTY(QStringList notes READ notes NOTIFY matchesChanged)
    // Why matching ended early (stage Ended).
    Q_PROPERTY(QString message READ message NOTIFY stageChanged)

public:
    // Capitalised, as QML needs its enumerators.
    enum class Stage { Closed, Choosing, Matching, Reviewing, Ended };
    Q_ENUM(Stage)

    // What saving does with the stored points and the matches.
    struct Keeping {
        QList<CalibrationPoint> points; // what saving stores, cleaned and sorted as the editor saves
        QList<CalibrationPoint> matches; // the matches that count, in the order they were made
        QList<CalibrationPoint> kept; // stored points that stay, by percentage
        QList<CalibrationPoint> replaced; // stored points that go, by percentage
        bool storedAreDefaults = false; // the stored points are exactly the default calibration's
    };

    explicit MatchAssistant(QObject *parent = nullptr);
    // Gives both displays their brightness back if matching is still under way.
    ~MatchAssistant() override;

    // The reference's levels, one per step, percent.
    static QList<double> referenceLevels() { return {25, 50, 75, 100}; }
    // The point one match records: the target's percentage, at the nits the reference's curve gives at
    // its level.
    static CalibrationPoint matchPoint(
        double targetPercentage, double referenceLevel, const QList<CalibrationPoint> &referencePoints);
    // A match replaces every point within one percent of its percentage (stored, or an earlier match).
    // Two matches or more replace the default points altogether: they were never the user's, and kept
    // beside the matches they bend the curve (a flat top where the display is brighter than they say).
    // One match keeps them, as it makes no curve alone; the user's own points always stay unless a
    // match replaces them.
    static Keeping keeping(const QList<CalibrationPoint> &stored, const QList<CalibrationPoint> &matches);
    static QList<CalibrationPoint> mergedPoints(
        const QList<CalibrationPoint> &stored, const QList<CalibrationPoint> &matches)
    {
        return keeping(stored, matches).points;
    }
    // The reference offered first: the available built-in panel, else the available display moved last,
    // else the first other available display; empty when there is none.
    static QString defaultReference(
        const QList<ConnectedDisplay> &displays, const QString &targetID, const std::optional<QString> &lastSourceID);

    ObservedModel *model() const { return m_observed; }
    void setModel(ObservedModel *model);
    Stage stage() const { return m_stage; }
    QString targetId() const { return m_targetID; }
    QString targetName() const;
    QVariantList references() const;
    QString referenceId() const { return m_referenceID; }
    void setReferenceId(const QString &id);
    QString referenceName() const;
    bool checking() const;
    int step() const { return m_step + 1; }
    int stepCount() const { return int(referenceLevels().size()); }
    double referenceLevel() const;
    double targetLevel() const;
    QVariantList matchesForView() const;
    QVariantList storedCurve() const;
    QVariantList newCurve() const;
    bool canSave() const;
    QString saveHint() const;
    QStringList summary() const;
    QStringList warnings() const;
    QStringList notes() const;
    QString message() const { return m_message; }

    // Whether the target can be matched now: it and at least one other display are available.
    Q_INVOKABLE bool canMatch(const QString &targetID) const;
    // Starts choosing the reference for this target; ends an assistant already open first.
    // unsavedEdits: the target's points are being edited in the settings, and saving here replaces that.
    Q_INVOKABLE void open(const QString &targetID, bool unsavedEdits = false);
    // From choosing to the first step: remembers both brightnesses and sets the reference's level.
    Q_INVOKABLE void begin();
    Q_INVOKABLE void moveTarget(double value);
    Q_INVOKABLE void useMatch();
    Q_INVOKABLE void skip();
    // Stores the new curve (when there is one to save), restores both displays and closes.
    Q_INVOKABLE void save();
    // Stores nothing, restores both displays and closes.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void modelChanged();
    void stageChanged();
    void referencesChanged();
    void referenceChanged();
    void checkingChanged();
    void stepChanged();
    void targetLevelChanged();
    void matchesChanged();
    // The target's new calibration was stored.
    void saved(const QString &targetID);

private:
    AppModel *appModel() const;
    const ConnectedDisplay *find(const QString &id) const;
    bool isAvailable(const QString &id) const;
    QString nameOf(const QString &id) const;
    std::optional<Keeping> currentKeeping() const;
    void setStage(Stage stage);
    void advance();
    void showLevel();
    void end(const QString &message);
    void restore();
    void restorePending();
    void followDisplays();

    QPointer<ObservedModel> m_observed;
    QMetaObject::Connection m_listChanged;
    QMetaObject::Connection m_rowChanged;
    Stage m_stage = Stage::Closed;
    QString m_targetID;
    QString m_referenceID;
    QHash<QString, QString> m_names; // id to name, kept for the message when a display leaves
    int m_step = 0;
    bool m_unsavedEdits = false;
    bool m_wasChecking = false;
    QList<CalibrationPoint> m_matches;
    // Brightness per display when matching began.
    QHash<QString, double> m_before;
    // Brightnesses to give back once their display answers again (it was being re-read at the end).
    QHash<QString, double> m_restoring;
    QString m_message;
};
