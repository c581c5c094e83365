#pragma once

#include "Design/ModuleSurface.h"
#include "Features/WindowLayout/WindowManager.h"

#include <optional>
#include <vector>

namespace quillmar {

class AppServices;
class LayoutGlyph;
class ShortcutStore;

/// One-click window layouts for the application the user was working in: its
/// name in the header and twelve layout buttons, or the accessibility row
/// while that permission is missing.
class PanelArrangeModule : public Module {
    Q_OBJECT
public:
    explicit PanelArrangeModule(AppServices& services, QWidget* parent = nullptr);

    /// The twelve layouts offered, in grid order.
    static const std::vector<WindowManager::Layout>& layouts();
    /// The tooltip: the action's title, and two spaces and its shortcut when bound.
    static QString helpText(WindowManager::Layout layout, const ShortcutStore& shortcuts);

    std::optional<WindowManager::Layout> hovered() const { return m_hovered; }
    void setHovered(std::optional<WindowManager::Layout> layout);
    /// The pointer left the button of `layout`: clears only if it is still the hovered one.
    void leave(WindowManager::Layout layout);
    QWidget* body() const { return m_body; }

private:
    void rebuildHeader();
    void rebuildBody();

    AppServices& m_services;
    std::optional<WindowManager::Layout> m_hovered;
    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    std::vector<LayoutGlyph*> m_glyphs;
};

}  // namespace quillmar
