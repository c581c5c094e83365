#include "Panel/PanelTab.h"

#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmar::PanelTabs {

namespace {

struct Row {
    PanelTab tab;
    const char* raw;
    const char* title;
    const char* symbol;
    const char* filled;
};

constexpr std::array<Row, 4> kRows{{
    {PanelTab::home, "home", "Home", "house", "house.fill"},
    {PanelTab::monitor, "monitor", "System", "waveform.path.ecg", "waveform.path.ecg"},
    {PanelTab::clipboard, "clipboard", "Clipboard", "list.clipboard", "list.clipboard.fill"},
    {PanelTab::tools, "tools", "Tools", "wrench.and.screwdriver", "wrench.and.screwdriver.fill"},
}};

const Row& row(PanelTab tab) { return kRows[static_cast<size_t>(tab)]; }

// The features that put something of their own on the tools tab.
constexpr std::array<FeatureID, 12> kToolFeatures{
    FeatureID::colorPicker, FeatureID::textGrab, FeatureID::scratchpad,   FeatureID::cleanLinks,
    FeatureID::snippets,    FeatureID::ports,    FeatureID::quitApps,     FeatureID::cleaner,
    FeatureID::uninstaller, FeatureID::homebrew, FeatureID::windowLayout, FeatureID::quickToggles,
};

}  // namespace

const std::vector<PanelTab>& all() {
    static const std::vector<PanelTab> tabs{PanelTab::home, PanelTab::monitor, PanelTab::clipboard,
                                            PanelTab::tools};
    return tabs;
}

QString rawValue(PanelTab tab) { return QString::fromLatin1(row(tab).raw); }

std::optional<PanelTab> fromRaw(const QString& raw) {
    for (const Row& r : kRows) {
        if (raw == QLatin1String(r.raw)) return r.tab;
    }
    return std::nullopt;
}

QString title(PanelTab tab) { return QString::fromLatin1(row(tab).title); }
QString symbol(PanelTab tab) { return QString::fromLatin1(row(tab).symbol); }
QString filledSymbol(PanelTab tab) { return QString::fromLatin1(row(tab).filled); }

bool isAvailable(PanelTab tab, const FeatureStore& features, const std::vector<FeatureModule*>& modules) {
    switch (tab) {
        case PanelTab::home: return true;
        case PanelTab::monitor: return features.isEnabled(FeatureID::monitor);
        case PanelTab::clipboard: return features.isEnabled(FeatureID::clipboard);
        case PanelTab::tools:
            if (std::any_of(kToolFeatures.begin(), kToolFeatures.end(),
                            [&](FeatureID id) { return features.isEnabled(id); })) {
                return true;
            }
            for (FeatureModule* module : modules) {
                if (!module) continue;
                for (const PanelAction& action : module->panelActions()) {
                    if (features.isEnabled(action.feature)) return true;
                }
            }
            return false;
    }
    return false;
}

std::vector<PanelTab> available(const FeatureStore& features, const std::vector<FeatureModule*>& modules) {
    std::vector<PanelTab> tabs;
    for (PanelTab tab : all()) {
        if (isAvailable(tab, features, modules)) tabs.push_back(tab);
    }
    return tabs;
}

PanelTab fromStored(const QString& raw) { return fromRaw(raw).value_or(PanelTab::home); }

double wantedHeight(double contentHeight) {
    const double s = contentHeight + 10;
    if (!std::isfinite(s) || s <= 280) return 328;
    return std::ceil(std::min(s, 510.0) + 48);
}

double indicatorOffset(int index) { return 52.0 * std::max(index, 0); }

}  // namespace quillmar::PanelTabs
