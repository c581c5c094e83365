#include "support/LookCheck.h"

#include "Design/TextLabel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <cmath>

namespace quillmar::test {

namespace {

/// The part of `widget`'s rectangle that its ancestors up to `root` leave visible, in its own coordinates.
QRect visiblePart(QWidget* widget, QWidget* root) {
    QRect visible = widget->rect();
    QPoint offset;  // widget's origin in the current ancestor's coordinates
    for (QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        offset += w->pos();
        QWidget* parent = w->parentWidget();
        if (!parent) break;
        // Content that a scroll area moves out of view is not cut: it scrolls.
        auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent) break;
        visible &= parent->rect().translated(-offset);
    }
    return visible;
}

}  // namespace

QStringList clippedTexts(QWidget* root) {
    QStringList out;
    for (TextLabel* label : root->findChildren<TextLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(root) || label->width() <= 0) continue;
        const QString name = QStringLiteral("\"%1\"").arg(label->text());
        // Measured as well as painted: rows scrolled out of sight were never painted.
        if ((label->wasElided() || label->isCut()) && !label->property("elidesOnPurpose").toBool()) {
            out << name + QStringLiteral(" is elided");
            continue;
        }
        const QFontMetricsF fm(label->font());
        if (label->maxLines() == 1 && label->height() + 1 < std::floor(fm.ascent() + fm.descent())) {
            out << name + QStringLiteral(" is shorter than its line");
            continue;
        }
        // Where the text itself lies: its advance, placed by the alignment.
        const double advance = std::min<double>(fm.horizontalAdvance(label->text()), label->width());
        QRectF text(0, 0, advance, std::min<double>(label->height(), fm.height()));
        text.moveCenter(QPointF(text.center().x(), label->height() / 2.0));
        if (label->maxLines() != 1) text = QRectF(0, 0, advance, label->heightForWidth(label->width()));
        if (label->alignment() & Qt::AlignRight)
            text.moveRight(label->width());
        else if (label->alignment() & Qt::AlignHCenter)
            text.moveLeft((label->width() - advance) / 2.0);
        const QRect visible = visiblePart(label, root);
        const QRect needed = text.toAlignedRect().adjusted(1, 1, -1, -1);  // antialiasing slack
        if (!visible.contains(needed, false) && needed.isValid())
            out << name + QStringLiteral(" runs past the edge of its container");
    }
    // A picker shows whichever of its choices is taken: each must fit its field.
    for (QComboBox* box : root->findChildren<QComboBox*>()) {
        if (!box->isVisibleTo(root) || box->width() <= 0 || box->isEditable()) continue;
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const QFontMetricsF fm(box->font());
        for (int i = 0; i < box->count(); ++i) {
            const QString text = box->itemText(i);
            if (!text.isEmpty() && fm.horizontalAdvance(text) > field.width() + 1)
                out << QStringLiteral("\"%1\" is cut in its picker").arg(text);
        }
        if (!visiblePart(box, root).contains(box->rect().adjusted(1, 1, -1, -1)))
            out << QStringLiteral("the picker \"%1\" runs past the edge of its container")
                       .arg(box->currentText());
    }
    return out;
}

double lightnessAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)).lightnessF(); }

QStringList platformWords(QWidget* root) {
    static const QRegularExpression words(QStringLiteral(
        "\\b([Aa]pp bundles?|Finder|System Settings|System Preferences|this Mac|your Mac|macOS|"
        "Launchpad|Mission Control|camera notch|Messages attachments|All Spaces|current Space|Spaces|"
        "the Dock|Dock icons?|Notch|the notch|Focus(?! follows mouse)|Spotify|Right Option|Right "
        "Command|[Ss]ecure [Ii]nput|secure keyboard entry|displays without a notch|Without a notch|"
        "^Accessibility$|(?:Allow|Needs|needs|Without|under|with) Accessibility|Screen Recording(?! \\d| "
        "\\{)|"
        "Privacy & Security|System Audio Recording|in Terminal)\\b"));
    // Hidden texts too: a tab or section not shown at the moment shows the same words once opened.
    QStringList texts;
    for (TextLabel* label : root->findChildren<TextLabel*>()) texts << label->text();
    for (QLabel* label : root->findChildren<QLabel*>()) texts << label->text();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) texts << button->text();
    for (QComboBox* box : root->findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    QStringList out;
    for (const QString& text : texts)
        if (const auto match = words.match(text); match.hasMatch())
            out << QStringLiteral("\"%1\" says \"%2\"").arg(text, match.captured(1));
    return out;
}

QStringList unreachable(QWidget* root) {
    QStringList out;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->width() <= 0) continue;
        const QRect whole = button->rect().adjusted(1, 1, -1, -1);
        if (visiblePart(button, root).contains(whole)) continue;
        const QString name = !button->text().isEmpty()      ? button->text()
                             : !button->toolTip().isEmpty() ? button->toolTip()
                                                            : button->objectName();
        out << QStringLiteral("the button \"%1\" is cut").arg(name);
    }
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(root)) continue;
        const auto* scroll = qobject_cast<QScrollArea*>(area);
        const bool wider =
            scroll && scroll->widget() && scroll->widget()->width() > area->viewport()->width();
        if (area->horizontalScrollBar()->isVisibleTo(root) || wider)
            out << QStringLiteral("%1 scrolls sideways")
                       .arg(area->objectName().isEmpty() ? QStringLiteral("a list") : area->objectName());
    }
    return out;
}

double meanLightness(const QImage& image) {
    if (image.isNull()) return 0;
    double sum = 0;
    qsizetype n = 0;
    const int step = std::max(1, std::min(image.width(), image.height()) / 64);
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step) {
            sum += lightnessAt(image, x, y);
            ++n;
        }
    return n ? sum / double(n) : 0;
}

}  // namespace quillmar::test
