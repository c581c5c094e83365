#include "Features/AppUpdates/Shared/AppsPreferences.h"

#include "Core/DefaultsRules.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace quillmar {
namespace {

int atLeastOne(int v) { return std::max(v, 1); }

// The updates already announced, which the update checker keeps raw beside these settings.
[[maybe_unused]] const bool s_announcedDeclared =
    DefaultsStore::declare(QStringLiteral("apps.updates.announced"), DefaultsRules::textList());

}  // namespace

const QStringList& AppsPreferences::chatAppRawValues() {
    static const QStringList list = {QStringLiteral("whatsapp"), QStringLiteral("telegram"),
                                     QStringLiteral("signal"),   QStringLiteral("slack"),
                                     QStringLiteral("discord"),  QStringLiteral("messages")};
    return list;
}

const QStringList& AppsPreferences::chatKindRawValues() {
    static const QStringList list = {QStringLiteral("images"),   QStringLiteral("videos"),
                                     QStringLiteral("audio"),    QStringLiteral("documents"),
                                     QStringLiteral("archives"), QStringLiteral("other")};
    return list;
}

AppsPreferences::AppsPreferences(DefaultsStore& store)
    : defaults(store),
      updatesUseHomebrew(store, QStringLiteral("apps.updates.homebrew"), true),
      updatesUseAppStore(store, QStringLiteral("apps.updates.appStore"), true),
      updatesUseFeeds(store, QStringLiteral("apps.updates.feeds"), true),
      updatesShowTools(store, QStringLiteral("apps.updates.tools"), true),
      updatesBackground(store, QStringLiteral("apps.updates.background"), false),
      updatesNotify(store, QStringLiteral("apps.updates.notify"), true),
      updatesSkipped(store, QStringLiteral("apps.updates.skipped"), {}),
      updatesIgnored(store, QStringLiteral("apps.updates.ignored"), {}),
      updatesAppImageFolders(store, QStringLiteral("apps.updates.appImageFolders"), {}),
      messagingApps(store, QStringLiteral("apps.messaging.apps"), chatAppRawValues()),
      messagingKinds(store, QStringLiteral("apps.messaging.kinds"), chatKindRawValues()),
      messagingAgeOn(store, QStringLiteral("apps.messaging.ageOn"), true),
      messagingAgeDays(store, QStringLiteral("apps.messaging.ageDays"), 30, {}, SettingRange::within(1, 180)),
      messagingSizeOn(store, QStringLiteral("apps.messaging.sizeOn"), false),
      messagingSizeMB(store, QStringLiteral("apps.messaging.sizeMB"), 50, {}, SettingRange::within(1, 500)),
      messagingDuplicatesOn(store, QStringLiteral("apps.messaging.duplicates"), true),
      messagingMatchAll(store, QStringLiteral("apps.messaging.matchAll"), false),
      messagingIncludeMessages(store, QStringLiteral("apps.messaging.includeMessages"), false),
      messagingAutomatic(store, QStringLiteral("apps.messaging.automatic"), false),
      messagingIncludeExisting(store, QStringLiteral("apps.messaging.includeExisting"), false),
      messagingNotify(store, QStringLiteral("apps.messaging.notify"), true),
      messagingAutomaticSince(store, QStringLiteral("apps.messaging.automaticSince"), std::nullopt),
      messagingLastRun(store, QStringLiteral("apps.messaging.lastRun"), std::nullopt),
      messagingHasScanned(store, QStringLiteral("apps.messaging.hasScanned"), false),
      messagingExcluded(store, QStringLiteral("apps.messaging.excluded"), {}),
      cleanerFrequencyRaw(store, QStringLiteral("apps.cleaner.frequency"), QStringLiteral("off")),
      cleanerHour(store, QStringLiteral("apps.cleaner.hour"), 10, {}, SettingRange::within(0, 23)),
      cleanerMinute(store, QStringLiteral("apps.cleaner.minute"), 0, {}, SettingRange::within(0, 59)),
      cleanerWeekday(store, QStringLiteral("apps.cleaner.weekday"), 1, {}, SettingRange::within(1, 7)),
      cleanerNotify(store, QStringLiteral("apps.cleaner.notify"), true),
      cleanerLastRun(store, QStringLiteral("apps.cleaner.lastRun"), std::nullopt),
      cleanerScheduleSince(store, QStringLiteral("apps.cleaner.scheduleSince"), std::nullopt),
      cleanerLastResult(store, QStringLiteral("apps.cleaner.lastResult"), std::nullopt),
      cleanerExcluded(store, QStringLiteral("apps.cleaner.excluded"), {}),
      cleanerDownloadsMB(store, QStringLiteral("apps.cleaner.downloadsMB"), 50, {},
                         SettingRange::within(1, 1000)),
      cleanerDownloadsDays(store, QStringLiteral("apps.cleaner.downloadsDays"), 30, {},
                           SettingRange::within(1, 180)),
      uninstallerSort(store, QStringLiteral("apps.uninstaller.sort"), QStringLiteral("name")),
      brewGreedy(store, QStringLiteral("apps.homebrew.greedy"), false),
      brewUpdateFirst(store, QStringLiteral("apps.homebrew.updateFirst"), false),
      portsShowUDP(store, QStringLiteral("apps.ports.udp"), false),
      portsAutoRefresh(store, QStringLiteral("apps.ports.autoRefresh"), true) {
    // A list of the wrong type reads as empty, not as its registered default.
    for (Setting<QStringList>* list : {&messagingApps, &messagingKinds}) {
        if (!store.contains(list->key())) continue;
        const QVariant stored = store.object(list->key());
        const QVariantList items = stored.toList();
        const bool texts =
            stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList;
        if (!texts || std::any_of(items.begin(), items.end(),
                                  [](const QVariant& v) { return v.typeId() != QMetaType::QString; }))
            list->replaceRead({});
    }
    // The ranges apply to what was read; the stored values stay until the next write.
    messagingAgeDays.replaceRead(atLeastOne(messagingAgeDays));
    messagingSizeMB.replaceRead(atLeastOne(messagingSizeMB));
    cleanerDownloadsMB.replaceRead(atLeastOne(cleanerDownloadsMB));
    cleanerDownloadsDays.replaceRead(atLeastOne(cleanerDownloadsDays));
    cleanerHour.replaceRead(std::clamp(cleanerHour.get(), 0, 23));
    cleanerMinute.replaceRead(std::clamp(cleanerMinute.get(), 0, 59));
    cleanerWeekday.replaceRead(std::clamp(cleanerWeekday.get(), 1, 7));
}

AppsPreferences& AppsPreferences::shared() {
    static std::unique_ptr<AppsPreferences> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<AppsPreferences>(*over);
    }
    return *s;
}

ScheduleFrequency AppsPreferences::cleanerFrequency() const {
    return scheduleFrequencyFromRaw(cleanerFrequencyRaw.get()).value_or(ScheduleFrequency::off);
}

void AppsPreferences::setCleanerFrequency(ScheduleFrequency frequency) {
    cleanerFrequencyRaw.set(rawValue(frequency));
}

ScheduleRule AppsPreferences::cleanerSchedule() const {
    return {cleanerFrequency(), cleanerHour.get(), cleanerMinute.get(), cleanerWeekday.get()};
}

}  // namespace quillmar
