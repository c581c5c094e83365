#pragma once

#include "Core/FeatureID.h"
#include "Settings/SettingsSelection.h"

#include <QString>
#include <vector>

namespace quillmar {

/// What the settings window needs to know of one module settings page when it
/// places it: its identifier, how it is labelled and which features it serves.
struct ModulePageInfo {
    QString id;
    QString title;
    QString symbol;
    std::vector<FeatureID> features;
};

/// An entry of the application list: a fixed page or a module page that
/// belongs to no feature.
class SettingsAppEntry {
public:
    enum class Kind { page, module };

    SettingsAppEntry() = default;  // page(general)
    static SettingsAppEntry page(SettingsPage page);
    static SettingsAppEntry module(QString id);

    Kind kind() const { return m_kind; }
    SettingsPage pageValue() const { return m_page; }
    const QString& moduleId() const { return m_module; }
    /// The page's raw value or the module page's identifier.
    QString identifier() const;

    bool operator==(const SettingsAppEntry& other) const {
        return m_kind == other.m_kind && identifier() == other.identifier();
    }

    /// General, Shortcuts, Permissions, then every module page without
    /// features (in module order), then About.
    static std::vector<SettingsAppEntry> all(const std::vector<ModulePageInfo>& pages);

    /// The module page this entry stands for, if any.
    const ModulePageInfo* modulePage(const std::vector<ModulePageInfo>& pages) const;
    QString title(const std::vector<ModulePageInfo>& pages) const;
    QString symbol(const std::vector<ModulePageInfo>& pages) const;
    QString subtitle() const;

private:
    Kind m_kind = Kind::page;
    SettingsPage m_page = SettingsPage::general;
    QString m_module;
};

size_t qHash(const SettingsAppEntry& entry, size_t seed = 0);

/// The application's version text; "1.0" when none was set.
QString appVersion();

}  // namespace quillmar
