#pragma once

#include "Core/Permissions.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace quillmar {

class Permissions;

/// One missing privacy permission: a badge, its name, what it is needed for
/// and a button that asks for it. While shown it keeps the permissions
/// watched, so its owner updates as soon as the user grants it.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    /// Uses the current settings environment's permissions.
    explicit PermissionRow(PermissionKind kind, QWidget* parent = nullptr);
    PermissionRow(PermissionKind kind, Permissions* permissions, QWidget* parent = nullptr);
    ~PermissionRow() override;

    PermissionKind kind() const { return m_kind; }
    QPushButton* button() const { return m_button; }
    bool isWatching() const { return m_watching; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setWatching(bool on);

    PermissionKind m_kind;
    QPointer<Permissions> m_permissions;
    QPushButton* m_button;
    bool m_watching = false;
};

}  // namespace quillmar
