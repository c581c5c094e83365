#include "Settings/SettingsAppEntry.h"

#include <QCoreApplication>
#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace quillmar {

SettingsAppEntry SettingsAppEntry::page(SettingsPage page) {
    SettingsAppEntry e;
    e.m_kind = Kind::page;
    e.m_page = page;
    return e;
}

SettingsAppEntry SettingsAppEntry::module(QString id) {
    SettingsAppEntry e;
    e.m_kind = Kind::module;
    e.m_module = std::move(id);
    return e;
}

QString SettingsAppEntry::identifier() const { return m_kind == Kind::page ? rawValue(m_page) : m_module; }

std::vector<SettingsAppEntry> SettingsAppEntry::all(const std::vector<ModulePageInfo>& pages) {
    std::vector<SettingsAppEntry> entries{page(SettingsPage::general), page(SettingsPage::shortcuts),
                                          page(SettingsPage::permissions)};
    for (const auto& p : pages)
        if (p.features.empty()) entries.push_back(module(p.id));
    entries.push_back(page(SettingsPage::about));
    return entries;
}

const ModulePageInfo* SettingsAppEntry::modulePage(const std::vector<ModulePageInfo>& pages) const {
    if (m_kind != Kind::module) return nullptr;
    for (const auto& p : pages)
        if (p.id == m_module) return &p;
    return nullptr;
}

QString SettingsAppEntry::title(const std::vector<ModulePageInfo>& pages) const {
    if (m_kind == Kind::module) {
        const ModulePageInfo* p = modulePage(pages);
        return p ? p->title : QString();
    }
    switch (m_page) {
        case SettingsPage::shortcuts: return u"Shortcuts"_s;
        case SettingsPage::permissions: return u"Permissions"_s;
        case SettingsPage::about: return u"About"_s;
        default: return u"General"_s;
    }
}

QString SettingsAppEntry::symbol(const std::vector<ModulePageInfo>& pages) const {
    if (m_kind == Kind::module) {
        const ModulePageInfo* p = modulePage(pages);
        return p ? p->symbol : u"square.dashed"_s;
    }
    switch (m_page) {
        case SettingsPage::shortcuts: return u"command"_s;
        case SettingsPage::permissions: return u"hand.raised"_s;
        case SettingsPage::about: return u"info.circle"_s;
        default: return u"gearshape"_s;
    }
}

QString SettingsAppEntry::subtitle() const {
    if (m_kind == Kind::module)
        return m_module == u"tools.backup"_s ? u"Save your settings to a file, or bring them back."_s
                                             : QString();
    switch (m_page) {
        case SettingsPage::shortcuts: return u"Every shortcut in one place. Click one to change it."_s;
        case SettingsPage::permissions:
            return u"All optional. Features that need a missing permission stay off."_s;
        case SettingsPage::about: return u"Version "_s + appVersion();
        default: return u"Startup and on-screen feedback."_s;
    }
}

size_t qHash(const SettingsAppEntry& entry, size_t seed) {
    return qHashMulti(seed, static_cast<int>(entry.kind()), entry.identifier());
}

QString appVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? u"1.0"_s : version;
}

}  // namespace quillmar
