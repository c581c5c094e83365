#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"
#include "Features/AppUpdates/Shared/AppsSchedule.h"

#include <QDateTime>
#include <QMap>
#include <optional>

namespace quillmar {

/// Every "apps." preference of the maintenance tools: app updates, chat
/// downloads, the cleaner, the uninstaller, the package manager and the
/// listening ports. Each value is read once when the object is made (numbers
/// clamped to their range, values of the wrong type as empty) and written
/// through at once; the clamped values are not written back.
class AppsPreferences {
public:
    explicit AppsPreferences(DefaultsStore& store);
    AppsPreferences(const AppsPreferences&) = delete;
    AppsPreferences& operator=(const AppsPreferences&) = delete;
    /// The instance over the standard store (a new one when tests swap the store).
    static AppsPreferences& shared();

    DefaultsStore& defaults;

    Setting<bool> updatesUseHomebrew;  ///< "apps.updates.homebrew": the system's package manager
    Setting<bool> updatesUseAppStore;  ///< "apps.updates.appStore": Flatpak
    Setting<bool> updatesUseFeeds;     ///< "apps.updates.feeds"
    Setting<bool> updatesShowTools;    ///< "apps.updates.tools"
    Setting<bool> updatesBackground;   ///< "apps.updates.background"
    Setting<bool> updatesNotify;       ///< "apps.updates.notify"
    Setting<QMap<QString, QString>> updatesSkipped;  ///< "apps.updates.skipped": id → skipped version
    Setting<QStringList> updatesIgnored;             ///< "apps.updates.ignored"
    /// "apps.updates.appImageFolders": folders searched for AppImages besides ~/Applications.
    Setting<QStringList> updatesAppImageFolders;

    Setting<QStringList> messagingApps;   ///< "apps.messaging.apps"
    Setting<QStringList> messagingKinds;  ///< "apps.messaging.kinds"
    Setting<bool> messagingAgeOn;
    Setting<int> messagingAgeDays;  ///< at least 1
    Setting<bool> messagingSizeOn;
    Setting<int> messagingSizeMB;  ///< at least 1
    Setting<bool> messagingDuplicatesOn;
    Setting<bool> messagingMatchAll;
    Setting<bool> messagingIncludeMessages;
    Setting<bool> messagingAutomatic;
    Setting<bool> messagingIncludeExisting;
    Setting<bool> messagingNotify;
    Setting<std::optional<QDateTime>> messagingAutomaticSince;
    Setting<std::optional<QDateTime>> messagingLastRun;
    Setting<bool> messagingHasScanned;
    Setting<QStringList> messagingExcluded;

    Setting<QString> cleanerFrequencyRaw;  ///< "apps.cleaner.frequency"; see `cleanerFrequency()`
    Setting<int> cleanerHour;              ///< 0…23
    Setting<int> cleanerMinute;            ///< 0…59
    Setting<int> cleanerWeekday;           ///< 1…7, 1 is Sunday
    Setting<bool> cleanerNotify;
    Setting<std::optional<QDateTime>> cleanerLastRun;
    Setting<std::optional<QDateTime>> cleanerScheduleSince;
    Setting<std::optional<QString>> cleanerLastResult;
    Setting<QStringList> cleanerExcluded;
    Setting<int> cleanerDownloadsMB;    ///< at least 1
    Setting<int> cleanerDownloadsDays;  ///< at least 1

    Setting<QString> uninstallerSort;  ///< "name", "size" or "lastUsed"; other text is kept as it is
    Setting<bool> brewGreedy;
    Setting<bool> brewUpdateFirst;
    Setting<bool> portsShowUDP;
    Setting<bool> portsAutoRefresh;

    /// Off for any stored text other than "daily" and "weekly".
    ScheduleFrequency cleanerFrequency() const;
    void setCleanerFrequency(ScheduleFrequency frequency);
    /// The cleaner's rule: frequency, hour, minute and weekday.
    ScheduleRule cleanerSchedule() const;

    /// The chat apps and file kinds, every case in order (the lists' defaults).
    static const QStringList& chatAppRawValues();
    static const QStringList& chatKindRawValues();
};

}  // namespace quillmar
