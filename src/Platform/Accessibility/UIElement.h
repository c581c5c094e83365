#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar::Platform {

class UIElement;
using UIElementRef = std::shared_ptr<UIElement>;
/// An attribute's value as the accessibility facility hands it over.
using UIValue = std::variant<QString, double, bool, UIElementRef, std::vector<UIElementRef>>;

/// One element of another application's interface: the application itself, its
/// menu bar, menus and menu items. Attributes and actions carry their system names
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

}  // namespace quillmar::Platform
