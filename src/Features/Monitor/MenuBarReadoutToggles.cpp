#include "Features/Monitor/MenuBarReadoutToggles.h"

#include "Core/Preferences.h"
#include "Design/ModuleButtons.h"

#include <QHBoxLayout>

namespace quillmar {

namespace {

ChipButton* readout(QWidget* parent, const QString& title, Setting<bool>& binding,
                    const std::function<void()>& apply) {
    auto* chip = new ChipButton(title, binding.get(), {}, parent);
    chip->setObjectName(QStringLiteral("readout.") + title);
    chip->setAction([&binding, apply] {
        binding.set(!binding.get());
        // No haptic performer exists on this platform.
        if (apply) apply();
    });
    QObject::connect(&binding, &SettingSignals::changed, chip,
                     [chip, &binding] { chip->setProminent(binding.get()); });
    return chip;
}

}  // namespace

MenuBarReadoutToggles::MenuBarReadoutToggles(Preferences& preferences,
                                             std::function<void()> applyMenuBarReadouts, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_apply(std::move(applyMenuBarReadouts)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_cpu = readout(this, QStringLiteral("CPU"), m_preferences.menuBarCPU, m_apply);
    m_memory = readout(this, QStringLiteral("Memory"), m_preferences.menuBarMemory, m_apply);
    m_network = readout(this, QStringLiteral("Network"), m_preferences.menuBarNetwork, m_apply);
    row->addWidget(m_cpu);
    row->addWidget(m_memory);
    row->addWidget(m_network);
    row->addStretch(1);
}

}  // namespace quillmar
