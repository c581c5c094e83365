#include "Features/Snippets/SnippetsSettingsPage.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/SnippetMenuHotKey.h"

#include "Base/AtomicFile.h"
#include "Core/FloatingPanel.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quillmar {

// ---- Editor ------------------------------------------------------------------

SnippetEditorSheet::SnippetEditorSheet(Snippets& store, std::optional<TextSnippet> snippet, QWidget* parent)
    : QDialog(parent), m_store(store), m_original(snippet.value_or(TextSnippet{})), m_isNew(!snippet) {
    setObjectName(QStringLiteral("snippetEditor"));
    setWindowTitle(m_isNew ? QStringLiteral("Add snippet") : QStringLiteral("Edit snippet"));
    setMinimumWidth(460);
    if (m_isNew) m_original.trigger = store.uniqueTrigger(QStringLiteral(";new"));
    auto* form = new QFormLayout;
    m_trigger = new QLineEdit(m_original.trigger, this);
    m_trigger->setObjectName(QStringLiteral("snippetTrigger"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("snippetTriggerProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: %1").arg(Theme::orange().name()));
    m_name = new QLineEdit(m_original.name, this);
    m_name->setPlaceholderText(QStringLiteral("Optional"));
    m_group = new QComboBox(this);
    m_group->addItem(QStringLiteral("No group"), QString());
    for (const QString& g : store.groups()) m_group->addItem(g, g);
    m_group->setCurrentIndex(std::max(0, m_group->findData(m_original.group)));
    m_text = new QPlainTextEdit(m_original.text, this);
    m_text->setObjectName(QStringLiteral("snippetText"));
    m_text->setMinimumHeight(120);
    auto* insert = new QPushButton(QStringLiteral("Insert placeholder"), this);
    auto* menu = new QMenu(insert);
    for (const auto& p : SnippetVariables::placeholders())
        menu->addAction(p.title + QStringLiteral("  ") + p.token, this,
                        [this, token = p.token] { m_text->insertPlainText(token); });
    insert->setMenu(menu);
    m_when = new QComboBox(this);
    m_when->addItems({QStringLiteral("Immediately"), QStringLiteral("After space")});
    m_when->setCurrentIndex(m_original.expandsImmediately ? 0 : 1);
    m_ignoreCase = new QCheckBox(QStringLiteral("Ignore letter case"), this);
    m_ignoreCase->setChecked(m_original.ignoresCase);
    m_inMenu = new QCheckBox(QStringLiteral("Show in the snippet menu"), this);
    m_inMenu->setChecked(m_original.showsInMenu);
    m_preview = new QLabel(this);
    m_preview->setWordWrap(true);
    m_preview->setStyleSheet(QStringLiteral("color: %1").arg(Theme::secondaryLabel().name()));
    form->addRow(QStringLiteral("Trigger"), m_trigger);
    form->addRow(QString(), m_problem);
    form->addRow(QStringLiteral("Name"), m_name);
    form->addRow(QStringLiteral("Group"), m_group);
    form->addRow(QStringLiteral("Text"), m_text);
    form->addRow(QString(), insert);
    form->addRow(QStringLiteral("Expand"), m_when);
    form->addRow(QString(), m_ignoreCase);
    form->addRow(QString(), m_inMenu);
    form->addRow(QStringLiteral("Preview"), m_preview);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(m_buttons);
    connect(m_trigger, &QLineEdit::textChanged, this, &SnippetEditorSheet::validate);
    connect(m_text, &QPlainTextEdit::textChanged, this, &SnippetEditorSheet::validate);
    validate();
}

TextSnippet SnippetEditorSheet::result() const {
    TextSnippet s = m_original;
    s.trigger = m_trigger->text();
    s.name = m_name->text();
    s.group = m_group->currentData().toString();
    s.text = m_text->toPlainText();
    s.expandsImmediately = m_when->currentIndex() == 0;
    s.ignoresCase = m_ignoreCase->isChecked();
    s.showsInMenu = m_inMenu->isChecked();
    return s;
}

bool SnippetEditorSheet::canSave() const { return m_buttons->button(QDialogButtonBox::Save)->isEnabled(); }

void SnippetEditorSheet::validate() {
    const auto problem = SnippetMatcher::problem(
        m_trigger->text(), m_isNew ? std::nullopt : std::optional<QUuid>(m_original.id), m_store.snippets());
    m_problem->setText(problem ? SnippetMatcher::message(*problem) : QString());
    m_problem->setVisible(bool(problem));
    m_buttons->button(QDialogButtonBox::Save)->setEnabled(!problem && !m_text->toPlainText().isEmpty());
    m_preview->setText(Snippets::resolve(m_text->toPlainText()).left(400));
}

// ---- Page --------------------------------------------------------------------

SnippetsSettingsPage::SnippetsSettingsPage(QWidget* parent)
    : SettingsForm(parent), m_store(SettingsEnvironment::current().snippets) {
    setObjectName(QStringLiteral("snippetsSettingsPage"));
    if (!m_store) {
        addSection(QString(), QStringLiteral("The snippet library is not available."));
        return;
    }
    FormSection* first = addSection();
    if (!SettingsEnvironment::current().settingsFocus)
        first->addRow(new FeatureToggleRow(FeatureID::snippets));
    const auto& accessibility = Platform::services().accessibility;
    if (accessibility && !accessibility->isProcessTrusted()) {
        const QString reason = accessibility->unavailableReason();
        auto* why = new TextLabel(QStringLiteral("Typed triggers can't expand here. ") + reason,
                                  Theme::rowSubtitle(), TextStyle::custom);
        why->setObjectName(QStringLiteral("snippetsUnavailable"));
        why->setColor(Theme::orange());
        why->setMaxLines(0);
        first->addRow(why);
    } else if (accessibility) {
        const QString noPasswords = accessibility->secureFieldUnavailableReason();
        if (!noPasswords.isEmpty()) {
            auto* note = new TextLabel(noPasswords, Theme::rowSubtitle(), TextStyle::custom);
            note->setObjectName(QStringLiteral("snippetsPasswordFieldsUnknown"));
            note->setColor(Theme::orange());
            note->setMaxLines(0);
            first->addRow(note);
        }
    }

    FormSection* menu = addSection(QStringLiteral("Snippet menu"));
    menu->addLabeledRow(QStringLiteral("Shortcut"), new SnippetShortcutRecorder);
    auto* open = new QPushButton(QStringLiteral("Open the snippet menu"));
    open->setObjectName(QStringLiteral("openSnippetMenu"));
    connect(open, &QPushButton::clicked, this, [] { SnippetMenuController::shared().show(); });
    menu->addRow(open);

    FormSection* library = addSection(QStringLiteral("Snippets"));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    m_filter = new QLineEdit(box);
    m_filter->setPlaceholderText(QStringLiteral("Filter snippets"));
    m_filter->setClearButtonEnabled(true);
    column->addWidget(m_filter);
    m_list = new QTreeWidget(box);
    m_list->setObjectName(QStringLiteral("snippetList"));
    m_list->setHeaderLabels({QStringLiteral("Trigger"), QStringLiteral("Snippet")});
    m_list->setRootIsDecorated(true);
    m_list->setMinimumHeight(220);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    column->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& title, auto&& action) {
        auto* b = new QPushButton(title, box);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    button(QStringLiteral("Add snippet"), [this] {
        edit(std::nullopt);
    })->setObjectName(QStringLiteral("addSnippet"));
    button(QStringLiteral("Edit…"), [this] {
        if (auto s = current()) edit(s);
    });
    button(QStringLiteral("Duplicate"), [this] {
        if (auto s = current()) m_store->duplicate(*s);
    });
    button(QStringLiteral("Delete…"), [this] {
        const auto s = current();
        if (!s) return;
        if (confirmDestructive(QStringLiteral("Delete “") + s->displayName() + QStringLiteral("”?"),
                               QStringLiteral("Its trigger will no longer expand. This can't be undone."),
                               QStringLiteral("Delete")))
            m_store->remove(s->id);
    });
    buttons->addStretch(1);
    auto* groups = new QPushButton(QStringLiteral("Groups"), box);
    auto* groupMenu = new QMenu(groups);
    groupMenu->addAction(QStringLiteral("New group…"), this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("New group"), QStringLiteral("Name"),
                                                   QLineEdit::Normal, {}, &ok);
        if (ok) m_store->addGroup(name);
    });
    groupMenu->addAction(QStringLiteral("Rename…"), this, [this] {
        QTreeWidgetItem* item = m_list->currentItem();
        if (!item || item->parent() || item->text(0).isEmpty()) return;
        bool ok = false;
        const QString from = item->data(0, Qt::UserRole + 1).toString();
        const QString to = QInputDialog::getText(this, QStringLiteral("Rename group"), QStringLiteral("Name"),
                                                 QLineEdit::Normal, from, &ok);
        if (ok) m_store->renameGroup(from, to);
    });
    groupMenu->addAction(QStringLiteral("Delete group…"), this, [this] {
        QTreeWidgetItem* item = m_list->currentItem();
        if (!item || item->parent()) return;
        const QString name = item->data(0, Qt::UserRole + 1).toString();
        if (name.isEmpty()) return;
        if (confirmDestructive(QStringLiteral("Delete the group “") + name + QStringLiteral("”?"),
                               QStringLiteral("Its snippets stay, without a group."),
                               QStringLiteral("Delete Group")))
            m_store->deleteGroup(name);
    });
    groups->setMenu(groupMenu);
    buttons->addWidget(groups);
    column->addLayout(buttons);
    library->addRow(box);

    FormSection* excluded =
        addSection(QStringLiteral("Don't expand in"),
                   QStringLiteral("Triggers typed in these apps stay as typed. Password fields "
                                  "are always skipped."));
    auto* excludedBox = new QWidget;
    auto* excludedColumn = new QVBoxLayout(excludedBox);
    excludedColumn->setContentsMargins(0, 4, 0, 4);
    m_excluded = new QListWidget(excludedBox);
    m_excluded->setObjectName(QStringLiteral("excludedApps"));
    m_excluded->setMaximumHeight(110);
    excludedColumn->addWidget(m_excluded);
    auto* excludedButtons = new QHBoxLayout;
    auto* addApp = new QPushButton(QStringLiteral("Add app…"), excludedBox);
    auto* appMenu = new QMenu(addApp);
    connect(appMenu, &QMenu::aboutToShow, this, [this, appMenu] {
        appMenu->clear();
        const auto& workspace = Platform::services().workspace;
        if (!workspace) return;
        for (const Platform::AppRef& app : workspace->runningApplications()) {
            if (!app || app->bundleIdentifier().isEmpty()) continue;
            appMenu->addAction(app->localizedName() + QStringLiteral(" (") + app->bundleIdentifier() + u')',
                               this, [this, id = app->bundleIdentifier()] {
                                   QStringList list = m_store->excludedApps();
                                   if (!list.contains(id)) m_store->setExcludedApps(list << id);
                                   rebuildExcluded();
                               });
        }
    });
    addApp->setMenu(appMenu);
    auto* removeApp = new QPushButton(QStringLiteral("Remove"), excludedBox);
    connect(removeApp, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = m_excluded->currentItem()) {
            QStringList list = m_store->excludedApps();
            list.removeAll(item->text());
            m_store->setExcludedApps(list);
            rebuildExcluded();
        }
    });
    excludedButtons->addWidget(addApp);
    excludedButtons->addWidget(removeApp);
    excludedButtons->addStretch(1);
    excludedColumn->addLayout(excludedButtons);
    excluded->addRow(excludedBox);

    FormSection* placeholders = addSection(
        QStringLiteral("Placeholders"),
        QStringLiteral(
            "Use {date:pattern} with any date pattern, such as {date:d MMMM yyyy} or {time:HH:mm}. "
            "{cursor} leaves the cursor at that spot."));
    for (const auto& p : SnippetVariables::placeholders())
        placeholders->addLabeledRow(p.title,
                                    new TextLabel(p.token, Theme::rowSubtitle(), TextStyle::secondary));

    FormSection* transfer = addSection(QStringLiteral("Library"));
    auto* transferBox = new QWidget;
    auto* transferRow = new QHBoxLayout(transferBox);
    transferRow->setContentsMargins(0, 4, 0, 4);
    auto* importButton = new QPushButton(QStringLiteral("Import…"), transferBox);
    auto* exportButton = new QPushButton(QStringLiteral("Export…"), transferBox);
    transferRow->addWidget(importButton);
    transferRow->addWidget(exportButton);
    transferRow->addStretch(1);
    transfer->addRow(transferBox);
    connect(importButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import snippets"), {},
                                                          QStringLiteral("Snippet library (*.json)"));
        if (path.isEmpty()) return;
        const QString outcome = importFile(path, [this](int conflicts) {
            return QMessageBox::question(
                       this, QStringLiteral("Replace snippets?"),
                       QStringLiteral("%1 imported snippets use triggers you already have with other text. "
                                      "Replace yours?")
                           .arg(conflicts),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        });
        QMessageBox::information(this, QStringLiteral("Import snippets"), outcome);
    });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export snippets"),
                                                          QStringLiteral("Quillmar Snippets.json"),
                                                          QStringLiteral("Snippet library (*.json)"));
        if (path.isEmpty()) return;
        SnippetLibraryFile file;
        file.groups = m_store->groups();
        file.snippets = m_store->snippets();
        if (!AtomicFile::write(path, file.encoded()))
            QMessageBox::warning(this, QStringLiteral("Export snippets"),
                                 QStringLiteral("The file couldn't be saved."));
    });

    connect(m_filter, &QLineEdit::textChanged, this, &SnippetsSettingsPage::rebuild);
    connect(m_store, &Snippets::snippetsChanged, this, &SnippetsSettingsPage::rebuild);
    connect(m_store, &Snippets::groupsChanged, this, &SnippetsSettingsPage::rebuild);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->parent()) edit(current());
    });
    rebuild();
    rebuildExcluded();
}

QString SnippetsSettingsPage::importFile(const QString& path, std::function<bool(int)> replace) {
    const auto read = SnippetLibrary::read(path);
    if (const auto* error = std::get_if<SnippetLibrary::ImportError>(&read))
        return SnippetLibrary::message(*error);
    const SnippetLibraryFile& file = std::get<SnippetLibraryFile>(read);
    const int conflicts = SnippetLibrary::conflicts(m_store->snippets(), file.snippets);
    const bool replacing = conflicts > 0 && replace && replace(conflicts);
    const auto result = m_store->merge(file, replacing);
    QString text = QStringLiteral("Added %1, replaced %2, kept %3 of yours.")
                       .arg(result.added)
                       .arg(result.replaced)
                       .arg(result.skipped);
    if (!file.rejectedTriggers.isEmpty())
        text += QStringLiteral(" Left out %1 with a trigger that can't be typed: %2")
                    .arg(file.rejectedTriggers.size())
                    .arg(file.rejectedTriggers.mid(0, 10).join(QStringLiteral(", ")));
    return text;
}

void SnippetsSettingsPage::rebuild() {
    if (!m_list) return;
    const QString filter = m_filter->text().trimmed();
    const QList<TextSnippet> shown = filter.isEmpty() ? m_store->snippets() : m_store->search(filter);
    m_list->clear();
    for (const Snippets::Section& section : m_store->sections()) {
        auto* head = new QTreeWidgetItem(
            m_list, {section.group.isEmpty() ? QStringLiteral("No group") : section.group});
        head->setData(0, Qt::UserRole + 1, section.group);
        head->setFirstColumnSpanned(true);
        QFont font = head->font(0);
        font.setBold(true);
        head->setFont(0, font);
        for (const TextSnippet& s : section.snippets) {
            if (std::none_of(shown.begin(), shown.end(), [&](const TextSnippet& x) { return x.id == s.id; }))
                continue;
            auto* row = new QTreeWidgetItem(head, {s.trigger, s.displayName()});
            row->setData(0, Qt::UserRole, s.id);
            if (!s.showsInMenu) row->setToolTip(1, QStringLiteral("Hidden from the snippet menu"));
        }
        head->setExpanded(true);
    }
}

void SnippetsSettingsPage::rebuildExcluded() {
    m_excluded->clear();
    m_excluded->addItems(m_store->excludedApps());
}

std::optional<TextSnippet> SnippetsSettingsPage::current() const {
    QTreeWidgetItem* item = m_list ? m_list->currentItem() : nullptr;
    if (!item || !item->parent()) return std::nullopt;
    const QUuid id = item->data(0, Qt::UserRole).toUuid();
    for (const TextSnippet& s : m_store->snippets())
        if (s.id == id) return s;
    return std::nullopt;
}

void SnippetsSettingsPage::edit(std::optional<TextSnippet> snippet) {
    SnippetEditorSheet sheet(*m_store, snippet, this);
    if (sheet.exec() != QDialog::Accepted) return;
    m_store->update(sheet.result());
}

}  // namespace quillmar
