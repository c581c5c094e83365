#include "Features/Clipboard/ClipboardSettingsPage.h"

#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Design/ShortcutRecorder.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsBinding.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace quillmar {
namespace {

QPushButton* formButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

const std::vector<qint64>& ClipboardSettingsPage::limits() {
    static const std::vector<qint64> list = {50, 100, 200, 500, 1000};
    return list;
}

const std::vector<std::pair<QString, qint64>>& ClipboardSettingsPage::retentions() {
    static const std::vector<std::pair<QString, qint64>> list = {
        {QStringLiteral("Never"), 0},    {QStringLiteral("1 day"), 1},     {QStringLiteral("1 week"), 7},
        {QStringLiteral("1 month"), 30}, {QStringLiteral("3 months"), 90}, {QStringLiteral("1 year"), 365}};
    return list;
}

const std::vector<std::pair<QString, qint64>>& ClipboardSettingsPage::autoClears() {
    static const std::vector<std::pair<QString, qint64>> list = {
        {QStringLiteral("Never"), 0},        {QStringLiteral("20 seconds"), 20},
        {QStringLiteral("1 minute"), 60},    {QStringLiteral("5 minutes"), 300},
        {QStringLiteral("15 minutes"), 900}, {QStringLiteral("1 hour"), 3600}};
    return list;
}

ClipboardSettingsPage::ClipboardSettingsPage(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()), m_store(m_env.clipboard) {
    setObjectName(QStringLiteral("clipboardSettingsPage"));
    if (!m_store || !m_env.preferences || !m_env.features) {
        addSection(QString(), QStringLiteral("The clipboard history is not available."));
        return;
    }
    ClipboardStore& store = *m_store;
    Preferences& prefs = store.preferences();
    FilesPreferences& files = store.filesPreferences();
    FeatureStore& features = *m_env.features;
    const auto focus = m_env.settingsFocus;
    const bool clipboardBlock = !focus || *focus == FeatureID::clipboard;

    if (clipboardBlock) {
        FormSection* first = addSection();
        first->addRow(new FeatureToggleRow(FeatureID::clipboard));
        if (m_env.permissions) {
            m_permissionRow = new PermissionRow(PermissionKind::accessibility, *m_env.permissions);
            first->addRow(m_permissionRow);
        }

        FormSection* history = addSection(QStringLiteral("History"));
        QStringList limitLabels;
        int limitIndex = 2;
        for (size_t i = 0; i < limits().size(); ++i) {
            limitLabels << QStringLiteral("%1 items").arg(limits()[i]);
            if (limits()[i] == prefs.clipboardLimit.get()) limitIndex = int(i);
        }
        ClipboardStore* s = &store;
        history
            ->addPicker(QStringLiteral("Keep"), limitLabels, limitIndex,
                        [s, &prefs](int i) {
                            prefs.clipboardLimit.set(limits().at(size_t(i)));
                            s->trim();
                            s->sweepExpired();
                            s->scheduleSave();
                        })
            ->setObjectName(QStringLiteral("clipboardLimit"));
        QStringList retentionLabels;
        int retentionIndex = 0;
        for (size_t i = 0; i < retentions().size(); ++i) {
            retentionLabels << retentions()[i].first;
            if (retentions()[i].second == files.clipboardRetentionDays.get()) retentionIndex = int(i);
        }
        history
            ->addPicker(QStringLiteral("Remove items older than"), retentionLabels, retentionIndex,
                        [s, &files](int i) {
                            files.clipboardRetentionDays.set(retentions().at(size_t(i)).second);
                            s->trim();
                            s->sweepExpired();
                            s->scheduleSave();
                        })
            ->setObjectName(QStringLiteral("clipboardRetention"));
        bindSwitch(history->addToggle(QStringLiteral("Save copied images"), true, {}),
                   prefs.clipboardSaveImages);
        bindSwitch(history->addToggle(QStringLiteral("Paste when you pick an item"), true, {}),
                   prefs.clipboardPasteOnSelect);

        FormSection* window = addSection(QStringLiteral("Clipboard history window"),
                                         QStringLiteral("Enter pastes, Ctrl+Enter copies, Alt+Enter pastes "
                                                        "as plain text, Ctrl+1–9 pastes by position, "
                                                        "Ctrl+P pins, Ctrl+Backspace deletes."));
        window->addLabeledRow(QStringLiteral("Shortcut"),
                              shortcutRecorder(m_env, ShortcutAction::clipboardPicker));
        bindSwitch(window->addToggle(QStringLiteral("Show a preview of the selected item"), true, {}),
                   files.clipboardPreviewPane);

        FormSection* previews = addSection(
            QStringLiteral("Link previews"),
            QStringLiteral(
                "Quillmar loads each copied link's page once to read its title and icon, and keeps them "
                "on this computer. This is the only clipboard feature that goes online, so it starts off."));
        bindSwitch(previews->addToggle(QStringLiteral("Show titles and icons for copied links"), false, {}),
                   files.clipboardLinkPreviews);
        QPushButton* forget = formButton(QStringLiteral("Forget saved titles and icons"), nullptr);
        forget->setObjectName(QStringLiteral("forgetLinkPreviews"));
        connect(forget, &QPushButton::clicked, this, [] { LinkPreviews::shared().clearCache(); });
        m_forgetRow = forget;
        previews->addRow(forget);

        FormSection* empty = addSection(
            QStringLiteral("Empty the system clipboard"),
            QStringLiteral(
                "Clears what's on the clipboard right now, so a password or address doesn't linger. Your "
                "history and pins are kept."));
        QStringList clearLabels;
        int clearIndex = 0;
        for (size_t i = 0; i < autoClears().size(); ++i) {
            clearLabels << autoClears()[i].first;
            if (autoClears()[i].second == files.clipboardAutoClearSeconds()) clearIndex = int(i);
        }
        empty
            ->addPicker(
                QStringLiteral("After the last copy"), clearLabels, clearIndex,
                [&files](int i) { files.setClipboardAutoClearSeconds(autoClears().at(size_t(i)).second); })
            ->setObjectName(QStringLiteral("clipboardAutoClear"));
        SwitchButton* sleep =
            empty->addToggle(QStringLiteral("When your computer or its display sleeps"), false, {});
        bindSwitch(sleep, files.clipboardClearOnSleep);
        SwitchButton* lock = empty->addToggle(QStringLiteral("When the screen locks"), false, {});
        bindSwitch(lock, files.clipboardClearOnLock);
        for (SwitchButton* toggle : {sleep, lock})
            connect(toggle, &QAbstractButton::clicked, this, [s] { s->updateAutoClearObservers(); });

        m_excluded =
            addSection(QStringLiteral("Privacy"),
                       QStringLiteral("Nothing copied while an app on this list is in front is saved."));
        auto* note = new QWidget;
        auto* noteRow = new QHBoxLayout(note);
        noteRow->setContentsMargins(0, 4, 0, 4);
        noteRow->addWidget(new SymbolView(QStringLiteral("lock.shield"), 13, TextStyle::secondary));
        noteRow->addWidget(
            new TextLabel(QStringLiteral("Passwords copied from password managers are never recorded."),
                          Theme::rowTitle(), TextStyle::secondary),
            1);
        m_excluded->addRow(note);
        bindSwitch(
            m_excluded->addToggle(QStringLiteral("Skip temporary copies made by other apps"), true, {}),
            files.clipboardSkipTransient);
        auto* add = new QComboBox;
        add->setObjectName(QStringLiteral("addExcludedApp"));
        m_excluded->addLabeledRow(QStringLiteral("Never record from…"), add);
        const auto fillAdd = [add, &prefs] {
            QSignalBlocker block(add);
            add->clear();
            add->addItem(QStringLiteral("Choose an app"));
            const QStringList excluded = prefs.clipboardExcludedApps.get();
            if (const auto& workspace = Platform::services().workspace) {
                std::vector<Platform::AppRef> apps = workspace->runningApplications();
                std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
                    return a->localizedName().compare(b->localizedName(), Qt::CaseInsensitive) < 0;
                });
                for (const Platform::AppRef& app : apps)
                    if (app && app->activationPolicy() == Platform::ActivationPolicy::regular &&
                        !app->bundleIdentifier().isEmpty() && !excluded.contains(app->bundleIdentifier()))
                        add->addItem(app->localizedName(), app->bundleIdentifier());
            }
        };
        fillAdd();
        connect(add, &QComboBox::activated, this, [add, &prefs](int index) {
            const QString id = add->itemData(index).toString();
            if (id.isEmpty()) return;
            QStringList list = prefs.clipboardExcludedApps.get();
            list.append(id);
            prefs.clipboardExcludedApps.set(list);
        });
        const auto rebuildExcluded = [this, &prefs, fillAdd] {
            for (QWidget* w : findChildren<QWidget*>(QStringLiteral("excludedAppRow"))) w->deleteLater();
            for (const QString& id : prefs.clipboardExcludedApps.get()) {
                auto* remove = formButton(QStringLiteral("Remove"), nullptr);
                connect(remove, &QPushButton::clicked, this, [&prefs, id] {
                    QStringList list = prefs.clipboardExcludedApps.get();
                    list.removeAll(id);
                    prefs.clipboardExcludedApps.set(list);
                });
                QWidget* row = m_excluded->addLabeledRow(id, remove);
                row->setObjectName(QStringLiteral("excludedAppRow"));
            }
            fillAdd();
        };
        rebuildExcluded();
        connect(&prefs.clipboardExcludedApps, &SettingSignals::changed, this, rebuildExcluded);
    }

    if (!focus || *focus == FeatureID::cleanLinks) {
        FormSection* links = addSection(
            QStringLiteral("Links"), QStringLiteral("Removes tracking like utm_source and fbclid, and keeps "
                                                    "everything the page needs."));
        SwitchButton* automatic =
            links->addToggle(QStringLiteral("Clean links automatically when you copy them"), true, {});
        bindSwitch(automatic, prefs.cleanLinksAutomatically);
        m_cleaned = new TextLabel(QString(), Theme::rowTitle(), TextStyle::secondary);
        m_cleanedRow = links->addLabeledRow(QStringLiteral("Cleaned since launch"), m_cleaned);
        connect(&features, &FeatureStore::enabledChanged, this, [this, automatic, &features] {
            automatic->parentWidget()->setVisible(features.isEnabled(FeatureID::cleanLinks));
            refresh();
        });
        automatic->parentWidget()->setVisible(features.isEnabled(FeatureID::cleanLinks));
    }
    if (!focus || *focus == FeatureID::plainPaste) {
        FormSection* plain = addSection(QStringLiteral("Paste as plain text"));
        QWidget* row = plain->addLabeledRow(QStringLiteral("Shortcut"),
                                            shortcutRecorder(m_env, ShortcutAction::plainPaste));
        row->setVisible(features.isEnabled(FeatureID::plainPaste));
        connect(&features, &FeatureStore::enabledChanged, row,
                [row, &features] { row->setVisible(features.isEnabled(FeatureID::plainPaste)); });
    }
    if (clipboardBlock) {
        FormSection* last = addSection();
        m_count = new TextLabel(QString(), Theme::rowTitle(), TextStyle::secondary);
        m_count->setObjectName(QStringLiteral("clipboardHistoryCount"));
        last->addLabeledRow(QStringLiteral("In history"), m_count);
        QPushButton* keep = formButton(QStringLiteral("Clear history, keep pinned"), nullptr);
        connect(keep, &QPushButton::clicked, this, [this] { m_store->clear(true); });
        last->addRow(keep);
        QPushButton* all = formButton(QStringLiteral("Clear everything, including pinned…"), nullptr);
        all->setObjectName(QStringLiteral("clearEverything"));
        connect(all, &QPushButton::clicked, this, [this] {
            if (confirmDestructive(QStringLiteral("Clear all clipboard history?"),
                                   QStringLiteral("Pinned items are removed too. This can't be undone."),
                                   QStringLiteral("Clear All")))
                m_store->clear(false);
        });
        last->addRow(all);
    }
    connect(&store, &ClipboardStore::itemsChanged, this, &ClipboardSettingsPage::refresh);
    connect(&store, &ClipboardStore::cleanedLinkCountChanged, this, &ClipboardSettingsPage::refresh);
    connect(&files.clipboardLinkPreviews, &SettingSignals::changed, this, &ClipboardSettingsPage::refresh);
    connect(&prefs.clipboardPasteOnSelect, &SettingSignals::changed, this, &ClipboardSettingsPage::refresh);
    if (m_env.permissions)
        connect(m_env.permissions, &Permissions::accessibilityChanged, this, &ClipboardSettingsPage::refresh);
    refresh();
}

QString ClipboardSettingsPage::historyCount() const { return m_count ? m_count->text() : QString(); }

void ClipboardSettingsPage::refresh() {
    if (!m_store) return;
    if (m_count) {
        int pinned = 0;
        for (const ClipItem& c : m_store->items()) pinned += c.isPinned ? 1 : 0;
        const qsizetype items = qsizetype(m_store->items().size());
        m_count->setText((items == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(items)) +
                         QStringLiteral(", %1 pinned").arg(pinned));
    }
    if (m_cleanedRow) {
        m_cleaned->setText(QString::number(m_store->cleanedLinkCount()));
        m_cleanedRow->setVisible(m_store->cleanedLinkCount() >= 1 &&
                                 m_env.features->isEnabled(FeatureID::cleanLinks));
    }
    if (m_forgetRow) m_forgetRow->setVisible(m_store->filesPreferences().clipboardLinkPreviews.get());
    if (m_permissionRow)
        m_permissionRow->setVisible(m_store->preferences().clipboardPasteOnSelect.get() &&
                                    !m_env.permissions->accessibility() &&
                                    needsPermission(FeatureID::clipboard, PermissionKind::accessibility));
}

}  // namespace quillmar
