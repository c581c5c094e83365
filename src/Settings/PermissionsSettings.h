#pragma once

#include "Core/Permissions.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

class QPushButton;

namespace quillmar {

class IconTile;
class TextLabel;

/// The Permissions page: each privacy permission with what it is for, which
/// switched-on features use it and its state, and the reset button.
class PermissionsSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit PermissionsSettings(QWidget* parent = nullptr);

    /// What the status control of a kind reads now: "Relaunch to finish",
    /// "Allowed" or "Allow…".
    QString statusText(PermissionKind kind) const;
    /// The "Used by …" line of a kind, empty when no enabled feature uses it.
    QString usedByText(PermissionKind kind) const;
    QPushButton* resetButton() const { return m_reset; }

    /// The three kinds' rows: symbol, title and description.
    static QString symbolOf(PermissionKind kind);
    static QString descriptionOf(PermissionKind kind);
    /// What a permission this session cannot grant shows in place of its Allow button.
    static QString unavailableStatusOf(const Permissions* permissions, PermissionKind kind);

private:
    struct Row {
        PermissionKind kind;
        IconTile* tile;
        TextLabel* usedBy;
        QPushButton* relaunch;
        QWidget* allowed;
        QPushButton* allow;
        TextLabel* unavailable;  ///< shown instead of "Allow…" where the session cannot grant it
        TextLabel* reason;       ///< why not
    };
    void refresh();
    /// The section of what cannot work on this desktop, where anything cannot; built again
    /// when that changes (a task bar that starts, say).
    void refreshDesktopLimitations();

    SettingsEnvironment m_env;
    FormSection* m_limits = nullptr;
    QStringList m_limitTexts;
    std::vector<Row> m_rows;
    QPushButton* m_reset;
};

/// The About page: icon, name, version, tagline and the privacy statement.
class AboutSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit AboutSettings(QWidget* parent = nullptr);
};

/// The application's icon at `size` points: the window icon when one is set,
/// otherwise the gear on the accent gradient.
QPixmap appIcon(int size, qreal devicePixelRatio = 1.0);

}  // namespace quillmar
