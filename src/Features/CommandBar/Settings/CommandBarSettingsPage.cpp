#include "Features/CommandBar/Settings/CommandBarSettingsPage.h"

#include "Core/FloatingPanel.h"
#include "Design/Theme.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Sources/TextInserter.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

struct SourceSwitch {
    CommandSource source;
    const char* title;
    const char* detail;
};
const SourceSwitch kSourceSwitches[] = {
    {CommandSource::apps, "Applications", "Open or switch to apps"},
    {CommandSource::settings, "Settings", "Jump straight to a settings panel"},
    {CommandSource::windows, "Open windows", "Switch to any window by its title"},
    {CommandSource::files, "Files and folders", "By name, in the folders below"},
    {CommandSource::clipboard, "Clipboard history", "Paste something you copied"},
    {CommandSource::snippets, "Text snippets", "Insert a snippet"},
    {CommandSource::actions, "Quillmar actions", "Tools, toggles and window layouts"},
    {CommandSource::emoji, "Emoji", "Type : and a name"},
    {CommandSource::scripts, "Scripts", "Run your own commands"},
    {CommandSource::answer, "Calculator and conversions", "Sums, units and time zones as you type"},
    {CommandSource::web, "Search the web when nothing else fits", "Uses the engine chosen above"},
};

QString scopeTitle(const QString& scope) {
    if (scope == u"~") return u"Home folder"_s;
    return scope;
}

}  // namespace

CommandScriptEditor::CommandScriptEditor(const CommandScript& script, bool isNew, QWidget* parent)
    : QDialog(parent), m_script(script) {
    setObjectName(u"commandScriptEditor"_s);
    setWindowTitle(isNew ? u"New script"_s : u"Edit script"_s);
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_title = new QLineEdit(script.title);
    m_title->setObjectName(u"scriptTitle"_s);
    m_title->setPlaceholderText(u"Name shown in the command bar"_s);
    form->addRow(u"Title"_s, m_title);
    m_symbol = new QLineEdit(script.symbol);
    m_symbol->setObjectName(u"scriptSymbol"_s);
    form->addRow(u"Symbol"_s, m_symbol);
    m_language = new QComboBox;
    m_language->setObjectName(u"scriptLanguage"_s);
    m_language->addItem(CommandScript::label(CommandScript::Language::shell));
    m_language->addItem(u"AppleScript (not available on this system)"_s);
    m_language->setCurrentIndex(script.language == CommandScript::Language::shell ? 0 : 1);
    form->addRow(u"Language"_s, m_language);
    m_output = new QComboBox;
    m_output->setObjectName(u"scriptOutput"_s);
    m_output->addItems({CommandScript::label(CommandScript::Output::hud),
                        CommandScript::label(CommandScript::Output::copy),
                        CommandScript::label(CommandScript::Output::paste),
                        CommandScript::label(CommandScript::Output::none)});
    m_output->setCurrentIndex(int(script.output));
    form->addRow(u"Output"_s, m_output);
    v->addLayout(form);
    m_source = new QPlainTextEdit(script.source);
    m_source->setObjectName(u"scriptSource"_s);
    m_source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_source->setPlaceholderText(u"echo Hello"_s);
    m_source->setMinimumSize(460, 180);
    v->addWidget(m_source, 1);
    auto* note = new QLabel(
        u"Scripts run as you, outside any sandbox, with a two-minute limit. "
        u"Find them by name in the command bar."_s);
    note->setWordWrap(true);
    note->setFont(Theme::caption());
    v->addWidget(note);
    auto* buttons = new QDialogButtonBox;
    auto* run = buttons->addButton(u"Run"_s, QDialogButtonBox::ActionRole);
    run->setObjectName(u"scriptRun"_s);
    auto* save = buttons->addButton(QDialogButtonBox::Save);
    save->setObjectName(u"scriptSave"_s);
    m_save = save;
    buttons->addButton(QDialogButtonBox::Cancel);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (canSave()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(run, &QPushButton::clicked, this, [this] { CommandScriptRunner::run(this->script()); });
    auto update = [this, run] {
        m_save->setEnabled(canSave());
        run->setEnabled(!m_source->toPlainText().trimmed().isEmpty() && m_language->currentIndex() == 0);
    };
    connect(m_title, &QLineEdit::textChanged, this, update);
    connect(m_source, &QPlainTextEdit::textChanged, this, update);
    connect(m_language, &QComboBox::currentIndexChanged, this, update);
    update();
}

bool CommandScriptEditor::canSave() const {
    return !m_title->text().trimmed().isEmpty() && !m_source->toPlainText().trimmed().isEmpty();
}

CommandScript CommandScriptEditor::script() const {
    CommandScript s = m_script;
    s.title = m_title->text().trimmed();
    s.symbol = m_symbol->text().trimmed().isEmpty() ? u"terminal"_s : m_symbol->text().trimmed();
    s.language = m_language->currentIndex() == 0 ? CommandScript::Language::shell
                                                 : CommandScript::Language::appleScript;
    s.output = CommandScript::Output(m_output->currentIndex());
    s.source = m_source->toPlainText();
    return s;
}

namespace {
QString learningFooter(const CommandLearningStore& learning) {
    if (learning.keyInKeyring())
        return u"The command bar remembers what you pick for what you type, so it gets faster to reach. What "
               u"you "
               u"type is kept as keyed codes; their key is kept in your desktop's keyring, apart from them."_s;
    return u"The command bar remembers what you pick for what you type, so it gets faster to reach. What you "
           u"type is kept as keyed codes. No keyring answered, so the key is stored beside them in the "
           u"settings "
           u"file, and whoever can read that file can test what you typed."_s;
}
}  // namespace

CommandBarSettingsPage::CommandBarSettingsPage(CommandPreferences& prefs, CommandLearningStore& learning,
                                               QWidget* parent)
    : SettingsForm(parent), m_prefs(prefs), m_learning(learning) {
    setObjectName(u"commandBarSettings"_s);
    SettingsForm* form = this;

    auto* search = form->addSection(u"Search"_s);
    QStringList engines;
    for (CommandSearchEngine e : CommandSearchEngines::allCases())
        engines.append(CommandSearchEngines::title(e));
    search
        ->addPicker(u"Search with"_s, engines, int(prefs.searchEngine()),
                    [this](int i) { m_prefs.setSearchEngine(CommandSearchEngine(i)); })
        ->setObjectName(u"commandBarEngine"_s);
    bindSwitch(search->addToggle(u"Show a preview of the selected result"_s, prefs.showPreview.get(), {}),
               prefs.showPreview);
    bindSwitch(search->addToggle(u"Offer actions for selected text"_s, prefs.selectionActions.get(), {}),
               prefs.selectionActions);

    auto* sources = form->addSection(u"Search in"_s,
                                     u"Menu commands of other programs cannot be read on this desktop."_s);
    for (const SourceSwitch& entry : kSourceSwitches) {
        const CommandSource source = entry.source;
        auto* toggle = sources->addToggle(
            QString::fromUtf8(entry.title) + u" · "_s + QString::fromUtf8(entry.detail), prefs.isOn(source),
            [this, source](bool on) { m_prefs.setSource(source, on); });
        toggle->setObjectName(u"commandBarSource_"_s + CommandSources::rawValue(source));
    }

    m_scopes =
        form->addSection(u"File search folders"_s,
                         u"File names are searched here. Hidden folders, what is inside application packages "
                         u"and build folders such as node_modules are skipped."_s);
    rebuildScopes();
    connect(&prefs.fileScopes, &SettingSignals::changed, this, &CommandBarSettingsPage::rebuildScopes);

    m_scripts =
        form->addSection(u"Scripts"_s,
                         u"Scripts run as you, outside any sandbox, with a two-minute limit. Find them by "
                         u"name in the command bar."_s);
    rebuildScripts();
    connect(&prefs, &CommandPreferences::scriptsChanged, this, &CommandBarSettingsPage::rebuildScripts);

    auto* learn = form->addSection(u"Learning"_s, learningFooter(learning));
    connect(&learning, &CommandLearningStore::keyPlaceChanged, learn,
            [learn, &learning] { learn->setFooter(learningFooter(learning)); });
    auto* forget = new QPushButton(u"Forget learned ranking…"_s);
    forget->setObjectName(u"commandBarForget"_s);
    learn->addLabeledRow(u"Ranking"_s, forget);
    connect(forget, &QPushButton::clicked, this, [this] {
        const bool confirmed =
            confirmForget
                ? confirmForget()
                : confirmDestructive(u"Forget what the command bar learned?"_s,
                                     u"Results go back to their default order. Your apps, files and settings "
                                     u"aren't touched."_s,
                                     u"Forget"_s);
        if (confirmed) m_learning.reset();
    });
}

void CommandBarSettingsPage::rebuildScopes() {
    m_scopes->clearRows();
    const QStringList scopes = m_prefs.fileScopes.get();
    for (int i = 0; i < scopes.size(); ++i) {
        auto* remove = new QPushButton(u"Stop searching here"_s);
        remove->setObjectName(u"commandBarRemoveScope"_s);
        connect(remove, &QPushButton::clicked, this, [this, i] {
            QStringList list = m_prefs.fileScopes.get();
            if (i < list.size()) list.removeAt(i);
            m_prefs.fileScopes.set(list);
        });
        m_scopes->addLabeledRow(scopeTitle(scopes.at(i)), remove);
    }
    if (scopes.isEmpty())
        m_scopes->addRow(new WrappingLabel(
            u"Add a folder to search files. With none, the command bar doesn't search files."_s,
            Theme::font(13), TextStyle::secondary));
    auto* add = new QPushButton(u"Add folder…"_s);
    add->setObjectName(u"commandBarAddScope"_s);
    connect(add, &QPushButton::clicked, this, [this] {
        std::optional<QString> folder;
        if (chooseFolder)
            folder = chooseFolder();
        else if (const QString chosen =
                     QFileDialog::getExistingDirectory(this, u"Add folder"_s, QDir::homePath());
                 !chosen.isEmpty())
            folder = chosen;
        if (!folder) return;
        QString stored = *folder;
        if (stored == QDir::homePath()) stored = u"~"_s;
        QStringList list = m_prefs.fileScopes.get();
        if (!list.contains(stored)) list.append(stored);
        m_prefs.fileScopes.set(list);
    });
    m_scopes->addRow(add);
}

void CommandBarSettingsPage::rebuildScripts() {
    m_scripts->clearRows();
    const auto& scripts = m_prefs.scripts();
    if (scripts.empty())
        m_scripts->addRow(new TextLabel(u"No scripts yet"_s, Theme::font(13), TextStyle::secondary));
    for (int i = 0; i < int(scripts.size()); ++i) {
        auto* buttons = new QWidget;
        auto* h = new QHBoxLayout(buttons);
        h->setContentsMargins(0, 0, 0, 0);
        for (const QString& name : {u"Run"_s, u"Edit"_s, u"Duplicate"_s, u"Delete"_s}) {
            auto* b = new QPushButton(name);
            b->setObjectName(u"script"_s + name + u"_"_s + QString::number(i));
            h->addWidget(b);
            connect(b, &QPushButton::clicked, this, [this, i, name] {
                std::vector<CommandScript> list = m_prefs.scripts();
                if (i >= int(list.size())) return;
                if (name == u"Run")
                    CommandScriptRunner::run(list[size_t(i)]);
                else if (name == u"Edit")
                    editScript(i);
                else if (name == u"Duplicate") {
                    CommandScript copy = list[size_t(i)];
                    copy.id = QUuid::createUuid();
                    copy.title += u" copy"_s;
                    list.insert(list.begin() + i + 1, copy);
                    m_prefs.setScripts(list);
                } else {
                    list.erase(list.begin() + i);
                    m_prefs.setScripts(list);
                }
            });
        }
        const CommandScript& s = scripts[size_t(i)];
        m_scripts->addLabeledRow(
            s.title + u" · "_s +
                (s.language == CommandScript::Language::shell ? u"Shell"_s : u"AppleScript"_s),
            buttons);
    }
    auto* add = new QPushButton(u"Add script…"_s);
    add->setObjectName(u"commandBarAddScript"_s);
    connect(add, &QPushButton::clicked, this, [this] { editScript(-1); });
    m_scripts->addRow(add);
}

void CommandBarSettingsPage::editScript(int index) {
    std::vector<CommandScript> list = m_prefs.scripts();
    const bool isNew = index < 0 || index >= int(list.size());
    CommandScript script;
    if (!isNew) script = list[size_t(index)];
    std::optional<CommandScript> edited;
    if (runEditor) {
        edited = runEditor(script, isNew);
    } else {
        CommandScriptEditor editor(script, isNew, this);
        if (editor.exec() == QDialog::Accepted) edited = editor.script();
    }
    if (!edited) return;
    if (isNew)
        list.push_back(*edited);
    else
        list[size_t(index)] = *edited;
    m_prefs.setScripts(list);
}

}  // namespace quillmar
