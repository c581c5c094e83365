#pragma once

#include <QWidget>

namespace quillmar {

class Permissions;
enum class PermissionKind;

/// Asks for one missing privacy permission: a badge, "Allow …" with what it is
/// for, and an Allow button; where the session cannot grant it, why, and no
/// button. While on screen it keeps the permissions polled, so its owner can
/// swap it for the real content once access is granted.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(PermissionKind kind, Permissions& permissions, QWidget* parent = nullptr);
    ~PermissionRow() override;

    bool isWatching() const { return m_watching; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setWatching(bool on);

    Permissions& m_permissions;
    bool m_watching = false;
};

}  // namespace quillmar
