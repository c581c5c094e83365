#pragma once

#include "Core/Setting.h"

#include <QString>
#include <QStringList>

namespace quillmar {

class DefaultsStore;

/// The general settings shared across the application. Each value lives under
/// one fixed key and is written through at once; values are kept exactly as
/// stored (the views that edit them offer only their own ranges). Changes that
/// other writers make to these keys later are not picked up. Main thread only.
class Preferences {
public:
    explicit Preferences(DefaultsStore& store);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    /// The process's preferences over the standard defaults, created on first use.
    static Preferences& shared();

    DefaultsStore& defaults;

    /// Haptic feedback on actions such as window layouts.
    Setting<bool> hapticsEnabled{defaults, QStringLiteral("hapticsEnabled"), true};
    /// Whether the on-screen message is shown at all.
    Setting<bool> showHUD{defaults, QStringLiteral("showHUD"), true};
    Setting<bool> menuBarCPU{defaults, QStringLiteral("menuBar.cpu"), false};
    Setting<bool> menuBarMemory{defaults, QStringLiteral("menuBar.memory"), false};
    Setting<bool> menuBarNetwork{defaults, QStringLiteral("menuBar.network"), false};
    /// System-monitor alerts, effective only while the monitor feature is on.
    Setting<bool> monitorAlerts{defaults, QStringLiteral("monitor.alerts"), false};
    /// A keep-awake session also keeps the display awake.
    Setting<bool> keepDisplayAwake{defaults, QStringLiteral("keepAwake.display"), true};
    /// The most items the clipboard history keeps.
    // From the history's floor of 10 to the largest limit offered.
    Setting<qint64> clipboardLimit{
        defaults, QStringLiteral("clipboard.limit"), 200, {}, SettingRange::within<qint64>(10, 1000)};
    /// Choosing an item in the history picker pastes it.
    Setting<bool> clipboardPasteOnSelect{defaults, QStringLiteral("clipboard.pasteOnSelect"), true};
    /// Copied images enter the history.
    Setting<bool> clipboardSaveImages{defaults, QStringLiteral("clipboard.saveImages"), true};
    /// Application identifiers whose copies the history ignores.
    Setting<QStringList> clipboardExcludedApps{defaults, QStringLiteral("clipboard.excludedApps"), {}};
    /// Copied links are cleaned, while the clean-links feature is on.
    Setting<bool> cleanLinksAutomatically{defaults, QStringLiteral("cleanLinks.automatic"), true};
    /// Minutes after the last copy at which the pasteboard is cleared; 0 for never.
    Setting<qint64> clipboardAutoClearMinutes{
        defaults, QStringLiteral("clipboard.autoClearMinutes"), 0, {}, SettingRange::within<qint64>(0, 60)};
    /// Application identifiers excluded from quit protection.
    Setting<QStringList> quitProtectionExcluded{defaults, QStringLiteral("quitProtection.excluded"), {}};
    /// Gap in points that window layouts leave around a laid-out window.
    Setting<double> windowGap{
        defaults, QStringLiteral("windowLayout.gap"), 0.0, {}, SettingRange::within(0.0, 24.0)};
    /// Raw value of the format in which picked colours are copied.
    Setting<QString> colorFormat{defaults, QStringLiteral("colorPicker.format"), QStringLiteral("hex")};
    /// Raw value of the panel tab shown last.
    Setting<QString> panelTab{defaults, QStringLiteral("panel.tab"), QStringLiteral("home")};
    /// The application's own appearance, kept where the desktop's scheme could not be set:
    /// "dark", "light", or empty to follow the desktop.
    Setting<QString> ownAppearance{defaults, QStringLiteral("appearance.own"), QString()};
    /// The onboarding window has been completed or closed.
    Setting<bool> hasCompletedOnboarding{defaults, QStringLiteral("onboarding.done"), false};
};

}  // namespace quillmar
