#include "Design/AppStyle.h"
#include "Design/ConfirmationDialog.h"
#include "Design/TextLabel.h"
#include "DesignFixture.h"

#include <QApplication>
#include <QDir>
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
        const int window = QColor(image.pixel(4, 4)).lightness();
        for (QAbstractButton* b : dialog.buttons()) {
            const QColor fill = image.pixelColor(b->geometry().left() + 6, b->geometry().center().y());
            EXPECT_LT(std::abs(fill.lightness() - window), 40) << b->text().toStdString() << " is filled";
        }
        dialog.reject();
    }
}

}  // namespace
