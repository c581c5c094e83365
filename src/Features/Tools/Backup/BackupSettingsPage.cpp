#include "Features/Tools/Backup/BackupSettingsPage.h"

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Tools/Backup/SettingsBackupActions.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsEnvironment.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

using namespace Qt::StringLiterals;

namespace quillmar {

BackupSettingsPage::BackupSettingsPage(QWidget* parent)
    : SettingsForm(parent),
      m_store(DefaultsStore::standard()),
      m_notes(SettingsEnvironment::current().scratchpad) {
    setObjectName(u"backupSettings"_s);
    m_includeSnippets = std::make_unique<Setting<bool>>(m_store, u"tools.backup.includeSnippets"_s, true);
    m_includeNotes = std::make_unique<Setting<bool>>(m_store, u"tools.backup.includeNotes"_s, false);

    FormSection* backUp = addSection(u"Back up"_s,
                                     u"Saves every Quillmar setting, the features you use and your shortcuts "
                                     u"to a file. Things that only make "
                                     u"sense on this computer stay out: displays, devices, folders, window "
                                     u"positions and caches. Clipboard "
                                     u"history is never included."_s);
    bindSwitch(backUp->addToggle(u"Include text snippets"_s, true, {}), *m_includeSnippets);
    bindSwitch(backUp->addToggle(u"Include scratchpad notes"_s, false, {}), *m_includeNotes);
    auto* exportButton = new QPushButton(u"Export settings…"_s);
    exportButton->setObjectName(u"exportSettings"_s);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        SettingsBackupActions::exportTo(this, m_store, m_notes, m_includeSnippets->get(),
                                        m_includeNotes->get());
    });
    backUp->addLabeledRow(u"Export"_s, exportButton);

    m_restore = addSection(u"Restore"_s,
                           u"You'll see exactly what changes before anything is applied. Sections "
                           u"missing from an older backup are left alone."_s);
    auto* chooseButton = new QPushButton(u"Choose a backup…"_s);
    chooseButton->setObjectName(u"chooseBackup"_s);
    connect(chooseButton, &QPushButton::clicked, this, [this] {
        m_error->hide();
        m_restore->updateVisibility();
        QPointer<BackupSettingsPage> self(this);
        SettingsBackupActions::choose(this, [self](auto result, QString name) {
            if (self) self->showChoice(result, name);
        });
    });
    m_restore->addLabeledRow(u"Import"_s, chooseButton);
    auto* error = new WrappingLabel(QString(), Theme::rowSubtitle(), TextStyle::custom);
    error->setColor(Theme::orange());
    error->setObjectName(u"backupError"_s);
    m_error = error;
    m_restore->addRow(m_error);
    m_error->hide();
}

BackupSettingsPage::~BackupSettingsPage() = default;

QString BackupSettingsPage::describe(const SettingsBackup::Change& change) {
    using Kind = SettingsBackup::Change::Kind;
    switch (change.kind) {
        case Kind::added: return u"set to "_s + change.now.value_or(QString());
        case Kind::changed: return change.old.value_or(QString()) + u" → "_s + change.now.value_or(QString());
        case Kind::reset: break;
    }
    return u"back to default"_s;
}

QString BackupSettingsPage::countText(size_t count) {
    return count == 1 ? u"1 change"_s : QString::number(count) + u" changes"_s;
}

void BackupSettingsPage::showChoice(
    const std::variant<SettingsBackup::Backup, SettingsBackup::ReadError>& result, const QString& fileName) {
    if (const auto* error = std::get_if<SettingsBackup::ReadError>(&result)) {
        m_pending.reset();
        static_cast<WrappingLabel*>(m_error)->setText(u"⚠ "_s + SettingsBackup::description(*error));
        m_error->show();
        m_restore->updateVisibility();
        rebuildPending();
        return;
    }
    m_error->hide();
    m_pending = std::get<SettingsBackup::Backup>(result);
    m_pendingName = fileName;
    // First: reading the current settings makes every feature's defaults known.
    const QVariantMap current = SettingsBackupActions::currentSettings(m_store, true);
    m_changes = SettingsBackup::changes(current, m_pending->settings, m_store.registeredValues());
    m_skipped.clear();
    for (const SettingsBackup::Skipped& s : SettingsBackup::check(m_pending->settings, m_store))
        m_skipped.insert(s.key, s.why);
    m_applied = size_t(std::count_if(m_changes.begin(), m_changes.end(),
                                     [this](const auto& c) { return !m_skipped.contains(c.key); }));
    m_restoreNotes = false;
    rebuildPending();
}

void BackupSettingsPage::addGroup(const QString& title, const QString& count,
                                  const std::vector<const SettingsBackup::Change*>& list) {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QToolButton;
    header->setObjectName(u"group:"_s + title);
    header->setText(title + u"  ·  "_s + count);
    header->setCheckable(true);
    header->setArrowType(Qt::RightArrow);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setAutoRaise(true);
    layout->addWidget(header);
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(18, 0, 0, 4);
    for (const SettingsBackup::Change* c : list) {
        auto* row = new QHBoxLayout;
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(11.5);
        auto* key = new TextLabel(c->key, mono, TextStyle::primary);
        row->addWidget(key, 1);
        row->addSpacing(8);
        const auto skipped = m_skipped.constFind(c->key);
        auto* what =
            new TextLabel(skipped == m_skipped.cend() ? describe(*c) : SettingsBackup::leftOut(*skipped),
                          Theme::caption(), TextStyle::secondary);
        if (skipped != m_skipped.cend()) {
            what->setObjectName(u"skipped:"_s + c->key);
            key->setTextStyle(TextStyle::tertiary);
        }
        row->addWidget(what);
        rows->addLayout(row);
    }
    body->hide();
    layout->addWidget(body);
    connect(header, &QToolButton::toggled, body, [header, body, this](bool open) {
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body->setVisible(open);
        m_preview->updateVisibility();
    });
    m_preview->addRow(group);
}

void BackupSettingsPage::rebuildPending() {
    if (m_preview) {
        m_preview->hide();
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    if (!m_pending) return;
    m_preview = addSection(countText(m_applied));
    m_preview->setObjectName(u"backupPreview"_s);
    auto* file = new TextLabel(m_pendingName, Theme::font(13), TextStyle::secondary);
    m_preview->addLabeledRow(u"File"_s, file);
    if (m_pending->created) {
        QString made = QLocale().toString(m_pending->created->toLocalTime(), QLocale::ShortFormat);
        if (m_pending->appVersion) made += u" · Quillmar "_s + *m_pending->appVersion;
        m_preview->addLabeledRow(u"Made"_s, new TextLabel(made, Theme::font(13), TextStyle::secondary));
    }
    if (m_changes.empty()) {
        auto* same = new TextLabel(u"Your settings already match this backup."_s, Theme::font(13),
                                   TextStyle::secondary);
        same->setObjectName(u"backupMatches"_s);
        m_preview->addRow(same);
    } else {
        // A value left out changes nothing: its section lists and counts only what a restore
        // writes, and what is left out is listed on its own, with the reason.
        std::map<QString, std::vector<const SettingsBackup::Change*>> groups;  // ordinal order of titles
        std::vector<const SettingsBackup::Change*> leftOut;
        for (const auto& c : m_changes) {
            if (m_skipped.contains(c.key))
                leftOut.push_back(&c);
            else
                groups[SettingsBackup::sectionTitle(SettingsBackup::namespaceOf(c.key))].push_back(&c);
        }
        for (const auto& [title, list] : groups) addGroup(title, countText(list.size()), list);
        if (!leftOut.empty())
            addGroup(u"Left out"_s,
                     leftOut.size() == 1 ? u"1 setting"_s : QString::number(leftOut.size()) + u" settings"_s,
                     leftOut);
    }
    QPushButton* restore = new QPushButton(u"Restore and relaunch…"_s);
    restore->setObjectName(u"restoreBackup"_s);
    restore->setDefault(true);
    const auto updateRestore = [this, restore] { restore->setEnabled(m_applied > 0 || m_restoreNotes); };
    if (m_pending->scratchpad) {
        const int notes = SettingsBackup::noteCount(*m_pending->scratchpad).value_or(0);
        const QString count = notes == 1 ? u"1 note"_s : QString::number(notes) + u" notes"_s;
        m_preview
            ->addToggle(u"Replace my scratchpad notes with the "_s + count + u" in the backup"_s, false,
                        [this, updateRestore](bool on) {
                            m_restoreNotes = on;
                            updateRestore();
                        })
            ->setObjectName(u"restoreNotes"_s);
    }
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 4, 0, 4);
    auto* cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cancelBackup"_s);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_pending.reset();
        rebuildPending();
    });
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(restore);
    connect(restore, &QPushButton::clicked, this, [this] {
        if (!m_pending) return;
        SettingsBackupActions::restore(this, *m_pending, int(m_applied), m_restoreNotes, m_store, m_notes);
    });
    updateRestore();
    m_preview->addRow(buttons);
}

}  // namespace quillmar
