/*
 * Mirrors the displays of AppModel as list rows and tells the views as little as possible when
 * they change. The constructor copies the displays, then listens: displaysChanged leads to
 * replaceAll(), which turns the old rows into the new list step by step, and displayChanged leads
 * to updateOne(), which falls back on replaceAll() where the rows do not line up. Both put changed
 * displays in place through replaceRow(). Reasons and connectors depend on more than the row's own
 * display, so they are kept by id in m_lastReasons and m_connectors and announced separately from
 * the plain values of valueOf().
 */
#include "ui/DisplayListModel.h"

#include "model/AppModel.h"
#include "ui/DisplayTexts.h"

#include <algorithm>

DisplayListModel::DisplayListModel(const AppModel &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    m_rows = model.displays();
    for (const ConnectedDisplay &display : std::as_const(m_rows))
        remember(display);
    // Qt::DisplayRole has no name for QML, so roleNames() lacks it; without the append, a view
    // that reads it would not hear of a new name.
    m_roles = roleNames().keys();
    m_roles.append(Qt::DisplayRole);
    // On this first call m_connectors is empty, so it only records what is shown and emits
    // nothing.
    announceConnectors();
    connect(&model, &AppModel::displaysChanged, this, &DisplayListModel::replaceAll);
    connect(&model, &AppModel::displayChanged, this, &DisplayListModel::updateOne);
}

int DisplayListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant DisplayListModel::data(const QModelIndex &index, int role) const
{
    // Rejects an index that is invalid, of another model or out of range before m_rows.at() is
    // reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == RowConnectorRole || role == SectionConnectorRole)
        return connectorShown(index.row(), role);
    if (role == ReasonRole)
        return reasonShown(m_rows.at(index.row()));
    return valueOf(m_rows.at(index.row()), role);
}

QString DisplayListModel::connectorShown(int row, int role) const
{
    // Rows are compared by the name their view shows. Two displays named "Desk" by the user but
    // with different system names get a connector in RowConnectorRole and none in
    // SectionConnectorRole.
    const auto name
        = [role](const ConnectedDisplay &d) { return role == RowConnectorRole ? d.profile.customName : d.systemName; };
    const ConnectedDisplay &display = m_rows.at(row);
    for (int other = 0; other < m_rows.size(); ++other) {
        if (other != row && name(m_rows.at(other)) == name(display))
            return display.connector;
    }
    return {};
}

void DisplayListModel::announceConnectors()
{
    // Built afresh, so that ids no longer in the list drop out with the swap at the end.
    QHash<QString, std::pair<QString, QString>> shown;
    for (int row = 0; row < m_rows.size(); ++row) {
        const std::pair<QString, QString> now{
            connectorShown(row, RowConnectorRole), connectorShown(row, SectionConnectorRole)};
        const QString &id = m_rows.at(row).id;
        // An id not seen before needs no signal, since its row was just inserted and the views
        // read it whole. A rename can alter other rows too: when one of two equal names changes,
        // both rows lose their connector.
        if (m_connectors.contains(id) && m_connectors.value(id) != now)
            Q_EMIT dataChanged(index(row), index(row), {RowConnectorRole, SectionConnectorRole});
        shown.insert(id, now);
    }
    m_connectors = std::move(shown);
}

QVariant DisplayListModel::valueOf(const ConnectedDisplay &display, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return display.profile.customName;
    case DisplayIdRole:
        return display.id;
    case SystemNameRole:
        return display.systemName;
    case BrightnessRole:
        return display.brightness;
    case PercentageTextRole:
        return DisplayTexts::percentage(display.brightness);
    case NitsTextRole:
        return DisplayTexts::estimatedNits(display);
    case StatusTextRole:
        return DisplayTexts::status(display);
    case ControllableRole:
        return display.capability.kind() == DDCCapability::Kind::available;
    // The sort works on a copy and is stable, so points of equal percentage keep their stored
    // order.
    case CalibrationPointsRole: {
        QList<CalibrationPoint> points = display.profile.calibration.points;
        std::stable_sort(points.begin(), points.end(), ByPercentage{});
        return QVariant::fromValue(points);
    }
    case ReportedMaxNitsRole:
        return display.reportedLuminance ? display.reportedLuminance->maxNits : 0.0;
    case ReportedMinNitsRole:
        // -1 covers both a display that reports no luminance and one that reports only its
        // maximum; a reported minimum of 0 stays distinct from it.
        return display.reportedLuminance ? display.reportedLuminance->minNits.value_or(-1) : -1.0;
    // The reason and connector roles end here, as they need the model's state. In replaceRow()
    // both sides are then empty, so connectors are never announced from there.
    default:
        return {};
    }
}

void DisplayListModel::replaceRow(int row, const ConnectedDisplay &display)
{
    // Only the roles whose values differ: a slider step then leaves the row's name, status and
    // curve, and the bindings on them, alone.
    QList<int> roles;
    for (int role : std::as_const(m_roles)) {
        if (role != ReasonRole && valueOf(m_rows.at(row), role) != valueOf(display, role))
            roles.append(role);
    }
    // Read before remember() changes the stored reason, and compared after it. A display going
    // from unavailable to unknown keeps its old text, so ReasonRole is not announced; one going to
    // available loses it, so it is.
    const QString reasonBefore = reasonShown(m_rows.at(row));
    remember(display);
    if (reasonShown(display) != reasonBefore)
        roles.append(ReasonRole);
    // Stored before the signal, because views read the new values while dataChanged is delivered.
    m_rows[row] = display;
    if (!roles.isEmpty())
        Q_EMIT dataChanged(index(row), index(row), roles);
}

QString DisplayListModel::reasonShown(const ConnectedDisplay &display) const
{
    // While a display is read again (after a refresh), the reason it gave last stays: its row, and
    // the panel with it, keep their height when the answer is the same.
    if (display.capability.kind() == DDCCapability::Kind::unknown)
        return m_lastReasons.value(display.id);
    return display.capability.reason();
}

// A display of unknown kind changes nothing here, which is what lets reasonShown() find the
// earlier reason.
void DisplayListModel::remember(const ConnectedDisplay &display)
{
    if (display.capability.kind() == DDCCapability::Kind::unavailable)
        m_lastReasons.insert(display.id, display.capability.reason());
    else if (display.capability.kind() == DDCCapability::Kind::available)
        m_lastReasons.remove(display.id);
}

QHash<int, QByteArray> DisplayListModel::roleNames() const
{
    return {
        {DisplayIdRole, "displayId"},
        {NameRole, "name"},
        {SystemNameRole, "systemName"},
        {BrightnessRole, "brightness"},
        {PercentageTextRole, "percentageText"},
        {NitsTextRole, "nitsText"},
        {StatusTextRole, "statusText"},
        {ReasonRole, "reason"},
        {RowConnectorRole, "rowConnector"},
        {SectionConnectorRole, "sectionConnector"},
        {ControllableRole, "controllable"},
        {CalibrationPointsRole, "calibrationPoints"},
        {ReportedMaxNitsRole, "reportedMaxNits"},
        {ReportedMinNitsRole, "reportedMinNits"},
    };
}

// Searches from the given row on, and gives -1 if the id is not there.
int DisplayListModel::rowOf(const QString &id, int from) const
{
    for (int row = from; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id == id)
            return row;
    }
    return -1;
}

// Example: rows A, B, C and a new list C, A, D. B is removed, C moves from row 1 to row 0, A is
// then in place, and D is inserted at row 2.
void DisplayListModel::replaceAll()
{
    const QList<ConnectedDisplay> &next = m_model.displays();
    // From the end, so that a removal does not shift the rows still to be looked at.
    for (int row = m_rows.size() - 1; row >= 0; --row) {
        const QString &id = m_rows.at(row).id;
        const bool stays = std::any_of(next.begin(), next.end(), [&](const ConnectedDisplay &d) { return d.id == id; });
        if (!stays) {
            beginRemoveRows({}, row, row);
            // id refers into the row, so it is used before the row is removed.
            m_lastReasons.remove(id);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    // Rows now hold only ids that stay, so walking the new list row by row either finds its display
    // in place, finds it further down (moved), or finds it missing (new).
    for (int row = 0; row < next.size(); ++row) {
        const ConnectedDisplay &display = next.at(row);
        const int found = rowOf(display.id, row);
        if (found < 0) {
            beginInsertRows({}, row, row);
            remember(display);
            m_rows.insert(row, display);
            endInsertRows();
            continue;
        }
        if (found != row) {
            // The search began at row, so a move always goes up and row is the destination Qt
            // expects; a move down would have to name the row after the target.
            beginMoveRows({}, found, found, {}, row);
            m_rows.move(found, row);
            endMoveRows();
        }
        if (m_rows.at(row) != display)
            replaceRow(row, display);
    }
    // Only now are the rows complete; a half-updated list could show name clashes that do not
    // last.
    announceConnectors();
}

void DisplayListModel::updateOne(int modelRow, const QString &id)
{
    const QList<ConnectedDisplay> &displays = m_model.displays();
    // modelRow counts in AppModel's list, which may be ahead of the rows here. Both sides are
    // therefore checked by id, and a mismatch brings the whole list up to date.
    if (modelRow < 0 || modelRow >= displays.size() || displays.at(modelRow).id != id)
        return replaceAll();
    const int row = rowOf(id);
    if (row < 0)
        return replaceAll();
    if (m_rows.at(row) == displays.at(modelRow))
        return;
    // Compared before replaceRow() overwrites the old name.
    const bool renamed = m_rows.at(row).profile.customName != displays.at(modelRow).profile.customName;
    replaceRow(row, displays.at(modelRow));
    // Only a new name can change which rows show their connector; a slider step cannot.
    if (renamed)
        announceConnectors();
}
