#include "Design/AppStyle.h"
#include "Design/ColumnWindow.h"
#include "Design/MenuShortcuts.h"
#include "Design/PopUpButton.h"
#include "DesignFixture.h"
#include "support/LookCheck.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOption>
#include <QToolTip>
#include <QVBoxLayout>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class AppStyleTest : public test::DesignTest {
protected:
    void TearDown() override {
        qApp->setStyleSheet(QString());
        test::DesignTest::TearDown();
    }
    /// Saves a rendering for a person to look at and returns it.
    QImage keep(QWidget& w, const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = w.grab().toImage();
        QDir().mkpath(test::outputDirectory() + u"/design"_s);
        image.save(test::outputDirectory() + u"/design/"_s + name + u".png"_s);
        return image;
    }
};

TEST_F(AppStyleTest, StockWidgetsTakeTheAppearancesToneAndFollowItsSwitch) {
    Theme::setDarkOverride(false);
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    ASSERT_TRUE(AppStyle::installed());

    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);  // the style follows without being asked
        const QString suffix = dark ? u"-dark"_s : u"-light"_s;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), WindowTone::pane(dark));
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), Theme::accent(dark));
        EXPECT_EQ(qApp->styleSheet(), AppStyle::styleSheet(dark));

        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* button = new QPushButton(u"Empty Trash"_s);
        auto* combo = new QComboBox;
        combo->addItems({u"Always"_s, u"Never"_s});
        auto* field = new QLineEdit(u"Search"_s);
        auto* bar = new QScrollBar(Qt::Horizontal);
        bar->setRange(0, 100);
        // A default button that cannot be pressed yet: grey text on the accent would be unreadable.
        auto* waiting = new QPushButton(u"Save"_s);
        waiting->setDefault(true);
        waiting->setEnabled(false);
        box->addWidget(waiting);
        for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(combo),
                           static_cast<QWidget*>(field), static_cast<QWidget*>(bar)})
            box->addWidget(w);
        // A progress bar is the design's rounded track, and a line drawn by a frame a separator.
        auto* progress = new QProgressBar;
        progress->setRange(0, 100);
        progress->setValue(40);
        progress->setTextVisible(false);
        auto* rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        auto* row = new QHBoxLayout;
        auto* upright = new QFrame;
        upright->setFrameShape(QFrame::VLine);
        upright->setMinimumHeight(20);
        row->addWidget(new QLabel(u"Quality"_s));
        row->addWidget(upright);
        row->addWidget(new QLabel(u"Size"_s));
        box->addWidget(progress);
        box->addWidget(rule);
        box->addLayout(row);
        window.resize(260, 260);
        window.show();
        const QImage controls = keep(window, u"stock-controls"_s + suffix);
        const QStringList stock = test::stockFrames(&window);
        EXPECT_TRUE(stock.isEmpty()) << (dark ? "dark: " : "light: ") << stock.join(u", "_s).toStdString();
        EXPECT_LE(rule->height(), 1);
        // Each control as it stands on its window.
        const auto part = [&](QWidget* w) { return window.grab(w->geometry()).toImage(); };
        // A stock light control on a dark window (or the reverse) would pull the mean across.
        if (dark) {
            EXPECT_LT(test::meanLightness(controls), 0.3);
            EXPECT_LT(test::meanLightness(part(button)), 0.35);
            EXPECT_LT(test::meanLightness(part(combo)), 0.35);
            EXPECT_LT(test::meanLightness(part(field)), 0.35);
        } else {
            EXPECT_GT(test::meanLightness(controls), 0.8);
            EXPECT_GT(test::meanLightness(part(button)), 0.75);
        }
        EXPECT_NEAR(test::meanLightness(part(waiting)), test::meanLightness(part(button)), 0.08);
        // A rounded border is one even line: no darker specks where its corners meet its edges.
        // (Pictures are in device pixels: the same at any scale.)
        const QImage buttonImage = part(button);
        const int corner = int(std::ceil(6 * buttonImage.devicePixelRatio()));
        double lightest = 1, darkest = 0;
        for (int x = corner; x < buttonImage.width() - corner; ++x) {
            const double l = buttonImage.pixelColor(x, 0).lightnessF();
            lightest = std::min(lightest, l);
            darkest = std::max(darkest, l);
        }
        EXPECT_LT(darkest - lightest, 0.02)
            << "the button's top edge is uneven" << (dark ? " (dark)" : " (light)");
        // A slider is the design's thin track with a round knob, not the stock bevel.
        {
            struct Slider : QSlider {
                using QSlider::QSlider;
                QRect knob() const {
                    QStyleOptionSlider option;
                    initStyleOption(&option);
                    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
                }
            };
            Slider slider(Qt::Horizontal, &window);
            slider.setRange(0, 100);
            slider.setValue(50);
            slider.resize(200, 24);
            slider.show();
            QCoreApplication::processEvents();
            const QRect knob = slider.knob();
            const QImage sliderImage = slider.grab().toImage();
            const double s = sliderImage.devicePixelRatio();
            const QColor behind = WindowTone::pane(dark);
            // Its knob is round: the corner of the square around it shows the window.
            const QColor corner = sliderImage.pixelColor(int(knob.left() * s) + 1, int(knob.top() * s) + 1);
            EXPECT_LT(std::abs(corner.lightnessF() - behind.lightnessF()), 0.05)
                << "the slider's knob is square" << (dark ? " (dark)" : " (light)");
            // Its track is 4 points thick.
            int track = 0;
            for (int y = 0; y < sliderImage.height(); ++y)
                if (std::abs(sliderImage.pixelColor(int(knob.left() * s / 2), y).lightnessF() -
                             behind.lightnessF()) > 0.1)
                    ++track;
            EXPECT_LE(track, int(std::ceil(4 * s))) << "the slider's track is " << track << " pixels thick";
            EXPECT_GE(knob.width(), 18) << "the slider's knob is the stock one";
            EXPECT_GE(track, int(3 * s));
            slider.hide();
        }
        // A pop-up button shows its arrow at its trailing end; without it, it reads as a field.
        QStyleOptionComboBox comboOption;
        comboOption.initFrom(combo);
        const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &comboOption,
                                                           QStyle::SC_ComboBoxArrow, combo);
        ASSERT_FALSE(arrow.isEmpty());
        const QImage comboImage = part(combo);
        const QColor fieldColor = comboImage.pixelColor(comboImage.width() / 2, 2 + comboImage.height() / 2);
        const double scale = comboImage.devicePixelRatio();
        const QRect arrowPixels(QPoint(int(arrow.left() * scale), int(arrow.top() * scale)),
                                arrow.size() * scale);
        int ink = 0;
        for (int y = arrowPixels.top(); y <= arrowPixels.bottom(); ++y)
            for (int x = arrowPixels.left(); x <= arrowPixels.right(); ++x)
                if (std::abs(comboImage.pixelColor(x, y).lightnessF() - fieldColor.lightnessF()) > 0.2) ++ink;
        EXPECT_GT(ink, 6) << "no arrow on the pop-up button" << (dark ? " (dark)" : " (light)");

        QMenu menu;
        menu.addAction(u"Open Quillmar"_s);
        menu.addSeparator();
        menu.addAction(u"Quit Quillmar"_s);
        menu.popup(QPoint(20, 20));
        // Menus draw their own rounded shape on a clear window.
        EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
        const QImage menuImage = keep(menu, u"stock-menu"_s + suffix);
        const QColor middle = menuImage.pixelColor(menuImage.width() / 2, menuImage.height() / 2);
        if (dark)
            EXPECT_LT(middle.lightnessF(), 0.3);
        else
            EXPECT_GT(middle.lightnessF(), 0.85);
        menu.hide();

        QMessageBox alert(QMessageBox::Warning, u"Empty the Trash?"_s, u"This can't be undone."_s,
                          QMessageBox::Cancel);
        alert.addButton(u"Empty Trash"_s, QMessageBox::DestructiveRole);
        alert.show();
        const QImage alertImage = keep(alert, u"stock-alert"_s + suffix);
        if (dark)
            EXPECT_LT(test::meanLightness(alertImage), 0.3);
        else
            EXPECT_GT(test::meanLightness(alertImage), 0.8);
        alert.hide();
    }
}

// A button whose text opens a menu of choices ("Add app…") looks like the pop-up buttons of the
// pickers beside it: the same field and border, and the chevron at its trailing end; plain text
// with a small chevron reads as a label.
// Every control Tab stops at shows the focus ring, the accent-filled default button too (its
// accent border would not show against its own fill), in light and in dark.
TEST_F(AppStyleTest, FocusedControlsShowTheFocusRing) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        QWidget window;
        auto* box = new QHBoxLayout(&window);
        auto* plain = new QPushButton(u"Add files"_s);
        auto* action = new QPushButton(u"Compress"_s);
        action->setDefault(true);
        auto* combo = new QComboBox;
        combo->addItems({u"15 fps"_s, u"24 fps"_s});
        auto* output = new QPushButton(u"Save next to originals"_s);
        auto* picker = new PopUpButton;
        picker->setText(u"Save next to originals"_s);
        for (QWidget* w : std::initializer_list<QWidget*>{plain, action, combo, output, picker}) {
            w->setFocusPolicy(Qt::StrongFocus);
            box->addWidget(w);
        }
        window.show();
        QCoreApplication::processEvents();
        for (QWidget* w : std::initializer_list<QWidget*>{plain, action, combo, output, picker}) {
            window.setFocus();
            QCoreApplication::processEvents();
            const QImage without = w->grab().toImage();
            w->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            ASSERT_TRUE(w->hasFocus());
            const QImage with = w->grab().toImage();
            EXPECT_NE(with, without) << w->metaObject()->className() << " \""
                                     << w->property("text").toString().toStdString() << "\" shows no focus"
                                     << (dark ? " in dark" : " in light");
        }
    }
}

TEST_F(AppStyleTest, MenuButtonsWithTextLookLikeThePickersPopUpButtons) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setDarkOverride(dark);
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* combo = new QComboBox;
        combo->addItem(u"2 seconds"_s);
        auto* button = new PopUpButton(u"Add app\u2026"_s);
        button->setMenu(new QMenu(button));
        box->addWidget(combo);
        box->addWidget(button);
        window.show();
        window.setFocus();  // both unfocused: the focus ring is another look
        const QImage image = keep(window, u"popup-button"_s + (dark ? u"-dark"_s : u"-light"_s));
        const double s = image.devicePixelRatio();
        const auto at = [&](QWidget* w, int x, int y) {
            return image.pixelColor(int((w->x() + x) * s), int((w->y() + y) * s));
        };
        const QColor pane = at(combo, -4, combo->height() / 2);
        const QColor field = at(combo, 4, 4), buttonField = at(button, 4, 4);
        EXPECT_EQ(buttonField, field) << "the button is not filled as a pop-up button is";
        EXPECT_EQ(at(button, button->width() / 2, 0), at(combo, combo->width() / 2, 0))
            << "the button has no border as a pop-up button has";
        EXPECT_NE(at(button, button->width() / 2, 0), pane);
        // The chevron: ink in the last 24 points, none of it past the text's end in a stray corner.
        int ink = 0, corner = 0;
        for (int y = 2; y < button->height() - 2; ++y)
            for (int x = button->width() - 24; x < button->width() - 2; ++x) {
                const bool dot = std::abs(at(button, x, y).lightnessF() - buttonField.lightnessF()) > 0.2;
                ink += dot;
                if (dot && y > button->height() * 3 / 4) ++corner;
            }
        EXPECT_GT(ink, 6) << "no chevron at the button's trailing end";
        EXPECT_EQ(corner, 0) << "the chevron sits in the bottom corner";
        // The chevron sits on the middle line, where the text is centred, as a picker's does.
        const auto chevronMiddle = [&](QWidget* w, const QColor& behind) {
            double sum = 0, weight = 0;
            for (int y = 2; y < w->height() - 2; ++y)
                for (int x = w->width() - 24; x < w->width() - 2; ++x) {
                    const double d = std::abs(at(w, x, y).lightnessF() - behind.lightnessF());
                    if (d > 0.2) sum += y * d, weight += d;
                }
            return weight > 0 ? sum / weight : -1.0;
        };
        for (const auto& [w, behind] : {std::pair<QWidget*, QColor>{button, buttonField}, {combo, field}})
            EXPECT_NEAR(chevronMiddle(w, behind), w->height() / 2.0, 1.5)
                << w->metaObject()->className() << ": the chevron sits off the middle line";
    }
}

// A menu's shortcuts stand right-aligned in one column at the items' trailing padding, clear of
// the menu's edge, whatever their widths: not started right after the longest title.
TEST_F(AppStyleTest, MenuShortcutsAreRightAlignedInsideTheItems) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setDarkOverride(dark);
        QMenu menu;
        menu.addAction(u"Open Quillmar"_s);
        menu.addSeparator();
        QAction* settings = menu.addAction(u"Settings\u2026"_s);
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QAction* quit = menu.addAction(u"Quit Quillmar"_s);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        MenuShortcuts::install(&menu);
        menu.popup(QPoint(20, 20));
        const QImage image = keep(menu, u"menu-shortcuts"_s + (dark ? u"-dark"_s : u"-light"_s));
        const double scale = image.devicePixelRatio();
        // The rightmost ink of each item's row, in points from the menu's right edge.
        const auto inkEnd = [&](QAction* action) {
            const QRect item = menu.actionGeometry(action);
            const QColor behind =
                image.pixelColor(int((item.left() + 4) * scale), int(item.center().y() * scale));
            for (int x = int(item.right() * scale); x > int(item.center().x() * scale); --x)
                for (int y = int((item.top() + 2) * scale); y < int((item.bottom() - 2) * scale); ++y)
                    if (std::abs(image.pixelColor(x, y).lightnessF() - behind.lightnessF()) > 0.25)
                        return menu.width() - x / scale;
            return -1.0;
        };
        const double settingsEnd = inkEnd(settings), quitEnd = inkEnd(quit);
        ASSERT_GT(settingsEnd, 0) << "no shortcut drawn for Settings";
        ASSERT_GT(quitEnd, 0) << "no shortcut drawn for Quit";
        EXPECT_NEAR(settingsEnd, quitEnd, 1.5) << "the shortcuts are not right-aligned";
        EXPECT_GE(quitEnd, 12) << "the shortcut runs to the menu's edge";
        EXPECT_LE(quitEnd, 30) << "the shortcut stands far from the items' end";
        // Still the actions' shortcuts.
        EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        menu.hide();
    }
}

// The highlighted entry of a picker's list is read in light text on the accent, not in
// that light text on the list's own light background.
TEST_F(AppStyleTest, APickersHighlightedEntryStaysReadable) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        QComboBox combo;
        combo.addItems({u"Black overlay"_s, u"Brightness"_s, u"Both"_s});
        combo.resize(200, 28);
        combo.show();
        combo.showPopup();
        QAbstractItemView* view = combo.view();
        ASSERT_TRUE(view);
        ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }));
        const QModelIndex hovered = combo.model()->index(1, 0);
        view->setCurrentIndex(hovered);
        const QRect row = view->visualRect(hovered);
        const QImage image = keep(*view->viewport(), u"combo-popup"_s + (dark ? u"-dark"_s : u"-light"_s));
        double lightest = 0, darkest = 1;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) {
                lightest = std::max(lightest, test::lightnessAt(image, x, y));
                darkest = std::min(darkest, test::lightnessAt(image, x, y));
            }
        EXPECT_GT(lightest - darkest, 0.35) << (dark ? "dark" : "light");
        // The row behind its text is the accent.
        const QColor behind = image.pixelColor(row.right() - 6, row.center().y());
        const QColor accent = Theme::accent(dark);
        EXPECT_LT(std::abs(behind.red() - accent.red()) + std::abs(behind.green() - accent.green()) +
                      std::abs(behind.blue() - accent.blue()),
                  40)
            << (dark ? "dark" : "light");
        combo.hidePopup();
    }
}

}  // namespace
