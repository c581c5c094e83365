#include "Features/Tools/ScratchpadSettingsView.h"

#include "Core/FeatureStore.h"
#include "Core/WindowRouter.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Tools/ToolsSettings.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsEnvironment.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

namespace quillmar {

ScratchpadSettingsView::ScratchpadSettingsView(QWidget* parent) : SettingsForm(parent) {
    setObjectName(QStringLiteral("scratchpadSettingsPage"));
    const SettingsEnvironment& env = SettingsEnvironment::current();
    ScratchpadStore* store = env.scratchpad;
    FeatureStore* features = env.features;
    ToolsSettings& settings = ToolsSettings::shared();

    FormSection* first = addSection();
    if (!env.settingsFocus) first->addRow(new FeatureToggleRow(FeatureID::scratchpad));
    auto* notesValue = new QWidget;
    auto* notesRow = new QHBoxLayout(notesValue);
    notesRow->setContentsMargins(0, 0, 0, 0);
    auto* count = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary, notesValue);
    count->setObjectName(QStringLiteral("scratchpadNoteCount"));
    auto* openWindow = new QPushButton(QStringLiteral("Open Scratchpad"), notesValue);
    connect(openWindow, &QPushButton::clicked, this,
            [] { WindowRouter::shared().open(WindowRouter::Destination::scratchpad); });
    auto* quick = new QPushButton(QStringLiteral("Quick note"), notesValue);
    connect(quick, &QPushButton::clicked, this, [] { QuickNoteController::shared().show(); });
    notesRow->addWidget(count);
    notesRow->addWidget(openWindow);
    notesRow->addWidget(quick);
    first->addLabeledRow(QStringLiteral("Notes"), notesValue);
    auto* problem = new QWidget;
    auto* problemRow = new QHBoxLayout(problem);
    problemRow->setContentsMargins(0, 0, 0, 0);
    auto* problemIcon = new QLabel(problem);
    problemIcon->setPixmap(
        Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, Theme::orange(), 2));
    auto* problemText = new TextLabel({}, Theme::rowSubtitle(), TextStyle::custom, problem);
    problemText->setObjectName(QStringLiteral("scratchpadSaveProblem"));
    problemText->setColor(Theme::orange());
    problemText->setMaxLines(0);
    problemRow->addWidget(problemIcon);
    problemRow->addWidget(problemText, 1);
    first->addRow(problem);

    QPointer<ScratchpadStore> guard(store);
    auto refresh = [guard, features, count, notesValue, problem, problemText, first] {
        const qsizetype n = guard ? guard->notes().size() : 0;
        count->setText(n == 1 ? QStringLiteral("1 note") : QStringLiteral("%1 notes").arg(n));
        notesValue->setEnabled(features && features->isEnabled(FeatureID::scratchpad));
        const auto issue = guard ? guard->saveProblem() : std::nullopt;
        problem->setVisible(bool(issue));
        if (issue) problemText->setText(*issue);
        first->updateVisibility();
    };
    if (store) {
        connect(store, &ScratchpadStore::notesChanged, this, refresh);
        connect(store, &ScratchpadStore::saveProblemChanged, this, refresh);
    }
    if (features) connect(features, &FeatureStore::enabledChanged, this, refresh);
    refresh();

    FormSection* editor = addSection(QStringLiteral("Editor"));
    auto* sizeValue = new QWidget;
    auto* sizeRow = new QHBoxLayout(sizeValue);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(12);
    auto* slider = new QSlider(Qt::Horizontal, sizeValue);
    slider->setObjectName(QStringLiteral("noteFontSize"));
    slider->setRange(10, 22);
    slider->setSingleStep(1);
    slider->setFixedWidth(180);
    auto* sizeText = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary, sizeValue);
    sizeText->setFixedWidth(44);
    sizeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(slider);
    sizeRow->addWidget(sizeText);
    auto showSize = [slider, sizeText] {
        const int size = int(std::lround(ToolsSettings::shared().noteFontSize.get()));
        QSignalBlocker block(slider);
        slider->setValue(size);
        sizeText->setText(QStringLiteral("%1 pt").arg(size));
    };
    connect(slider, &QSlider::valueChanged, this, [](int v) { ToolsSettings::shared().noteFontSize.set(v); });
    connect(&settings.noteFontSize, &SettingSignals::changed, this, showSize);
    showSize();
    editor->addLabeledRow(QStringLiteral("Text size"), sizeValue);
    bindSwitch(editor->addToggle(QStringLiteral("Monospaced font"), false, {}), settings.noteMonospaced);
    bindSwitch(editor->addToggle(QStringLiteral("Check spelling while typing"), false, {}),
               settings.noteSpellCheck);
    QComboBox* layout = editor->addPicker(
        QStringLiteral("Open notes in"),
        {QStringLiteral("Edit"), QStringLiteral("Side by side"), QStringLiteral("Preview")},
        int(settings.noteLayout()),
        [](int index) { ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout(index)); });
    layout->setObjectName(QStringLiteral("noteLayoutPicker"));
    connect(&settings.noteLayoutRaw, &SettingSignals::changed, layout, [layout] {
        QSignalBlocker block(layout);
        layout->setCurrentIndex(int(ToolsSettings::shared().noteLayout()));
    });

    FormSection* quickNote = addSection(
        QStringLiteral("Quick note"),
        QStringLiteral(
            "The quick note is a small window for the note you're working on. Open it from the panel's "
            "Tools tab, the island or the Scratchpad toolbar. Esc closes it."));
    SwitchButton* onTop =
        quickNote->addToggle(QStringLiteral("Keep the quick note above other windows"), true, {});
    bindSwitch(onTop, settings.quickNoteOnTop);
    connect(onTop, &QAbstractButton::clicked, this, [] { QuickNoteController::shared().applyLevel(); });

    FormSection* keyboard = addSection(
        QStringLiteral("Keyboard"),
        QStringLiteral(
            "Notes are saved on this computer in a private file a moment after you stop typing. Press "
            "Return in a list to continue it, and click task boxes in the preview to tick them."));
    for (const auto& [label, value] :
         {std::pair{QStringLiteral("Formatting"),
                    QStringLiteral("Ctrl+B bold · Ctrl+I italic · Ctrl+L checklist")},
          std::pair{QStringLiteral("Views"),
                    QStringLiteral("Ctrl+1 edit · Ctrl+2 side by side · Ctrl+3 preview")},
          std::pair{QStringLiteral("Tabs"), QStringLiteral("Ctrl+N new note · Shift+Ctrl+W close tab")}})
        keyboard->addLabeledRow(label, new TextLabel(value, Theme::rowSubtitle(), TextStyle::secondary));
}

}  // namespace quillmar
