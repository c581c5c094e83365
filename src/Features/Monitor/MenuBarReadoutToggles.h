#pragma once

#include <QWidget>

#include <functional>

namespace quillmar {

class ChipButton;
class Preferences;

/// Three chips that switch the menu-bar readouts of processor, memory and
/// network. Each tap flips its preference and then asks the container to apply
/// the readouts (which also holds or gives back the monitor's "menubar" claim).
class MenuBarReadoutToggles : public QWidget {
    Q_OBJECT
public:
    MenuBarReadoutToggles(Preferences& preferences, std::function<void()> applyMenuBarReadouts,
                          QWidget* parent = nullptr);

    ChipButton* cpuChip() const { return m_cpu; }
    ChipButton* memoryChip() const { return m_memory; }
    ChipButton* networkChip() const { return m_network; }

private:
    Preferences& m_preferences;
    std::function<void()> m_apply;
    ChipButton* m_cpu;
    ChipButton* m_memory;
    ChipButton* m_network;
};

}  // namespace quillmar
