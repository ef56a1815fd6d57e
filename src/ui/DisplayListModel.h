#pragma once

#include "calibration/Models.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class AppModel;

// The model's display list for the views, one row per display, keyed by id. A refresh inserts,
// moves, removes and updates rows by id, and an in-place change is a dataChanged on its row, so a
// row that stays in the list (one being dragged, say) keeps its delegate. Main thread only.
class DisplayListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

public:
    enum Role {
        DisplayIdRole = Qt::UserRole + 1,
        NameRole, // the user's name (profile.customName)
        SystemNameRole,
        BrightnessRole, // percent
        PercentageTextRole,
        NitsTextRole,
        StatusTextRole,
        // Why the display cannot be controlled; empty unless it is unavailable, or is read again after
        // it was.
        ReasonRole,
        ControllableRole, // capability is available
        CalibrationPointsRole, // QList<CalibrationPoint> sorted by percentage, for the editor
        // The display's connector ("DP-1") while another display shows the same name, else empty:
        // in the panel (the user's names) and in the settings window's headers (the system's names).
        RowConnectorRole,
        SectionConnectorRole,
        // The white and black the display reports of itself (its EDID): 0 and -1 where it reports none.
        ReportedMaxNitsRole,
        ReportedMinNitsRole,
    };
    Q_ENUM(Role)

    explicit DisplayListModel(const AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void replaceAll();
    void updateOne(int modelRow, const QString &id);
    int rowOf(const QString &id, int from = 0) const;
    // Replaces the row and announces the roles whose values changed.
    void replaceRow(int row, const ConnectedDisplay &display);
    static QVariant valueOf(const ConnectedDisplay &display, int role);
    // The connector to show for the row in this role (RowConnectorRole or SectionConnectorRole).
    QString connectorShown(int row, int role) const;
    // Announces the rows whose shown connectors changed with the last change of the list.
    void announceConnectors();
    // The reason to show for the display, and keeping the last one given by each display.
    QString reasonShown(const ConnectedDisplay &display) const;
    void remember(const ConnectedDisplay &display);

    const AppModel &m_model;
    QList<ConnectedDisplay> m_rows;
    QList<int> m_roles; // every role, Qt::DisplayRole included
    QHash<QString, std::pair<QString, QString>> m_connectors; // by id: as last announced
    QHash<QString, QString> m_lastReasons; // by id: the reason of each display's last failed read
};
