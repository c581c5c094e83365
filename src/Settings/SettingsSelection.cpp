#include "Settings/SettingsSelection.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
struct PageName {
    SettingsPage page;
    QString raw;
};
const std::array<PageName, 6>& pageNames() {
    static const std::array<PageName, 6> names{{
        {SettingsPage::general, u"general"_s},
        {SettingsPage::features, u"features"_s},
        {SettingsPage::shortcuts, u"shortcuts"_s},
        {SettingsPage::windowLayout, u"windowLayout"_s},
        {SettingsPage::permissions, u"permissions"_s},
        {SettingsPage::about, u"about"_s},
    }};
    return names;
}
}  // namespace

QString rawValue(SettingsPage page) { return pageNames()[static_cast<size_t>(page)].raw; }

std::optional<SettingsPage> settingsPageFromRaw(const QString& raw) {
    for (const auto& name : pageNames())
        if (name.raw == raw) return name.page;
    return std::nullopt;
}

SettingsSelection SettingsSelection::page(SettingsPage page) {
    SettingsSelection s;
    s.m_kind = Kind::page;
    s.m_page = page;
    return s;
}

SettingsSelection SettingsSelection::module(QString id) {
    SettingsSelection s;
    s.m_kind = Kind::module;
    s.m_module = std::move(id);
    return s;
}

SettingsSelection SettingsSelection::feature(FeatureID feature) {
    SettingsSelection s;
    s.m_kind = Kind::feature;
    s.m_feature = feature;
    return s;
}

QString SettingsSelection::payload() const {
    switch (m_kind) {
        case Kind::page: return rawValue(m_page);
        case Kind::module: return m_module;
        case Kind::feature: return rawValue(m_feature);
    }
    return {};
}

bool SettingsSelection::operator==(const SettingsSelection& other) const {
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
        case Kind::page: return m_page == other.m_page;
        case Kind::module: return m_module == other.m_module;
        case Kind::feature: return m_feature == other.m_feature;
    }
    return false;
}

OpenSettingsNotification& OpenSettingsNotification::shared() {
    static OpenSettingsNotification instance;
    return instance;
}

void openSettings(SettingsSelection& routerSelection, const std::function<void()>& openWindow,
                  const SettingsSelection& selection) {
    routerSelection = selection;
    if (openWindow) openWindow();
    OpenSettingsNotification::shared().post();
}

size_t qHash(const SettingsSelection& selection, size_t seed) {
    return qHashMulti(seed, static_cast<int>(selection.kind()), selection.payload());
}

}  // namespace quillmar
