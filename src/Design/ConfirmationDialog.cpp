#include "Design/ConfirmationDialog.h"

#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {
constexpr int kWidth = 280;
}

ConfirmationDialog::ConfirmationDialog(const QString& title, const QString& message, const QString& action,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"confirmDestructive"_s);
    setWindowTitle(u"Quillmar"_s);
    // A question, not a window to arrange: a title and a close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(0);
    m_symbol = new SymbolView(u"exclamationmark.triangle"_s, 30, TextStyle::custom, this);
    m_symbol->setBoxSize(44);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    QFont bold = Theme::rowTitle();
    bold.setWeight(QFont::DemiBold);
    m_title = new TextLabel(title, bold, TextStyle::primary, this);
    m_title->setObjectName(u"confirmTitle"_s);
    m_title->setMaxLines(0);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_title);

    m_message = new TextLabel(message, Theme::rowSubtitle(), TextStyle::secondary, this);
    m_message->setObjectName(u"confirmMessage"_s);
    m_message->setMaxLines(0);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (message.isEmpty()) {
        m_message->hide();
    } else {
        column->addSpacing(6);
        column->addWidget(m_message);
    }
    column->addSpacing(18);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_action = new QPushButton(action, this);
    m_action->setObjectName(u"confirmAction"_s);
    for (QPushButton* b : {m_cancel, m_action}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(28);
        buttons->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, b] {
            m_clicked = b;
            if (b == m_action)
                accept();
            else
                reject();
        });
    }
    // Return answers the safe choice: a destructive action takes a deliberate click.
    m_action->setAutoDefault(false);
    m_cancel->setDefault(true);
    column->addLayout(buttons);
    // The wrapped texts' height at the one width: no stretch between the parts.
    setFixedSize(kWidth, column->totalHeightForWidth(kWidth));

    paintColours();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &ConfirmationDialog::paintColours);
}

QString ConfirmationDialog::text() const { return m_title->text(); }
QString ConfirmationDialog::informativeText() const { return m_message->text(); }
QList<QAbstractButton*> ConfirmationDialog::buttons() const { return {m_action, m_cancel}; }

bool ConfirmationDialog::ask() {
    m_clicked = nullptr;
    setWindowFlag(Qt::WindowStaysOnTopHint);
    m_cancel->setFocus();
    // The application runs without a window of its own in front: the question comes forward
    // once shown (shown by the modal loop, so it is modal).
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
    exec();
    return m_clicked == m_action;
}

void ConfirmationDialog::paintColours() {
    m_symbol->setColor(Theme::orange());
    // A style sheet's colour is fixed when it is set: set again when the appearance changes.
    // Both buttons are plain, Cancel too though it answers Return; the action's title is red.
    const auto rgba = [](const QColor& c) {
        return u"rgba(%1,%2,%3,%4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    const QString plain =
        u"QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:6px;padding:4px 14px;%6}"
        "QPushButton:hover{background:%4;}QPushButton:pressed{background:%5;}"_s;
    const auto look = [&](const QColor& ink, const QString& extra) {
        return plain.arg(rgba(Theme::primary(0.07)), rgba(ink), rgba(Theme::primary(0.14)),
                         rgba(Theme::primary(0.11)), rgba(Theme::primary(0.15)), extra);
    };
    m_cancel->setStyleSheet(look(Theme::label(), QString()));
    m_action->setStyleSheet(look(Theme::red(), QString()));
}

}  // namespace quillmar
