#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar::Platform {

class UIElement;
using UIElementRef = std::shared_ptr<UIElement>;
/// An attribute's value as the accessibility facility hands it over.
/// Positions and sizes ("AXPosition", "AXSize") are in global coordinates with the
/// origin at the top left of the primary display, y downwards.
using UIValue = std::variant<QString, double, bool, UIElementRef, std::vector<UIElementRef>, QPointF, QSizeF>;

/// One element of another application's interface: the application itself, its
/// windows, menu bar, menus and menu items. Attributes and actions carry their system names
/// ("AXMenuBar", "AXChildren", "AXPress" ...).
class UIElement {
public:
    virtual ~UIElement() = default;
    /// An attribute's value; nullopt when it cannot be read.
    virtual std::optional<UIValue> attribute(const QString& name) = 0;
    /// Performs an action; false when the element refused or did not answer.
    virtual bool performAction(const QString& name) = 0;
    /// Bounds how long calls to this application wait for its answer.
    virtual void setMessagingTimeout(double seconds) = 0;

    /// Writes an attribute; false when the element refused or did not answer.
    virtual bool setAttribute(const QString& /*name*/, const UIValue& /*value*/) { return false; }
    /// Whether an attribute can be written; nullopt when the question failed.
    virtual std::optional<bool> isAttributeSettable(const QString& /*name*/) { return std::nullopt; }
    /// The process that owns the element; 0 when it cannot be told.
    virtual int64_t processIdentifier() { return 0; }
    /// The window-server number of a window element; nullopt where the platform
    /// cannot tell it (or the element is no window).
    virtual std::optional<uint32_t> windowNumber() { return std::nullopt; }
    /// The deepest element at a point (global, top-left origin) of an application
    /// element; null when there is none or the question failed.
    virtual UIElementRef elementAtPosition(QPointF /*point*/) { return nullptr; }
    /// Whether two references name the same element of the other application.
    virtual bool isSameElement(const UIElement& other) const { return this == &other; }
};

/// A simulated element: tests build an application's menus from these.
class SimUIElement : public UIElement {
public:
    std::map<QString, UIValue> attributes;
    /// Whether actions succeed.
    bool actionsSucceed = true;
    /// The actions performed on this element, in order.
    std::vector<QString> performed;
    double messagingTimeout = 0;
    /// The process that owns it; 0 when it cannot be told.
    int64_t pid = 0;
    /// What answers `elementAtPosition`; none when nothing lies under any point.
    std::function<UIElementRef(QPointF)> hit;

    int64_t processIdentifier() override { return pid; }
    UIElementRef elementAtPosition(QPointF point) override { return hit ? hit(point) : nullptr; }
    std::optional<UIValue> attribute(const QString& name) override {
        auto it = attributes.find(name);
        if (it == attributes.end()) return std::nullopt;
        return it->second;
    }
    bool performAction(const QString& name) override {
        performed.push_back(name);
        return actionsSucceed;
    }
    void setMessagingTimeout(double seconds) override { messagingTimeout = seconds; }
};

inline bool sameElement(const UIElementRef& a, const UIElementRef& b) {
    if (!a || !b) return a == b;
    return a == b || a->isSameElement(*b);
}

}  // namespace quillmar::Platform
