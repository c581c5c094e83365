#include "Features/Files/ShelfSettingsPage.h"

#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Files/Shelf/ShelfController.h"
#include "Features/Files/Shelf/ShelfStore.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/Platform.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsEnvironment.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

QString triggerFooter(FilesPreferences::ShelfTrigger trigger) {
    using T = FilesPreferences::ShelfTrigger;
    switch (trigger) {
        case T::drag:
            return u"Start dragging files, text, links or images in any app and the shelf appears beside the "
                   u"pointer. Drop them on it, then drag them out later."_s;
        case T::shake:
            return u"While dragging, shake the pointer left and right a few times to bring the shelf up beside it."_s;
        case T::edge:
            return u"Drag something toward the left or right edge of the screen and the shelf slides in there."_s;
        case T::manual: return u"The shelf only opens with the shortcut or from the panel's Tools tab."_s;
    }
    return {};
}

}  // namespace

ShelfSettingsPage::ShelfSettingsPage(ShelfController& controller, QWidget* parent)
    : SettingsForm(parent), m_controller(controller) {
    setObjectName(u"shelfSettings"_s);
    FilesPreferences& prefs = controller.preferences();
    QPointer<ShelfController> c(&controller);

    addWidget(new FeatureSwitchSection(FeatureID::shelf, std::nullopt));

    using T = FilesPreferences::ShelfTrigger;
    const std::vector<T> triggers{T::drag, T::shake, T::edge, T::manual};
    FormSection* opening = addSection(u"Opening"_s);
    const int current =
        int(std::find(triggers.begin(), triggers.end(), prefs.shelfTrigger()) - triggers.begin());
    // Where no drag can be seen on this desktop the footer says so instead.
    auto footer = [&prefs] {
        if (auto drags = Platform::services().dragWatch; drags && !drags->isAvailable())
            return drags->unavailableReason() +
                   u" The shelf opens only with the shortcut or the panel here."_s;
        return triggerFooter(prefs.shelfTrigger());
    };
    m_trigger = opening->addPicker(
        u"Show the shelf"_s,
        {u"Next to the pointer when you drag"_s, u"When you shake the pointer while dragging"_s,
         u"When you drag to the edge of the screen"_s, u"Only with the shortcut or the panel"_s},
        current, [c, &prefs, triggers, opening, footer](int index) {
            if (index < 0 || index >= int(triggers.size())) return;
            prefs.setShelfTrigger(triggers[size_t(index)]);
            if (c) c->applyTrigger();
            opening->setFooter(footer());
        });
    m_trigger->setObjectName(u"shelfTrigger"_s);
    const SettingsEnvironment& env = SettingsEnvironment::current();
    if (env.shortcuts) opening->addLabeledRow(u"Shortcut"_s, shortcutRecorder(env, ShortcutAction::shelf));
    opening->setFooter(footer());

    FormSection* dragging =
        addSection(u"Dragging out"_s,
                   u"Dragging out always copies: your files stay where they are. Images and "
                   u"files the shelf saved for you are kept privately until you remove them."_s);
    bindSwitch(dragging->addToggle(u"Remove items once you drag them out"_s,
                                   prefs.shelfRemoveAfterDragOut.get(), {}),
               prefs.shelfRemoveAfterDragOut);
    bindSwitch(dragging->addToggle(u"Hide the shelf when it's empty"_s, prefs.shelfHideWhenEmptied.get(), {}),
               prefs.shelfHideWhenEmptied);

    m_excluded = addSection(u"Don't open while dragging from"_s,
                            u"The shortcut and the panel still open the shelf in these apps."_s);
    refreshExcluded();
    connect(&prefs.shelfExcludedApps, &SettingSignals::changed, this, [this] {
        // The row that asked for the change is still delivering its click.
        QMetaObject::invokeMethod(
            this, [this] { refreshExcluded(); }, Qt::QueuedConnection);
    });

    FormSection* contents = addSection();
    auto* count = new TextLabel({}, Theme::font(13), TextStyle::secondary);
    count->setObjectName(u"shelfCount"_s);
    contents->addLabeledRow(u"On the shelf"_s, count);
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* show = new QPushButton(u"Show the shelf"_s);
    show->setObjectName(u"shelfShow"_s);
    connect(show, &QPushButton::clicked, show, [c] {
        if (c) c->show();
    });
    auto* clear = new QPushButton(u"Clear the shelf\u2026"_s);
    clear->setObjectName(u"shelfClear"_s);
    connect(clear, &QPushButton::clicked, clear, [c] {
        if (c) c->clearAll();
    });
    row->addWidget(show);
    row->addStretch(1);
    row->addWidget(clear);
    contents->addRow(buttons);
    auto refreshCount = [this, count, clear] {
        const int n = int(m_controller.store().items().size());
        count->setText(n == 0 ? u"Nothing"_s : u"%1 of %2 items"_s.arg(n).arg(ShelfStore::kLimit));
        clear->setEnabled(n > 0);
    };
    refreshCount();
    connect(&controller.store(), &ShelfStore::itemsChanged, this, refreshCount);
}

void ShelfSettingsPage::refreshExcluded() {
    for (QWidget* row : m_excludedRows) row->deleteLater();
    m_excludedRows.clear();
    Setting<QStringList>* apps = &m_controller.preferences().shelfExcludedApps;
    m_excludedRows =
        appListRows([apps] { return apps->get(); }, [apps](const QStringList& list) { apps->set(list); },
                    u"shelfAddExcludedApp"_s);
    for (QWidget* row : m_excludedRows) m_excluded->addRow(row);
}

}  // namespace quillmar
