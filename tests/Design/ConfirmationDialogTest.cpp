#include "Design/AppStyle.h"
#include "Design/ConfirmationDialog.h"
#include "Design/TextLabel.h"
#include "DesignFixture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class ConfirmationDialogTest : public test::DesignTest {
protected:
    void TearDown() override {
        qApp->setStyleSheet(QString());
        test::DesignTest::TearDown();
    }
    /// Answers the next question with `answer` once it is up, modal.
    static void answer(const std::function<void(ConfirmationDialog&)>& answer) {
        QTimer::singleShot(0, [answer] {
            auto* dialog = qobject_cast<ConfirmationDialog*>(QApplication::activeModalWidget());
            if (!dialog) return ConfirmationDialogTest::answer(answer);
            answer(*dialog);
        });
    }
};

// The action confirms; Cancel, Return and Escape do not (a destructive action takes a click).
TEST_F(ConfirmationDialogTest, OnlyTheActionConfirmsAndReturnIsCancel) {
    const struct {
        const char* how;
        std::function<void(ConfirmationDialog&)> act;
        bool confirmed;
    } cases[] = {
        {"action", [](ConfirmationDialog& d) { d.actionButton()->click(); }, true},
        {"cancel", [](ConfirmationDialog& d) { d.cancelButton()->click(); }, false},
        {"return", [](ConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, false},
        {"escape", [](ConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ConfirmationDialog dialog(u"Clear the history?"_s, u"This can't be undone."_s, u"Clear History"_s);
        EXPECT_EQ(dialog.buttons(), (QList<QAbstractButton*>{dialog.actionButton(), dialog.cancelButton()}));
        answer(c.act);
        EXPECT_EQ(dialog.ask(), c.confirmed);
    }
}

// A long question and explanation wrap whole inside the dialog's one width, light and dark;
// the renderings are kept for a person to look at.
TEST_F(ConfirmationDialogTest, LongTextsWrapWholeInBothAppearances) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        ConfirmationDialog dialog(u"Move “Quarterly report final version (2) copy.pdf” to the Trash?"_s,
                                  u"You can put it back from the Trash until it is emptied. Other windows "
                                  "that show it will close."_s,
                                  u"Move to Trash"_s);
        dialog.show();
        QCoreApplication::processEvents();
        for (auto* label : dialog.findChildren<TextLabel*>()) {
            EXPECT_FALSE(label->isCut()) << label->text().toStdString();
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_LE(label->geometry().bottom(), dialog.actionButton()->geometry().top());
        }
        EXPECT_LE(dialog.height(), 320);  // no stretch between the parts
        const QImage image = dialog.grab().toImage();
        QDir().mkpath(test::outputDirectory() + u"/design"_s);
        image.save(test::outputDirectory() + u"/design/confirmation-"_s + (dark ? u"dark"_s : u"light"_s) +
                   u".png"_s);
        // The action's title is red, Cancel's is not; neither button is filled like a default.
        const auto reds = [&](QAbstractButton* b) {
            int n = 0;
            const QRect r = b->geometry();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    n += c.red() > 180 && c.green() < 110 && c.blue() < 110;
                }
            return n;
        };
        EXPECT_GT(reds(dialog.actionButton()), 40);
        EXPECT_EQ(reds(dialog.cancelButton()), 0);
        const int window = QColor(image.pixel(image.width() / 2, 6)).lightness();
        for (QAbstractButton* b : dialog.buttons()) {
            const QColor fill = image.pixelColor(b->geometry().left() + 6, b->geometry().center().y());
            EXPECT_LT(std::abs(fill.lightness() - window), 40) << b->text().toStdString() << " is filled";
        }
        dialog.reject();
    }
}

// A question answers Return with its primary button, filled with the accent; Escape and the
// close box give no answer; three answers stand in their order, the first on top.
TEST_F(ConfirmationDialogTest, AQuestionAnswersReturnWithItsPrimaryButton) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    using Role = ConfirmationDialog::Role;
    const QList<ConfirmationDialog::Choice> three{
        {u"Save"_s, Role::primary}, {u"Cancel"_s, Role::cancel}, {u"Don't Save"_s, Role::destructive}};
    const struct {
        const char* how;
        std::function<void(ConfirmationDialog&)> act;
        int chosen;
    } cases[] = {
        {"return", [](ConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, 0},
        {"escape", [](ConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, -1},
        {"cancel", [](ConfirmationDialog& d) { d.buttons()[1]->click(); }, 1},
        {"third", [](ConfirmationDialog& d) { d.buttons()[2]->click(); }, 2},
        {"closed", [](ConfirmationDialog& d) { d.close(); }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ConfirmationDialog dialog(ConfirmationDialog::Symbol::warning, u"Save your changes to “Shot”?"_s,
                                  u"Your marks are lost if you don't save them."_s, three);
        EXPECT_EQ(dialog.defaultButton(), dialog.buttons()[0]);
        EXPECT_EQ(dialog.cancelButton(), dialog.buttons()[1]);
        int told = -2;
        QObject::connect(&dialog, &ConfirmationDialog::answered, [&] { told = dialog.clickedIndex(); });
        answer(c.act);
        EXPECT_EQ(dialog.choose(), c.chosen);
        EXPECT_EQ(told, c.chosen);
        const QList<QAbstractButton*> b = dialog.buttons();
        EXPECT_LT(b[0]->geometry().bottom(), b[1]->geometry().top());
        EXPECT_LT(b[1]->geometry().bottom(), b[2]->geometry().top());
    }
}

// A question and a notice in light and dark: the default filled with the accent, a notice's one
// button across the width, nothing cut. The pictures
// are kept for a person to look at.
TEST_F(ConfirmationDialogTest, QuestionsAndNoticesShowTheirDefaultFilled) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    using Role = ConfirmationDialog::Role;
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        ConfirmationDialog question(
            ConfirmationDialog::Symbol::question, u"Adjust Teams?"_s,
            u"When Teams shares your screen with sound, it leaves its own audio out."_s,
            {{u"Adjust"_s, Role::primary}, {u"Cancel"_s, Role::cancel}});
        ConfirmationDialog notice(ConfirmationDialog::Symbol::information, u"Some settings were left out"_s,
                                  u"gif.width (out of range)"_s, {{u"OK"_s, Role::primary}});
        for (ConfirmationDialog* d : {&question, &notice}) {
            d->show();
            QCoreApplication::processEvents();
            for (auto* label : d->findChildren<TextLabel*>())
                EXPECT_FALSE(label->isCut()) << label->text().toStdString();
            const QImage image = d->grab().toImage();
            QDir().mkpath(test::outputDirectory() + u"/design"_s);
            image.save(test::outputDirectory() + u"/design/"_s + d->text().left(6).replace(u' ', u'-') +
                       (dark ? u"-dark"_s : u"-light"_s) + u".png"_s);
            // The default is filled with the accent, far from the window's tone; others are plain.
            const int window = QColor(image.pixel(image.width() / 2, 6)).lightness();
            for (QAbstractButton* b : d->buttons()) {
                const QColor fill = image.pixelColor(b->geometry().left() + 6, b->geometry().center().y());
                const int apart = std::abs(fill.lightness() - window);
                if (b == d->defaultButton()) {
                    EXPECT_GT(apart, 100) << b->text().toStdString() << " is not filled";
                    EXPECT_LT(std::abs(fill.lightness() - Theme::accent().lightness()), 30);
                } else {
                    EXPECT_LT(apart, 40) << b->text().toStdString() << " is filled";
                }
            }
            d->hide();
        }
        // Side by side, the default on the right; a lone button takes the width.
        EXPECT_LT(question.cancelButton()->geometry().right(), question.defaultButton()->geometry().left());
        EXPECT_EQ(question.cancelButton()->geometry().top(), question.defaultButton()->geometry().top());
        EXPECT_GT(notice.defaultButton()->width(), notice.width() / 2);
    }
}

// A question that asks for a name: its field has the keyboard with the first text selected, so
// typing replaces it; Return answers the primary button with what was typed, Escape nothing.
// The field sits between the texts and the buttons, inside the panel, light and dark.
TEST_F(ConfirmationDialogTest, ANameAskedForIsTypedAndAnsweredWithTheKeyboard) {
    AppStyle::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    using Role = ConfirmationDialog::Role;
    const struct {
        const char* how;
        Qt::Key key;
        int chosen;
    } cases[] = {{"return", Qt::Key_Return, 0}, {"escape", Qt::Key_Escape, -1}};
    for (bool dark : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.how) + (dark ? " dark" : " light"));
            Theme::setDarkOverride(dark);
            ConfirmationDialog prompt(ConfirmationDialog::Symbol::question, u"Rename group"_s, QString(),
                                      {{u"Rename"_s, Role::primary}, {u"Cancel"_s, Role::cancel}});
            const int without = prompt.height();
            QLineEdit* field = prompt.addTextField(u"Name"_s, u"Letters"_s);
            EXPECT_GE(prompt.height(), without + field->minimumHeight());
            answer([&](ConfirmationDialog& d) {
                // The field the dialog gives the keyboard to when it is active.
                EXPECT_EQ(d.focusWidget(), field);
                QTest::keyClicks(field, u"Mail"_s);
                QTest::keyClick(field, c.key);
            });
            EXPECT_EQ(prompt.choose(), c.chosen);
            EXPECT_EQ(prompt.textValue(), u"Mail"_s);
            const QRect f = field->geometry();
            EXPECT_GT(f.top(), prompt.findChild<TextLabel*>(u"confirmTitle"_s)->geometry().bottom());
            EXPECT_LT(f.bottom(), prompt.defaultButton()->geometry().top());
            EXPECT_TRUE(prompt.rect().contains(f));
            if (c.chosen == 0) {
                QDir().mkpath(test::outputDirectory() + u"/design"_s);
                prompt.show();
                QCoreApplication::processEvents();
                prompt.grab().save(test::outputDirectory() + u"/design/name-prompt-"_s +
                                   (dark ? u"dark"_s : u"light"_s) + u".png"_s);
                prompt.hide();
            }
        }
}

// Texts replaced while the alert is up (a notice that gathers problems) keep reading whole:
// the alert grows with them.
TEST_F(ConfirmationDialogTest, ReplacedTextsResizeTheAlert) {
    ConfirmationDialog notice(ConfirmationDialog::Symbol::warning, u"Settings couldn't be read"_s, QString(),
                              {{u"OK"_s, ConfirmationDialog::Role::primary}});
    notice.show();
    const int first = notice.height();
    notice.setText(u"Some of your data couldn't be read or saved"_s);
    notice.setInformativeText(
        u"Quillmar couldn't read /home/ada/.config/Quillmar/com.quillmar.app.plist "
        "(it is damaged).\n\nQuillmar can't write /home/ada/.local/share/Quillmar/"
        "scratchpad.json (the disk is full)."_s);
    QCoreApplication::processEvents();
    EXPECT_GT(notice.height(), first + 60);
    for (auto* label : notice.findChildren<TextLabel*>()) {
        EXPECT_FALSE(label->isCut()) << label->text().toStdString();
        EXPECT_LE(label->geometry().bottom(), notice.defaultButton()->geometry().top());
    }
}

}  // namespace
