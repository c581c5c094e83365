#pragma once

#include "Platform/Accessibility/UIElement.h"

#include <QDBusConnection>

namespace quillmar::Platform {

/// One object of another program on the desktop's accessibility bus, read through the
/// attribute names the rest of the application uses:
/// - "AXChildren": the objects inside it (a menu bar's menus, a menu's items, a submenu's items);
/// - "AXTitle": its name; "AXRole": its role number on the bus;
/// - "AXEnabled": whether it can be used; "AXMenuItemMarkChar": "✓" while it is checked;
/// - "AXMenuItemCmdChar" and "AXMenuItemCmdModifiers": the key of its keyboard shortcut
///   and the modifiers (1 Shift, 2 Alt, 4 Ctrl; 8 is set unless Super is held).
/// "AXPress" performs its first action. Every call blocks for at most the messaging
/// timeout, so it is meant for a background thread.
class AtSpiElement : public UIElement {
public:
    AtSpiElement(QDBusConnection bus, QString service, QString path);

    static constexpr uint kMenuBarRole = 34;
    static constexpr uint kEnabledState = 8;
    static constexpr uint kSensitiveState = 24;
    static constexpr uint kCheckedState = 4;

    std::optional<UIValue> attribute(const QString& name) override;
    bool performAction(const QString& name) override;
    void setMessagingTimeout(double seconds) override;
    int64_t processIdentifier() override;
    bool isSameElement(const UIElement& other) const override;

    /// The menu bar of application `pid` on `bus`; null when it shows none there.
    static UIElementRef menuBar(QDBusConnection bus, int64_t pid, double timeoutSeconds);
    /// A key binding as toolkits report it ("<Control><Shift>s", GTK's "f;<Alt>f;<Control>q"):
    /// the key and the modifier bits above; none without an accelerator.
    static std::optional<std::pair<QString, int>> parseKeyBinding(const QString& binding);

private:
    QDBusMessage call(const QString& interface, const QString& member, const QList<QVariant>& arguments = {});
    std::optional<QList<uint>> states();

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    int m_timeoutMs = 350;
};

}  // namespace quillmar::Platform
