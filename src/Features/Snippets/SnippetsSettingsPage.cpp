#include "Features/Snippets/SnippetsSettingsPage.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/SnippetMenuHotKey.h"

#include "Base/AtomicFile.h"
#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Design/FileDialogs.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Clipboard/Paster.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Features/Snippets/SnippetLibraryRow.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/DesktopSession.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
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
    m_group->addItem(QStringLiteral("None"), QString());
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
    m_when->addItems({QStringLiteral("As soon as you type it"), QStringLiteral("After you type a space")});
    m_when->setCurrentIndex(m_original.expandsImmediately ? 0 : 1);
    m_ignoreCase = new QCheckBox(QStringLiteral("Match uppercase and lowercase"), this);
    m_ignoreCase->setChecked(m_original.ignoresCase);
    m_inMenu = new QCheckBox(QStringLiteral("Show in the snippet menu"), this);
    m_inMenu->setChecked(m_original.showsInMenu);
    // The start of the expansion; a long text ends in an ellipsis on its last whole line.
    m_preview = new TextLabel({}, Theme::rowSubtitle(), TextStyle::primary, this);
    m_preview->setObjectName(QStringLiteral("snippetPreview"));
    m_preview->setMaxLines(kPreviewLines);
    form->addRow(QStringLiteral("Trigger"), m_trigger);
    form->addRow(QString(), m_problem);
    form->addRow(QStringLiteral("Name"), m_name);
    form->addRow(QStringLiteral("Group"), m_group);
    form->addRow(QStringLiteral("Expands to"), m_text);
    form->addRow(QString(), insert);
    form->addRow(QStringLiteral("Expand"), m_when);
    form->addRow(QString(), m_ignoreCase);
    form->addRow(QString(), m_inMenu);
    form->addRow(QStringLiteral("Preview"), m_preview);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    if (m_isNew) m_buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Add"));
    // Words only, as on the design's other buttons, not the stock pictures some desktops add.
    for (QAbstractButton* button : m_buttons->buttons()) button->setIcon(QIcon());
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* bar = new QHBoxLayout;
    if (!m_isNew) {
        auto* remove = new QPushButton(QStringLiteral("Delete…"), this);
        remove->setObjectName(QStringLiteral("deleteSnippet"));
        remove->setAutoDefault(false);
        connect(remove, &QPushButton::clicked, this, &SnippetEditorSheet::confirmDelete);
        bar->addWidget(remove);
    }
    bar->addStretch(1);
    bar->addWidget(m_buttons);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addLayout(bar);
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

void SnippetEditorSheet::confirmDelete() {
    if (!confirmDestructive(QStringLiteral("Delete “") + m_trigger->text() + QStringLiteral("”?"),
                            QStringLiteral("This snippet will no longer expand. This can't be undone."),
                            QStringLiteral("Delete")))
        return;
    m_deleted = true;
    done(QDialog::Accepted);
}

bool SnippetEditorSheet::canSave() const { return m_buttons->button(QDialogButtonBox::Save)->isEnabled(); }

void SnippetEditorSheet::validate() {
    const auto problem = SnippetMatcher::problem(
        m_trigger->text(), m_isNew ? std::nullopt : std::optional<QUuid>(m_original.id), m_store.snippets());
    m_problem->setText(problem ? SnippetMatcher::message(*problem) : QString());
    m_problem->setVisible(bool(problem));
    m_buttons->button(QDialogButtonBox::Save)->setEnabled(!problem && !m_text->toPlainText().isEmpty());
    const QString preview = Snippets::resolve(m_text->toPlainText());
    m_preview->setText(preview.isEmpty() ? QStringLiteral("Nothing yet") : preview);
    m_preview->setTextStyle(preview.isEmpty() ? TextStyle::tertiary : TextStyle::primary);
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
        // In a Wayland session what is missing is the keys themselves, not the windows.
        const QString reason = Platform::DesktopSession::isWayland()
                                   ? Platform::DesktopSession::typedTriggersUnavailableReason()
                                   : accessibility->unavailableReason();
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

    // What the menu does with the pick, and why no shortcut opens it, as this desktop lets it.
    QString menuFooter = Paster::pastesAutomatically()
                             ? QStringLiteral(
                                   "Opens a searchable list at the text cursor and types the "
                                   "snippet you pick. It's also in the clipboard history "
                                   "window: press Tab.")
                             : QStringLiteral(
                                   "Opens a searchable list and copies the snippet you pick for "
                                   "you to paste. It's also in the clipboard history window: "
                                   "press Tab.");
    if (const QString noKeys = SnippetMenuHotKey::shared().unavailableReason(); !noKeys.isEmpty())
        menuFooter += QStringLiteral(" ") + noKeys;
    FormSection* menu = addSection(QStringLiteral("Snippet menu"), menuFooter);
    menu->setObjectName(QStringLiteral("snippetMenuSection"));
    menu->addLabeledRow(QStringLiteral("Shortcut"), new SnippetShortcutRecorder);
    auto* open = new QPushButton(QStringLiteral("Open the snippet menu"));
    open->setObjectName(QStringLiteral("openSnippetMenu"));
    connect(open, &QPushButton::clicked, this, [] { SnippetMenuController::shared().show(); });
    menu->addRow(open);

    // The toolbar: the library's count, the filter, adding, and the library's menu.
    m_toolbar = addSection(QStringLiteral(" "));
    auto* tools = new QWidget;
    auto* toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(0, FormSection::kRowPadding, 0, FormSection::kRowPadding);
    toolRow->setSpacing(8);
    m_filter = new QLineEdit(tools);
    m_filter->setObjectName(QStringLiteral("snippetFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter snippets"));
    m_filter->setAccessibleName(QStringLiteral("Filter snippets"));
    m_filter->setClearButtonEnabled(true);
    toolRow->addWidget(m_filter, 1);
    auto* add = new QPushButton(QStringLiteral("Add snippet"), tools);
    add->setObjectName(QStringLiteral("addSnippet"));
    connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    toolRow->addWidget(add);
    auto* more = new QToolButton(tools);
    more->setObjectName(QStringLiteral("libraryMenu"));
    more->setAccessibleName(QStringLiteral("More"));
    Symbols::setIcon(more, QStringLiteral("ellipsis.circle"), 16, TextStyle::secondary);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setAutoRaise(true);
    m_libraryMenu = new QMenu(more);
    connect(m_libraryMenu, &QMenu::aboutToShow, this, [this] { fillLibraryMenu(*m_libraryMenu); });
    more->setMenu(m_libraryMenu);
    toolRow->addWidget(more);
    m_toolbar->addRow(tools);

    // One section per group, rebuilt when the library or the filter changes.
    m_groupsHost = new QWidget;
    m_groupsHost->setObjectName(QStringLiteral("snippetGroups"));
    m_groupsLayout = new QVBoxLayout(m_groupsHost);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(18);
    addWidget(m_groupsHost);

    m_excluded = addSection(QStringLiteral("Don't expand in"),
                            QStringLiteral("Triggers typed in these apps stay as typed. Password fields "
                                           "are always skipped."));

    FormSection* placeholders = addSection(
        QStringLiteral("Placeholders"),
        QStringLiteral(
            "Use {date:pattern} with any date pattern, such as {date:d MMMM yyyy} or {time:HH:mm}. "
            "{cursor} leaves the cursor at that spot."));
    for (const auto& p : SnippetVariables::placeholders())
        placeholders->addLabeledRow(p.title,
                                    new TextLabel(p.token, Theme::rowSubtitle(), TextStyle::secondary));

    connect(m_filter, &QLineEdit::textChanged, this, &SnippetsSettingsPage::rebuild);
    connect(m_store, &Snippets::snippetsChanged, this, &SnippetsSettingsPage::rebuild);
    connect(m_store, &Snippets::groupsChanged, this, &SnippetsSettingsPage::rebuild);
    rebuild();
    rebuildExcluded();
}

SnippetsSettingsPage::ImportOutcome SnippetsSettingsPage::importFile(
    const QString& path, const std::function<std::optional<bool>(int)>& replace) {
    const auto read = SnippetLibrary::read(path);
    if (const auto* error = std::get_if<SnippetLibrary::ImportError>(&read))
        return {false, QStringLiteral("Couldn't import snippets"), SnippetLibrary::message(*error)};
    const SnippetLibraryFile& file = std::get<SnippetLibraryFile>(read);
    if (file.snippets.isEmpty())
        return {false, QStringLiteral("No snippets to import"), QStringLiteral("The file is empty.")};
    const int conflicts = SnippetLibrary::conflicts(m_store->snippets(), file.snippets);
    bool replacing = false;
    if (conflicts > 0) {
        const std::optional<bool> answer = replace ? replace(conflicts) : std::optional<bool>(false);
        if (!answer) return {};
        replacing = *answer;
    }
    const auto result = m_store->merge(file, replacing);
    QStringList parts{QString::number(result.added) + QStringLiteral(" added")};
    if (result.replaced > 0) parts << QString::number(result.replaced) + QStringLiteral(" replaced");
    if (result.skipped > 0) parts << QString::number(result.skipped) + QStringLiteral(" skipped");
    QString detail = parts.join(QStringLiteral(", "));
    if (!file.rejectedTriggers.isEmpty())
        detail += QStringLiteral(". Left out %1 with a trigger that can't be typed: %2")
                      .arg(file.rejectedTriggers.size())
                      .arg(file.rejectedTriggers.mid(0, 10).join(QStringLiteral(", ")));
    return {true, QStringLiteral("Snippets imported"), detail};
}

QString SnippetsSettingsPage::conflictQuestion(int conflicts) {
    return QString::number(conflicts) + QStringLiteral(" imported snippet") +
           (conflicts == 1 ? QStringLiteral(" uses a trigger") : QStringLiteral("s use triggers")) +
           QStringLiteral(" you already have");
}

QList<TextSnippet> SnippetsSettingsPage::filtered(const QList<TextSnippet>& snippets, const QString& filter) {
    const QString query = filter.trimmed();
    if (query.isEmpty()) return snippets;
    QList<TextSnippet> kept;
    for (const TextSnippet& s : snippets)
        if (s.trigger.contains(query, Qt::CaseInsensitive) || s.name.contains(query, Qt::CaseInsensitive) ||
            s.group.contains(query, Qt::CaseInsensitive) || s.text.contains(query, Qt::CaseInsensitive))
            kept << s;
    return kept;
}

void SnippetsSettingsPage::rebuild() {
    if (!m_groupsHost) return;
    const qsizetype total = m_store->snippets().size();
    m_toolbar->setHeader(QString::number(total) + QStringLiteral(" snippet") +
                         (total == 1 ? QString() : QStringLiteral("s")));
    // The old sections leave at once, so nothing finds their rows any more, but are deleted
    // later: the group menu or row menu whose action changed the library is still running.
    while (QLayoutItem* item = m_groupsLayout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_groupHeaders.clear();
    for (const Snippets::Section& section : m_store->sections()) {
        const QList<TextSnippet> kept = filtered(section.snippets, m_filter->text());
        // An empty bucket without a name, or a group the filter empties, is not shown.
        if (kept.isEmpty() && (!m_filter->text().isEmpty() || section.group.isEmpty())) continue;
        const QString title = section.group.isEmpty() ? QStringLiteral("Snippets") : section.group;
        auto* box = new FormSection(title);
        box->setObjectName(QStringLiteral("snippetGroup"));
        m_groupHeaders << title;
        if (!section.group.isEmpty()) {
            auto* menuButton = new QToolButton;
            menuButton->setObjectName(QStringLiteral("groupMenu"));
            menuButton->setAccessibleName(title + QStringLiteral(" group"));
            Symbols::setIcon(menuButton, QStringLiteral("ellipsis"), 14, TextStyle::secondary);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            menuButton->setAutoRaise(true);
            menuButton->setStyleSheet(
                QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
            auto* menu = new QMenu(menuButton);
            const int count = int(section.snippets.size());
            connect(menu, &QMenu::aboutToShow, this,
                    [this, menu, group = section.group, count] { fillGroupMenu(*menu, group, count); });
            menuButton->setMenu(menu);
            box->setHeaderAccessory(menuButton);
        }
        if (kept.isEmpty()) {
            auto* empty = new WrappingLabel(
                QStringLiteral("No snippets in this group yet. Right-click a snippet to move it here."),
                Theme::rowSubtitle(), TextStyle::secondary);
            empty->setObjectName(QStringLiteral("emptyGroup"));
            auto* holder = new QWidget;
            auto* holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            holderLayout->addWidget(empty);
            box->addRow(holder);
        }
        for (const TextSnippet& s : kept) {
            auto* row = new SnippetLibraryRow(s);
            row->onClick = [this, s] { edit(s); };
            row->fillMenu = [this, s](QMenu& menu) { fillRowMenu(menu, s); };
            box->addRow(row);
            m_rows << row;
        }
        m_groupsLayout->addWidget(box);
    }
}

void SnippetsSettingsPage::fillRowMenu(QMenu& menu, const TextSnippet& snippet) {
    menu.clear();
    menu.addAction(QStringLiteral("Edit…"), this, [this, snippet] { edit(snippet); });
    menu.addAction(QStringLiteral("Duplicate"), this, [this, snippet] { m_store->duplicate(snippet); });
    QMenu* move = menu.addMenu(QStringLiteral("Move to"));
    move->addAction(QStringLiteral("No group"), this, [this, snippet] { moveSnippet(snippet, QString()); })
        ->setEnabled(!snippet.group.isEmpty());
    for (const QString& group : m_store->groups())
        move->addAction(group, this, [this, snippet, group] { moveSnippet(snippet, group); })
            ->setEnabled(group != snippet.group);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Delete…"), this, [this, snippet] { confirmDelete(snippet); });
}

void SnippetsSettingsPage::fillGroupMenu(QMenu& menu, const QString& group, int count) {
    menu.clear();
    const QStringList groups = m_store->groups();
    menu.addAction(QStringLiteral("Rename…"), this, [this, group] { promptGroup(group); });
    menu.addAction(QStringLiteral("Move up"), this, [this, group] { m_store->moveGroup(group, -1); })
        ->setEnabled(!groups.isEmpty() && groups.first() != group);
    menu.addAction(QStringLiteral("Move down"), this, [this, group] { m_store->moveGroup(group, 1); })
        ->setEnabled(!groups.isEmpty() && groups.last() != group);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Delete group…"), this, [this, group, count] {
        const QString message = count == 0 ? QStringLiteral("The group is empty.")
                                           : QStringLiteral("Its %1 snippet%2 stay, without a group.")
                                                 .arg(count)
                                                 .arg(count == 1 ? QString() : QStringLiteral("s"));
        if (confirmDestructive(QStringLiteral("Delete the group “") + group + QStringLiteral("”?"), message,
                               QStringLiteral("Delete Group")))
            m_store->deleteGroup(group);
    });
}

void SnippetsSettingsPage::fillLibraryMenu(QMenu& menu) {
    menu.clear();
    menu.addAction(QStringLiteral("New group…"), this, [this] { promptGroup(std::nullopt); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Import…"), this, [this] { importLibrary(); });
    menu.addAction(QStringLiteral("Export…"), this, [this] { exportLibrary(); })
        ->setEnabled(!m_store->snippets().isEmpty());
}

void SnippetsSettingsPage::promptGroup(std::optional<QString> renaming) {
    using Role = ConfirmationDialog::Role;
    ConfirmationDialog prompt(ConfirmationDialog::Symbol::question,
                              renaming ? QStringLiteral("Rename group") : QStringLiteral("New group"),
                              QString(),
                              {{renaming ? QStringLiteral("Rename") : QStringLiteral("Add"), Role::primary},
                               {QStringLiteral("Cancel"), Role::cancel}},
                              this);
    prompt.setObjectName(QStringLiteral("groupPrompt"));
    prompt.addTextField(QStringLiteral("Name"), renaming.value_or(QString()));
    if (prompt.choose() != 0) return;
    if (renaming)
        m_store->renameGroup(*renaming, prompt.textValue());
    else
        m_store->addGroup(prompt.textValue());
}

void SnippetsSettingsPage::moveSnippet(const TextSnippet& snippet, const QString& group) {
    TextSnippet moved = snippet;
    moved.group = group;
    m_store->update(moved);
}

void SnippetsSettingsPage::confirmDelete(const TextSnippet& snippet) {
    if (confirmDestructive(
            QStringLiteral("Delete “") + snippet.trigger + QStringLiteral("”?"),
            snippet.displayName() + QStringLiteral(" will no longer expand. This can't be undone."),
            QStringLiteral("Delete")))
        m_store->remove(snippet.id);
}

void SnippetsSettingsPage::importLibrary() {
    const QString path = FileDialogs::openFile(this, QStringLiteral("Import snippets"),
                                               QStringLiteral("Snippet library (*.json)"));
    if (path.isEmpty()) return;
    using Role = ConfirmationDialog::Role;
    const ImportOutcome outcome = importFile(path, [this](int conflicts) -> std::optional<bool> {
        ConfirmationDialog ask(
            ConfirmationDialog::Symbol::question, conflictQuestion(conflicts),
            QStringLiteral("Replace yours with the imported text, or keep yours and skip those?"),
            {{QStringLiteral("Keep Mine"), Role::primary},
             {QStringLiteral("Replace"), Role::plain},
             {QStringLiteral("Cancel"), Role::cancel}},
            this);
        switch (ask.choose()) {
            case 0: return false;
            case 1: return true;
            default: return std::nullopt;
        }
    });
    if (outcome.imported)
        HUD::show(outcome.title, QStringLiteral("square.and.arrow.down"), outcome.detail);
    else if (!outcome.title.isEmpty())
        ConfirmationDialog(ConfirmationDialog::Symbol::warning, outcome.title, outcome.detail,
                           {{QStringLiteral("OK"), Role::primary}}, this)
            .choose();
}

void SnippetsSettingsPage::exportLibrary() {
    const QString path = FileDialogs::saveFile(
        this, QStringLiteral("Export snippets"), QStringLiteral("Quillmar Snippets.json"),
        QStringLiteral("Snippet library (*.json)"), QStringLiteral("json"));
    if (path.isEmpty()) return;
    SnippetLibraryFile file;
    file.groups = m_store->groups();
    file.snippets = m_store->snippets();
    QString error;
    if (!AtomicFile::write(path, file.encoded(), &error)) {
        ConfirmationDialog(ConfirmationDialog::Symbol::warning, QStringLiteral("Couldn't export snippets"),
                           error.isEmpty() ? QStringLiteral("The file couldn't be saved.")
                                           : error.left(1).toUpper() + error.mid(1) + u'.',
                           {{QStringLiteral("OK"), ConfirmationDialog::Role::primary}}, this)
            .choose();
        return;
    }
    HUD::show(
        QStringLiteral("Exported ") + QString::number(file.snippets.size()) + QStringLiteral(" snippets"),
        QStringLiteral("square.and.arrow.up"), QFileInfo(path).fileName());
}

void SnippetsSettingsPage::rebuildExcluded() {
    for (QWidget* row : m_excludedRows) row->deleteLater();
    m_excludedRows.clear();
    Snippets* store = m_store;
    const QPointer<SnippetsSettingsPage> page(this);
    auto write = [store, page](const QStringList& list) {
        store->setExcludedApps(list);
        if (!page) return;
        // The row that asked for the change is still delivering its click.
        QMetaObject::invokeMethod(
            page.data(), [p = page.data()] { p->rebuildExcluded(); }, Qt::QueuedConnection);
    };
    if (store->excludedApps().isEmpty()) {
        // In a layout, so the line gets a row's padding like the rows that replace it.
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("noExcludedApps"));
        auto* line = new QVBoxLayout(empty);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(
            new TextLabel(QStringLiteral("No apps yet"), Theme::rowTitle(), TextStyle::secondary));
        m_excludedRows.push_back(empty);
    }
    for (QWidget* row :
         appListRows([store] { return store->excludedApps(); }, write, QStringLiteral("addExcludedApp")))
        m_excludedRows.push_back(row);
    for (QWidget* row : m_excludedRows) m_excluded->addRow(row);
}

void SnippetsSettingsPage::edit(std::optional<TextSnippet> snippet) {
    SnippetEditorSheet sheet(*m_store, snippet, this);
    if (sheet.exec() != QDialog::Accepted) return;
    if (sheet.deleted())
        m_store->remove(sheet.result().id);
    else
        m_store->update(sheet.result());
}

}  // namespace quillmar
