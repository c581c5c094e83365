#pragma once

#include "Platform/Accessibility/UIElement.h"

#include <QDBusConnection>
#include <QRectF>

namespace quillmar::Platform {

/// One object of another program on the desktop's accessibility bus, read through the
/// attribute names the rest of the application uses:
/// - "AXChildren": the objects inside it (a menu bar's menus, a menu's items, a submenu's items);
/// - "AXTitle": its name; "AXDescription": its description; "AXParent": the object it is in;
/// - "AXRole": its role as the rest of the application names roles ("AXMenuBar",
///   "AXButton", "AXToggleButton", "AXListItem", "AXImage", "AXWindow", "AXTextField" for
///   text fields, "AXLayeredPane" for icon views; "AXUnknown" for roles nothing here asks for);
/// - "AXPosition" and "AXSize": where it is on the screen (top-left origin);
/// - "AXValue": the text it shows (a field's content, an icon's label);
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
    /// The deepest object at a point (global, top-left origin) of an application: into
    /// the window there, then child by child as long as one lies under the point.
    UIElementRef elementAtPosition(QPointF point) override;
    bool isSameElement(const UIElement& other) const override;

    /// The role name of an accessibility-bus role number.
    static QString roleName(uint role);
    /// The application object of process `pid` on `bus`; null when it is not there.
    static UIElementRef application(QDBusConnection bus, int64_t pid, double timeoutSeconds);
    /// The menu bar of application `pid` on `bus`; null when it shows none there.
    static UIElementRef menuBar(QDBusConnection bus, int64_t pid, double timeoutSeconds);
    /// A key binding as toolkits report it ("<Control><Shift>s", GTK's "f;<Alt>f;<Control>q"):
    /// the key and the modifier bits above; none without an accelerator.
    static std::optional<std::pair<QString, int>> parseKeyBinding(const QString& binding);

private:
    QDBusMessage call(const QString& interface, const QString& member, const QList<QVariant>& arguments = {});
    std::optional<QList<uint>> states();
    std::optional<QVariant> property(const QString& name);
    std::optional<QRectF> extents();
    UIElementRef reference(const QDBusMessage& reply);

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    int m_timeoutMs = 350;
};

}  // namespace quillmar::Platform
