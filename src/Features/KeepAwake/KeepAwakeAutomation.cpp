#include "Features/KeepAwake/KeepAwakeAutomation.h"

#include "Core/HUD.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Platform/Displays/Displays.h"
#include "Platform/Platform.h"
#include "Platform/PowerAssertions/PowerAssertions.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quillmar {

KeepAwakeAutomation::KeepAwakeAutomation() {
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, &KeepAwakeAutomation::evaluate);
    for (auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DesktopLocation,
                          QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // A folder the desktop cannot name is not watched; the others still are.
        if (!folder.isEmpty() && !downloadFolders.contains(folder)) downloadFolders << folder;
    }
}

KeepAwakeAutomation::~KeepAwakeAutomation() {
    for (const auto& c : m_appsWatch) disconnect(c);
    for (const auto& c : m_displayWatch) disconnect(c);
    disconnect(m_powerWatch);
}

KeepAwakeAutomation& KeepAwakeAutomation::shared() {
    static KeepAwakeAutomation instance;
    return instance;
}

void KeepAwakeAutomation::setEnabled(bool enabled, KeepAwake& keepAwake) {
    m_keepAwake = &keepAwake;
    keepAwake.setAutomation(enabled ? this : nullptr);
    const bool was = m_enabled;
    m_enabled = enabled;
    if (!enabled) {
        const auto& origin = keepAwake.origin();
        if (keepAwake.isActive() && origin && origin->kind == KeepAwake::Origin::Kind::rules) keepAwake.end();
        m_suppressed = false;
        setVerdict(KeepAwakeRules::Verdict::idle());
    }
    if (was != enabled) Q_EMIT changed();
    rulesChanged();
}

bool KeepAwakeAutomation::isPartialDownload(const QString& fileName) {
    static const QStringList suffixes{u".part"_s, u".crdownload"_s, u".download"_s, u".partial"_s,
                                      u".opdownload"_s};
    for (const QString& s : suffixes)
        if (fileName.endsWith(s, Qt::CaseInsensitive) && fileName.size() > s.size()) return true;
    return false;
}

void KeepAwakeAutomation::rescanDownloads() {
    if (!m_downloadsWatch) return;  // reports after the watch went away are dropped
    int count = 0;
    for (const QString& folder : downloadFolders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            count += isPartialDownload(name);
    }
    if (count == m_activeDownloads) return;
    m_activeDownloads = count;
    Q_EMIT changed();
    schedule(100);
}

void KeepAwakeAutomation::rulesChanged() {
    const KeepAwakePreferences& prefs = KeepAwakePreferences::shared();
    const KeepAwakeRules::Config config = prefs.ruleConfig();
    const Platform::Services& platform = Platform::services();

    const bool needApps = m_enabled && !config.apps.isEmpty();
    Platform::Workspace* ws = platform.workspace.get();
    // A replaced facility (a new platform set) is watched afresh.
    if (m_appsSource != ws) {
        for (const auto& c : m_appsWatch) disconnect(c);
        m_appsWatch.clear();
    }
    if (needApps && m_appsWatch.empty()) {
        m_appsSource = ws;
        auto later = [this] { schedule(100); };
        m_appsWatch.push_back(connect(ws, &Platform::Workspace::didLaunchApplication, this, later));
        m_appsWatch.push_back(connect(ws, &Platform::Workspace::didTerminateApplication, this, later));
    } else if (!needApps && !m_appsWatch.empty()) {
        for (const auto& c : m_appsWatch) disconnect(c);
        m_appsWatch.clear();
    }

    auto& power = *platform.powerAssertions;
    const bool needPower =
        m_enabled && (config.powerRule || (config.batteryProtection && power.powerSource().hasBattery));
    if (m_powerSource != &power) {
        disconnect(m_powerWatch);
        m_powerWatch = {};
    }
    if (needPower && !m_powerWatch) {
        m_powerSource = &power;
        m_powerWatch =
            connect(&power, &Platform::PowerAssertions::powerChanged, this, [this] { schedule(100); });
    } else if (!needPower && m_powerWatch) {
        disconnect(m_powerWatch);
        m_powerWatch = {};
    }

    const bool needDisplays = m_enabled && config.displayRule;
    if (needDisplays && m_displayWatch.empty()) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            auto changed = [this] { screenParametersChanged(); };
            m_displayWatch.push_back(connect(app, &QGuiApplication::screenAdded, this, changed));
            m_displayWatch.push_back(connect(app, &QGuiApplication::screenRemoved, this, changed));
        }
    } else if (!needDisplays && !m_displayWatch.empty()) {
        for (const auto& c : m_displayWatch) disconnect(c);
        m_displayWatch.clear();
    }

    const bool needDownloads = m_enabled && config.downloadsRule;
    if (needDownloads && !m_downloadsWatch) {
        m_downloadsWatch = std::make_unique<QFileSystemWatcher>();
        for (const QString& folder : downloadFolders)
            if (QDir(folder).exists()) m_downloadsWatch->addPath(folder);
        connect(m_downloadsWatch.get(), &QFileSystemWatcher::directoryChanged, this,
                &KeepAwakeAutomation::rescanDownloads);
        rescanDownloads();
    } else if (!needDownloads && m_downloadsWatch) {
        m_downloadsWatch.reset();
        if (m_activeDownloads != 0) {
            m_activeDownloads = 0;
            Q_EMIT changed();
        }
    }
    schedule(0);
}

void KeepAwakeAutomation::screenParametersChanged() {
    if (!m_displayWatch.empty() || (m_enabled && KeepAwakePreferences::shared().displayRule.get()))
        schedule(350);
}

void KeepAwakeAutomation::schedule(int delayMs) {
    // A burst of changes leads to one evaluation, timed from the last change.
    m_pending.start(delayMs);
}

void KeepAwakeAutomation::setVerdict(const KeepAwakeRules::Verdict& verdict) {
    if (verdict == m_verdict) return;
    m_verdict = verdict;
    Q_EMIT changed();
}

KeepAwakeRules::State KeepAwakeAutomation::gatherState(const KeepAwakeRules::Config& config) const {
    const Platform::Services& platform = Platform::services();
    KeepAwakeRules::State state;
    const Platform::PowerSnapshot power = platform.powerAssertions->powerSource();
    state.onACPower = power.onACPower;
    state.batteryPercent = power.batteryPercent;
    if (!config.apps.isEmpty()) {
        for (const Platform::AppRef& app : platform.workspace->runningApplications()) {
            if (!app || app->isTerminated()) continue;
            const QString& id = app->bundleIdentifier();
            if (!config.apps.contains(id) || state.runningApps.count(id)) continue;
            state.runningApps[id] = app->localizedName().isEmpty() ? id : app->localizedName();
        }
    }
    if (config.displayRule) {
        for (const auto& d : platform.displays->displays())
            if (!d.isBuiltIn) state.externalDisplay = true;
    }
    state.downloading = m_activeDownloads > 0;
    return state;
}

void KeepAwakeAutomation::evaluate() {
    if (!m_keepAwake) return;
    if (!m_enabled) {
        setVerdict(KeepAwakeRules::Verdict::idle());
        return;
    }
    const KeepAwakeRules::Config config = KeepAwakePreferences::shared().ruleConfig();
    const KeepAwakeRules::Verdict verdict = KeepAwakeRules::evaluate(config, gatherState(config));
    setVerdict(verdict);
    KeepAwake& session = *m_keepAwake;
    using Kind = KeepAwakeRules::Verdict::Kind;
    switch (verdict.kind) {
        case Kind::batteryLow:
            // Once per low-battery spell: a session started by hand during it is left alone.
            if (session.isActive() && !m_batteryEnded) {
                session.end();
                HUD::show(u"Keep awake off"_s, u"battery.25percent"_s,
                          u"Battery at "_s + QString::number(verdict.batteryPercent) + u"%"_s);
            }
            m_batteryEnded = true;
            break;
        case Kind::idle: {
            m_batteryEnded = false;
            if (m_suppressed) {
                m_suppressed = false;
                Q_EMIT changed();
            }
            const auto& origin = session.origin();
            if (session.isActive() && origin && origin->kind == KeepAwake::Origin::Kind::rules) session.end();
            break;
        }
        case Kind::keepAwake:
            m_batteryEnded = false;
            if (!m_suppressed) session.startAutomatic(KeepAwakeRules::reason(verdict.conditions));
            break;
    }
}

void KeepAwakeAutomation::userStopped() {
    if (m_enabled && m_verdict.kind == KeepAwakeRules::Verdict::Kind::keepAwake && !m_suppressed) {
        m_suppressed = true;
        Q_EMIT changed();
    }
}

std::optional<QString> KeepAwakeAutomation::currentReason() const {
    if (!m_enabled || m_suppressed || m_verdict.kind != KeepAwakeRules::Verdict::Kind::keepAwake)
        return std::nullopt;
    return KeepAwakeRules::reason(m_verdict.conditions);
}

}  // namespace quillmar
