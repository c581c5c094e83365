#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/IslandSettingsPages.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Settings/SettingsForm.h"
#include "support/QuillmarTest.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using S = IslandSection;

TEST(IslandSettingsPage, NotesAndFocusChoices) {
    DefaultsStore store;
    FeatureStore features(store);
    features.set(FeatureID::timer, false);
    EXPECT_EQ(IslandSettingsView::sectionNote(S::timers, &features),
              u"Turn on Timer in Features to use this."_s);
    features.set(FeatureID::timer, true);
    EXPECT_EQ(IslandSettingsView::sectionNote(S::timers, &features),
              u"Start a countdown and keep an eye on it."_s);

    using Choices = QList<std::pair<QString, QString>>;
    const struct {
        QStringList listed;
        QString stored;
        Choices choices;
    } cases[] = {
        {{}, {}, Choices{{u"None"_s, {}}}},
        // Before the list arrives, and after the stored script was renamed: still shown.
        {{}, u"dnd"_s, Choices{{u"None"_s, {}}, {u"dnd"_s, u"dnd"_s}}},
        {{u"a"_s, u"b"_s},
         u"gone"_s,
         Choices{{u"None"_s, {}}, {u"a"_s, u"a"_s}, {u"b"_s, u"b"_s}, {u"gone"_s, u"gone"_s}}},
        {{u"a"_s, u"b"_s}, u"b"_s, Choices{{u"None"_s, {}}, {u"a"_s, u"a"_s}, {u"b"_s, u"b"_s}}},
    };
    for (const auto& c : cases) EXPECT_EQ(IslandSettingsView::focusChoices(c.listed, c.stored), c.choices);
}

class IslandSettingsPageTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        settings = std::make_unique<IslandSettings>(defaults());
        IslandHub::Context c;
        c.features = features.get();
        c.settings = settings.get();
        c.store = &defaults();
        hub = std::make_unique<IslandHub>(c);
    }

    template <typename T>
    T* find(QWidget& root, const QString& name) {
        auto* w = root.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<IslandSettings> settings;
    std::unique_ptr<IslandHub> hub;
};

TEST_F(IslandSettingsPageTest, ControlsWriteTheSettingsAndFollowThem) {
    IslandSettingsView page(*settings, *hub, features.get());
    page.resize(560, 900);
    page.show();
    for (bool dark : {false, true}) test::renderToFile(page, u"island-settings"_s, dark);

    // Each display's line says where the island shows on it, in this desktop's words.
    const auto lines = page.findChildren<TextLabel*>();
    const auto says = [&](const QString& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](TextLabel* l) { return l->text().contains(text); });
    };
    EXPECT_TRUE(says(u"Main display, island at the top center"_s));
    EXPECT_FALSE(says(u"imulated island"_s));

    // Sections: the ends can't move past themselves; moving the first down swaps it with the second.
    QWidget* first = find<QWidget>(page, u"islandSection.nowPlaying"_s);
    auto moves = first->findChildren<PressableButton*>();
    ASSERT_EQ(moves.size(), 2);
    EXPECT_FALSE(moves[0]->isEnabled());
    EXPECT_TRUE(moves[1]->isEnabled());
    QTest::mouseClick(moves[1], Qt::LeftButton, {}, moves[1]->rect().center());
    EXPECT_EQ(settings->sectionOrder()[0], S::calendar);
    EXPECT_EQ(settings->sectionOrder()[1], S::nowPlaying);
    QWidget* last = find<QWidget>(page, u"islandSection.aiAgents"_s);
    EXPECT_FALSE(last->findChildren<PressableButton*>()[1]->isEnabled());

    // A hidden section keeps its switch and can be shown again.
    settings->setSection(S::tray, false);
    auto* traySwitch = find<QWidget>(page, u"islandSection.tray"_s)->findChild<SwitchButton*>();
    EXPECT_FALSE(traySwitch->isChecked());
    QTest::mouseClick(traySwitch, Qt::LeftButton, {}, traySwitch->rect().center());
    EXPECT_FALSE(settings->hiddenSections().contains(S::tray));

    // The hover delay's text shows the stored value, also outside the slider's range.
    settings->setHoverDelay(3);
    EXPECT_EQ(find<TextLabel>(page, u"islandHoverDelayText"_s)->text(), u"3.00 s"_s);
    find<QSlider>(page, u"islandHoverDelay"_s)->setValue(1);
    EXPECT_DOUBLE_EQ(settings->hoverDelay(), 0.05);
    EXPECT_EQ(find<TextLabel>(page, u"islandHoverDelayText"_s)->text(), u"0.05 s"_s);

    // Focus: a stored script that is not listed stays selected; "None" stores the empty text.
    settings->setFocusShortcut(u"Old script"_s);
    auto* focus = find<QComboBox>(page, u"islandFocusShortcut"_s);
    EXPECT_EQ(focus->currentText(), u"Old script"_s);
    focus->setCurrentIndex(0);
    Q_EMIT focus->activated(0);
    EXPECT_EQ(settings->focusShortcut(), QString());

    // Downloads and the tray.
    EXPECT_NE(page.findChild<QPushButton*>(u"islandWatchDownloads"_s), nullptr);
    EXPECT_EQ(find<TextLabel>(page, u"islandTrayCount"_s)->text(), u"Empty"_s);
    EXPECT_FALSE(find<QPushButton>(page, u"islandTrayClear"_s)->isVisible());
    const QString held = root() + u"/held.txt"_s;
    test::writeText(held, u"x"_s);
    hub->tray().add({QUrl::fromLocalFile(held)});
    EXPECT_EQ(find<TextLabel>(page, u"islandTrayCount"_s)->text(), u"1 held"_s);
    QTest::mouseClick(find<QPushButton>(page, u"islandTrayClear"_s), Qt::LeftButton);
    EXPECT_TRUE(hub->tray().items().isEmpty());
}

TEST_F(IslandSettingsPageTest, MirrorPageNeedsTheFeatureForItsButtonOnly) {
    MirrorSettings mirror(defaults());
    features->set(FeatureID::cameraPreview, false);
    MirrorSettingsView page(mirror, features.get());
    page.resize(560, 600);
    page.show();
    auto* button = find<QPushButton>(page, u"mirrorToggleWindow"_s);
    EXPECT_EQ(button->text(), u"Open camera mirror"_s);
    EXPECT_FALSE(button->isEnabled());
    features->set(FeatureID::cameraPreview, true);
    EXPECT_TRUE(button->isEnabled());
    auto* camera = find<QComboBox>(page, u"mirrorCamera"_s);
    ASSERT_EQ(camera->count(), 1);  // no camera here
    EXPECT_EQ(camera->itemText(0), u"Automatic"_s);
    auto* shape = page.findChildren<QComboBox*>().last();
    shape->setCurrentIndex(1);
    Q_EMIT shape->activated(1);
    EXPECT_EQ(mirror.shape(), MirrorSettings::Shape::circle);
}

}  // namespace
}  // namespace quillmar
