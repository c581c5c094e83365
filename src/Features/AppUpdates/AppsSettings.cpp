#include "Features/AppUpdates/AppsSettings.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Features/AppUpdates/Messaging/MessagingView.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/AppsWindows.h"
#include "Features/Ports/PortsStore.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace quillmar {
namespace {

/// A button row that opens a window.
QPushButton* openButton(FormSection* section, const QString& label, const QString& title,
                        std::function<void()> open) {
    auto* button = new QPushButton(title);
    button->setObjectName(QStringLiteral("openWindow"));
    QObject::connect(button, &QPushButton::clicked, button, [open = std::move(open)] { open(); });
    section->addLabeledRow(label, button);
    return button;
}

/// A page: the feature switch, then `build`'s sections, shown only while the feature is on (a
/// section that sets its "keepHidden" property stays hidden, as it has nothing to show).
SettingsForm* featurePage(FeatureID feature, const std::function<void(SettingsForm*)>& build) {
    auto* form = new SettingsForm;
    form->setObjectName(QStringLiteral("apps.page.") + rawValue(feature));
    auto* switchSection = new FeatureSwitchSection(feature, std::nullopt);
    form->addWidget(switchSection);
    build(form);
    QList<QWidget*> sections;
    for (QWidget* child : form->body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != switchSection) sections << child;
    const auto follow = [sections, feature] {
        const bool on = FeatureStore::shared().isEnabled(feature);
        for (QWidget* section : sections)
            section->setVisible(on && !section->property("keepHidden").toBool());
    };
    follow();
    QObject::connect(&FeatureStore::shared(), &FeatureStore::enabledChanged, form,
                     [follow](FeatureID, bool) { follow(); });
    return form;
}

void buildPortsPage(SettingsForm* form) {
    auto& prefs = AppsPreferences::shared();
    auto* first = form->addSection();
    openButton(first, QStringLiteral("Port manager"), QStringLiteral("Open port manager"),
               [] { AppsWindows::shared().open(AppsWindows::Destination::ports); });
    auto* listing = form->addSection(
        QStringLiteral("Listing"),
        QStringLiteral(
            "Stop asks a process to quit; Force stop ends it at once. Both ask first, and each is tied "
            "to the exact process that was listed, so a reused process number is never stopped by "
            "mistake."));
    // The preference is written first, so the store's call sees the new value.
    auto* udp = listing->addToggle(QStringLiteral("Show UDP ports"), prefs.portsShowUDP.get(), [](bool on) {
        AppsPreferences::shared().portsShowUDP.set(on);
        if (PortsStore* ports = AppsModule::shared().ports()) ports->refresh();
    });
    udp->setObjectName(QStringLiteral("portsShowUDP"));
    auto* refresh = listing->addToggle(QStringLiteral("Refresh every few seconds while the window is open"),
                                       prefs.portsAutoRefresh.get(), [](bool on) {
                                           AppsPreferences::shared().portsAutoRefresh.set(on);
                                           if (PortsStore* ports = AppsModule::shared().ports())
                                               ports->autoRefreshChanged();
                                       });
    refresh->setObjectName(QStringLiteral("portsAutoRefresh"));
    for (auto [toggle, setting] :
         {std::pair{udp, &prefs.portsShowUDP}, std::pair{refresh, &prefs.portsAutoRefresh}})
        QObject::connect(setting, &SettingSignals::changed, toggle, [toggle, setting] {
            QSignalBlocker block(toggle);
            toggle->setChecked(setting->get());
        });
}

/// A switch bound both ways to a preference, with an optional step after each change.
SwitchButton* boundToggle(FormSection* section, const QString& title, Setting<bool>& setting,
                          const QString& name, std::function<void()> after = {}) {
    auto* toggle = section->addToggle(title, setting.get(), [&setting, after](bool on) {
        setting.set(on);
        if (after) after();
    });
    toggle->setObjectName(name);
    QObject::connect(&setting, &SettingSignals::changed, toggle, [toggle, &setting] {
        QSignalBlocker block(toggle);
        toggle->setChecked(setting.get());
    });
    return toggle;
}

void buildHiddenRows(QVBoxLayout* rows) {
    clearLater(rows);
    auto& prefs = AppsPreferences::shared();
    const AppUpdates& updates = AppsModule::shared().updates();
    const auto addRow = [rows](const QString& label, QWidget* trailing) {
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 4, 0, 4);
        l->addWidget(new TextLabel(label, Theme::font(13), TextStyle::primary), 1);
        l->addWidget(trailing);
        rows->addWidget(line);
    };
    const QStringList ignored = prefs.updatesIgnored.get();
    const auto skipped = prefs.updatesSkipped.get();
    if (ignored.isEmpty() && skipped.isEmpty()) {
        auto* none =
            new TextLabel(QStringLiteral("Nothing is hidden."), Theme::font(13), TextStyle::secondary);
        none->setObjectName(QStringLiteral("nothingHidden"));
        rows->addWidget(none);
        return;
    }
    for (const QString& id : ignored) {
        auto* button = new QPushButton(QStringLiteral("Stop ignoring"));
        button->setObjectName(QStringLiteral("stopIgnoring"));
        QObject::connect(button, &QPushButton::clicked, button, [id] {
            QStringList list = AppsPreferences::shared().updatesIgnored.get();
            list.removeAll(id);
            AppsPreferences::shared().updatesIgnored.set(list);
        });
        addRow(AppsSettings::updateName(id, updates), button);
    }
    QStringList keys = skipped.keys();
    keys.sort();
    for (const QString& id : keys) {
        auto* trailing = new QWidget;
        auto* t = new QHBoxLayout(trailing);
        t->setContentsMargins(0, 0, 0, 0);
        t->addWidget(new TextLabel(QStringLiteral("Skipping ") + skipped.value(id), Theme::font(13),
                                   TextStyle::secondary));
        auto* button = new QPushButton(QStringLiteral("Show again"));
        button->setObjectName(QStringLiteral("showAgain"));
        QObject::connect(button, &QPushButton::clicked, button, [id] {
            auto map = AppsPreferences::shared().updatesSkipped.get();
            map.remove(id);
            AppsPreferences::shared().updatesSkipped.set(map);
        });
        t->addWidget(button);
        addRow(AppsSettings::updateName(id, updates), trailing);
    }
}

/// The folders searched for AppImages besides ~/Applications, and the button that adds one.
void buildFolderRows(QVBoxLayout* rows) {
    clearLater(rows);
    const QStringList folders = AppsPreferences::shared().updatesAppImageFolders.get();
    for (const QString& folder : folders) {
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 4, 0, 4);
        l->addWidget(new TextLabel(homeAbbreviated(folder), Theme::font(13), TextStyle::primary), 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"));
        QObject::connect(remove, &QPushButton::clicked, remove, [folder] {
            QStringList list = AppsPreferences::shared().updatesAppImageFolders.get();
            list.removeAll(folder);
            AppsPreferences::shared().updatesAppImageFolders.set(list);
        });
        l->addWidget(remove);
        rows->addWidget(line);
    }
    auto* add = new QPushButton(QStringLiteral("Add a folder…"));
    add->setObjectName(QStringLiteral("addAppImageFolder"));
    QObject::connect(add, &QPushButton::clicked, add, [] {
        const auto chosen =
            AppsAlert::chooseFolder(QStringLiteral("Look here for AppImages"), QDir::homePath());
        if (!chosen) return;
        const QString path = QDir::cleanPath(*chosen);
        QStringList list = AppsPreferences::shared().updatesAppImageFolders.get();
        if (list.contains(path)) return;
        list << path;
        AppsPreferences::shared().updatesAppImageFolders.set(list);
    });
    rows->addWidget(leadingButtonRow(add));
}

/// A switch for whether `raw` is in a list preference, following edits made elsewhere.
void memberToggle(FormSection* section, const QString& title, Setting<QStringList>& setting,
                  const QString& raw, std::function<void()> after = {}) {
    auto* toggle = section->addToggle(title, setting.get().contains(raw), [&setting, raw, after](bool on) {
        QStringList list = setting.get();
        list.removeAll(raw);
        if (on) list << raw;
        setting.set(list);
        if (after) after();
    });
    toggle->setObjectName(raw);
    QObject::connect(&setting, &SettingSignals::changed, toggle, [toggle, &setting, raw] {
        QSignalBlocker block(toggle);
        toggle->setChecked(setting.get().contains(raw));
    });
}

/// A rule's value picker: the offered values, plus a stored value that is not among them, greyed
/// while the rule's switch is off (it keeps its value then).
void valuePicker(FormSection* section, const QString& title, std::vector<int> values,
                 const std::function<QString(int)>& label, Setting<bool>& on, Setting<int>& value,
                 const QString& name) {
    if (std::find(values.begin(), values.end(), value.get()) == values.end()) {
        values.push_back(value.get());
        std::sort(values.begin(), values.end());
    }
    QStringList labels;
    for (int v : values) labels << label(v);
    const auto index = [values, &value] {
        return int(std::find(values.begin(), values.end(), value.get()) - values.begin());
    };
    auto* picker = section->addPicker(title, labels, index(), [values, &value](int i) {
        value.set(values[size_t(i)]);
        AppsModule::shared().messaging().selectSuggested();
    });
    picker->setObjectName(name);
    const auto follow = [picker, index, &on] {
        QSignalBlocker block(picker);
        if (index() < picker->count()) picker->setCurrentIndex(index());
        picker->setEnabled(on.get());
    };
    follow();
    QObject::connect(&on, &SettingSignals::changed, picker, follow);
    QObject::connect(&value, &SettingSignals::changed, picker, follow);
}

/// A rule's switch: turning a rule on or off can arm or stop the daily clean-up.
void ruleToggle(FormSection* section, const QString& title, Setting<bool>& setting, const QString& name) {
    boundToggle(section, title, setting, name, [] {
        AppsModule::shared().messaging().selectSuggested();
        AppsModule::shared().messaging().rulesChanged();
        AppsModule::shared().apply(FeatureStore::shared());
    });
}

/// "Last cleanup" once one ran, else "Next cleanup" while one is scheduled, else nothing.
std::optional<std::pair<QString, QString>> cleanupStatus() {
    if (const auto last = AppsPreferences::shared().messagingLastRun.get())
        return std::pair{QStringLiteral("Last cleanup"), Format::relative(*last)};
    if (const auto& next = AppsModule::shared().messaging().job().nextDate()) {
        // Some locales' short time still carries seconds; a daily run at 9:00 reads better without.
        QString time = QLocale().timeFormat(QLocale::ShortFormat);
        time.remove(QStringLiteral(":ss"));
        return std::pair{QStringLiteral("Next cleanup"),
                         QLocale().toString(next->date(), QStringLiteral("MMM d, yyyy")) +
                             QStringLiteral(", ") + QLocale().toString(next->time(), time)};
    }
    return std::nullopt;
}

void buildMessagingPage(SettingsForm* form) {
    auto& prefs = AppsPreferences::shared();
    auto* review = form->addSection();
    auto* open = new QPushButton(QStringLiteral("Open Messaging downloads"));
    open->setObjectName(QStringLiteral("openWindow"));
    QObject::connect(open, &QPushButton::clicked, open,
                     [] { AppsWindows::shared().open(AppsWindows::Destination::messaging); });
    review->addLabeledRow(QStringLiteral("Review"), open);

    auto* apps = form->addSection(
        QStringLiteral("Apps"),
        QStringLiteral("A file counts as a chat download when your browser or the app recorded that it came "
                       "from the service, or when the app saved it into a folder of its own, so nothing is "
                       "guessed from names. This computer has no messages app keeping attachments."));
    for (ChatApp app : allChatApps()) memberToggle(apps, title(app), prefs.messagingApps, rawValue(app));
    // No text-messages app keeps attachments on this computer (the footer says so): the switch shows
    // that it can't be on, and the stored choice stays for a computer that has one.
    auto* attachments = apps->addToggle(QStringLiteral("Include message attachments"), false, {});
    attachments->setObjectName(QStringLiteral("includeMessages"));
    attachments->setEnabled(false);
    attachments->setToolTip(QStringLiteral("This computer has no messages app keeping attachments."));

    auto* kinds = form->addSection(QStringLiteral("Kinds of files"));
    for (ChatFileKind kind : allChatFileKinds())
        memberToggle(kinds, title(kind), prefs.messagingKinds, rawValue(kind));

    auto* rules = form->addSection(
        QStringLiteral("Rules"),
        QStringLiteral(
            "A file counts as old only when you haven't changed it either, so editing a file postpones its "
            "cleanup."));
    ruleToggle(rules, QStringLiteral("Older than"), prefs.messagingAgeOn, QStringLiteral("ageOn"));
    valuePicker(
        rules, QStringLiteral("Age"), {1, 2, 7, 14, 30, 60, 90, 180},
        [](int n) { return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? u"day" : u"days"); },
        prefs.messagingAgeOn, prefs.messagingAgeDays, QStringLiteral("ageRule"));
    ruleToggle(rules, QStringLiteral("Larger than"), prefs.messagingSizeOn, QStringLiteral("sizeOn"));
    valuePicker(
        rules, QStringLiteral("Size"), {5, 10, 25, 50, 100, 250, 500},
        [](int n) { return QStringLiteral("%1 MB").arg(n); }, prefs.messagingSizeOn, prefs.messagingSizeMB,
        QStringLiteral("sizeRule"));
    ruleToggle(rules, QStringLiteral("Duplicates (keep the first copy)"), prefs.messagingDuplicatesOn,
               QStringLiteral("duplicatesRule"));
    auto* match = rules->addPicker(QStringLiteral("Suggest a file when"),
                                   {QStringLiteral("Any rule matches"), QStringLiteral("Every rule matches")},
                                   prefs.messagingMatchAll.get() ? 1 : 0, [](int index) {
                                       AppsPreferences::shared().messagingMatchAll.set(index == 1);
                                       AppsModule::shared().messaging().selectSuggested();
                                   });
    match->setObjectName(QStringLiteral("matchRule"));
    QObject::connect(&prefs.messagingMatchAll, &SettingSignals::changed, match, [match] {
        QSignalBlocker block(match);
        match->setCurrentIndex(AppsPreferences::shared().messagingMatchAll.get() ? 1 : 0);
    });

    auto* automatic = form->addSection(QStringLiteral("Automatic cleanup"));
    auto* daily = boundToggle(automatic, QStringLiteral("Clean up every day at 9:00"),
                              prefs.messagingAutomatic, QStringLiteral("automatic"), [] {
                                  auto& p = AppsPreferences::shared();
                                  if (p.messagingAutomatic.get())
                                      p.messagingAutomaticSince.set(QDateTime::currentDateTime());
                                  AppsModule::shared().apply(FeatureStore::shared());
                              });
    auto* existing = boundToggle(automatic, QStringLiteral("Include files saved before today"),
                                 prefs.messagingIncludeExisting, QStringLiteral("includeExisting"));
    auto* notify = boundToggle(automatic, QStringLiteral("Notify me after each cleanup"),
                               prefs.messagingNotify, QStringLiteral("notify"));
    auto* statusValue = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    statusValue->setObjectName(QStringLiteral("cleanupStatus"));
    QWidget* statusRow = automatic->addLabeledRow(QString(), statusValue);
    auto* statusTitle = statusRow->findChild<TextLabel*>();
    const auto followAutomatic = [=] {
        const auto& p = AppsPreferences::shared();
        const bool on = p.messagingAutomatic.get();
        daily->setEnabled(p.messagingHasScanned.get());
        existing->setEnabled(on);
        notify->setEnabled(on);
        automatic->setFooter(
            p.messagingHasScanned.get()
                ? QStringLiteral("Matching files go to the Trash using the rules above. Message attachments "
                                 "are only ever removed by hand.")
                : QStringLiteral(
                      "Scan once in the Messaging downloads window first, so Quillmar knows it can "
                      "read your Downloads."));
        const auto status = cleanupStatus();
        statusRow->setVisible(status.has_value());
        if (status) {
            statusTitle->setText(status->first);
            statusValue->setText(status->second);
        }
        automatic->updateVisibility();
    };
    followAutomatic();
    for (Setting<bool>* s : {&prefs.messagingAutomatic, &prefs.messagingHasScanned})
        QObject::connect(s, &SettingSignals::changed, daily, followAutomatic);
    QObject::connect(&prefs.messagingLastRun, &SettingSignals::changed, daily, followAutomatic);
    QObject::connect(&AppsModule::shared().messaging().job(), &ScheduledJob::nextDateChanged, daily,
                     followAutomatic);

    auto* excluded = form->addSection(QStringLiteral("Never suggested"));
    auto* again = new QPushButton(QStringLiteral("Suggest them again"));
    again->setObjectName(QStringLiteral("suggestAgain"));
    QObject::connect(again, &QPushButton::clicked, again,
                     [] { AppsPreferences::shared().messagingExcluded.set({}); });
    QWidget* excludedRow = excluded->addLabeledRow(QString(), again);
    auto* count = excludedRow->findChild<TextLabel*>();
    count->setObjectName(QStringLiteral("excludedCount"));
    const auto recount = [excluded, count] {
        const int n = int(AppsPreferences::shared().messagingExcluded.get().size());
        count->setText(MessagingText::files(n));
        // The section is there only while some file is set aside.
        excluded->setProperty("keepHidden", n == 0);
        excluded->setVisible(n > 0 && FeatureStore::shared().isEnabled(FeatureID::messagingDownloads));
    };
    recount();
    QObject::connect(&prefs.messagingExcluded, &SettingSignals::changed, again, recount);
}

QWidget* makeUpdatesPage() {
    return featurePage(FeatureID::appUpdates, [](SettingsForm* form) {
        auto& prefs = AppsPreferences::shared();
        AppUpdates& updates = AppsModule::shared().updates();
        auto* first = form->addSection();
        auto* status = new QWidget;
        auto* row = new QHBoxLayout(status);
        row->setContentsMargins(0, 0, 0, 0);
        auto* badge = new TextLabel(updates.badge(), Theme::rowSubtitle(), TextStyle::secondary);
        badge->setObjectName(QStringLiteral("updatesBadge"));
        row->addWidget(badge);
        auto* open = new QPushButton(QStringLiteral("Open App updates"));
        open->setObjectName(QStringLiteral("openWindow"));
        QObject::connect(open, &QPushButton::clicked, open,
                         [] { AppsWindows::shared().open(AppsWindows::Destination::updates); });
        row->addWidget(open);
        first->addLabeledRow(QStringLiteral("Updates"), status);
        const auto refreshBadge = [badge] { badge->setText(AppsModule::shared().updates().badge()); };
        QObject::connect(&updates, &AppUpdates::changed, badge, refreshBadge);
        QObject::connect(&prefs.updatesSkipped, &SettingSignals::changed, badge, refreshBadge);
        QObject::connect(&prefs.updatesIgnored, &SettingSignals::changed, badge, refreshBadge);

        // Without a package manager on this computer its switch keeps its value but cannot
        // change anything, and the footer says why.
        const auto& channel = AppsModule::shared().updates().packageChannel();
        const bool packages = channel.available && channel.available();
        const bool flatpak = !QStandardPaths::findExecutable(QStringLiteral("flatpak")).isEmpty();
        QStringList footer;
        if (!packages) footer << QStringLiteral("Homebrew isn't installed, so its apps aren't checked.");
        if (!flatpak) footer << QStringLiteral("Flatpak isn't installed, so its apps aren't checked.");
        if (footer.isEmpty())
            footer << QStringLiteral(
                "Flatpak asks only the remotes you added. Update feeds are the public addresses apps "
                "check themselves, fetched over https.");
        auto* where = form->addSection(QStringLiteral("Where to look"), footer.join(u' '));
        boundToggle(where, QStringLiteral("Homebrew"), prefs.updatesUseHomebrew,
                    QStringLiteral("useHomebrew"))
            ->setEnabled(packages);
        boundToggle(where, QStringLiteral("Flatpak"), prefs.updatesUseAppStore, QStringLiteral("useFlatpak"))
            ->setEnabled(flatpak);
        boundToggle(where, QStringLiteral("Developers' update feeds"), prefs.updatesUseFeeds,
                    QStringLiteral("useFeeds"));
        boundToggle(where, QStringLiteral("Show command-line tools from Homebrew"), prefs.updatesShowTools,
                    QStringLiteral("showTools"));

        auto* folders =
            form->addSection(QStringLiteral("AppImages"),
                             QStringLiteral("AppImages in Applications in your home folder are always "
                                            "looked at, three folders deep."));
        auto* folderList = new QWidget;
        folderList->setObjectName(QStringLiteral("appImageFolders"));
        auto* folderRows = new QVBoxLayout(folderList);
        folderRows->setContentsMargins(0, 0, 0, 0);
        folders->addRow(folderList);
        buildFolderRows(folderRows);
        QObject::connect(&prefs.updatesAppImageFolders, &SettingSignals::changed, folderList,
                         [folderRows] { buildFolderRows(folderRows); });

        auto* schedule =
            form->addSection(QStringLiteral("Schedule"),
                             QStringLiteral("Otherwise Quillmar only checks when you ask or open App "
                                            "updates. Each update is announced once."));
        boundToggle(schedule, QStringLiteral("Check once a day in the background"), prefs.updatesBackground,
                    QStringLiteral("checkDaily"), [] { AppsModule::shared().apply(FeatureStore::shared()); });
        auto* notify = boundToggle(schedule, QStringLiteral("Notify me about new updates"),
                                   prefs.updatesNotify, QStringLiteral("notify"));
        const auto followDaily = [notify] {
            notify->setEnabled(AppsPreferences::shared().updatesBackground.get());
        };
        followDaily();
        QObject::connect(&prefs.updatesBackground, &SettingSignals::changed, notify, followDaily);

        auto* hiddenSection = form->addSection(QStringLiteral("Skipped and ignored"));
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("hiddenList"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        hiddenSection->addRow(list);
        buildHiddenRows(rows);
        QObject::connect(&prefs.updatesIgnored, &SettingSignals::changed, list,
                         [rows] { buildHiddenRows(rows); });
        QObject::connect(&prefs.updatesSkipped, &SettingSignals::changed, list,
                         [rows] { buildHiddenRows(rows); });
    });
}

}  // namespace

QString AppsSettings::missingToolNote(FeatureID feature) {
    switch (feature) {
        case FeatureID::cleaner:
            return QStringLiteral(
                "The disk cleaner isn't part of this version yet: it doesn't scan, clean or run "
                "on a schedule, so there is nothing to set here.");
        case FeatureID::uninstaller:
            return QStringLiteral(
                "The uninstaller isn't part of this version yet: it doesn't list apps or find "
                "their leftover files, so there is nothing to set here.");
        case FeatureID::homebrew:
            return QStringLiteral(
                "The package manager isn't part of this version yet: it doesn't list, install "
                "or upgrade packages, so there is nothing to set here.");
        default: return {};
    }
}

QString AppsSettings::updateName(const QString& id, const AppUpdates& updates) {
    for (const AppUpdate& u : updates.updates())
        if (u.id == id) return u.name;
    if (const int colon = id.indexOf(u':'); colon >= 0) return id.mid(colon + 1);
    if (id.contains(u'.'))
        if (auto workspace = Platform::services().workspace)
            if (const auto app = workspace->installedApplication(id); app && !app->name.isEmpty())
                return app->name;
    return id;
}

QWidget* AppsSettings::makePage(FeatureID feature) {
    if (feature == FeatureID::ports) return featurePage(feature, buildPortsPage);
    if (feature == FeatureID::appUpdates) return makeUpdatesPage();
    if (feature == FeatureID::messagingDownloads) return featurePage(feature, buildMessagingPage);
    AppsModule& module = AppsModule::shared();
    return featurePage(feature, [&module, feature](SettingsForm* form) {
        if (QWidget* content = module.toolSettings(feature)) {
            form->addWidget(content);
            return;
        }
        auto* note = form->addSection();
        auto* text = new WrappingLabel(missingToolNote(feature), Theme::rowSubtitle(), TextStyle::secondary);
        text->setObjectName(QStringLiteral("missingToolNote"));
        note->addRow(text);
    });
}

}  // namespace quillmar
