#include "support/LookCheck.h"

#include "Design/PopUpButton.h"
#include "Design/TextLabel.h"
#include "Settings/SettingsForm.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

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

/// What a person calls `widget`: its text, tooltip, accessible name or object name.
QString nameOf(QWidget* widget) {
    QString text;
    if (auto* label = qobject_cast<TextLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* box = qobject_cast<QComboBox*>(widget)) text = box->currentText();
    for (const QString& other : {widget->toolTip(), widget->accessibleName(), widget->objectName(),
                                 QString::fromLatin1(widget->metaObject()->className())})
        if (text.isEmpty()) text = other;
    return QStringLiteral("\"%1\"").arg(text);
}

/// What `widget` looks like where it is shown in its window, on the window's colour, and the
/// number of image pixels a point.
std::pair<QImage, double> shownImage(QWidget* widget, const QRect& margin = {}) {
    QWidget* window = widget->window();
    const QRect area = QRect(widget->mapTo(window, QPoint()), widget->size())
                           .adjusted(margin.left(), margin.top(), margin.right(), margin.bottom());
    const QPixmap grab = window->grab(area);
    QImage image(grab.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(grab.devicePixelRatio());
    image.fill(window->palette().color(QPalette::Window));
    QPainter(&image).drawPixmap(0, 0, grab);
    return {image, grab.devicePixelRatio()};
}

/// Inside a scroll area's view: what scrolls there is not laid out by the page around it.
bool insideScrolledView(QWidget* widget, QWidget* root) {
    for (QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
            return true;
    return false;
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
        "Privacy & Security|System Audio Recording|Full Disk Access|in Terminal|Dynamic Island|"
        "^Messages$|^Wired$|^Compressed$)\\b|\\.app or \\.bundle|\u2423"));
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
            out << QStringLiteral("\"%1\" says \"%2\"").arg(text, match.captured(0));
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

QStringList arrowlessPopUps(QWidget* root) {
    QStringList out;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || widget->width() <= 0 || widget->height() <= 0) continue;
        // Where each kind draws its chevron: a box of its size in the middle of its place, clear
        // of the field's rounded border.
        QPoint centre;
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            const QRect arrow =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
            centre = arrow.isEmpty() ? QPoint(box->width() - 14, box->height() / 2)
                                     : arrow.center() - QPoint(3, 0);
        } else if (widget->property(PopUpButton::kProperty).toBool() ||
                   (qobject_cast<QPushButton*>(widget) && static_cast<QPushButton*>(widget)->menu() &&
                    !static_cast<QPushButton*>(widget)->isFlat() &&
                    !static_cast<QPushButton*>(widget)->text().isEmpty())) {
            // (A flat one is a link in the accent colour whose "…" says it opens more.)
            centre = qobject_cast<QPushButton*>(widget) ? QPoint(widget->width() - 10, widget->height() / 2)
                                                        : QPoint(widget->width() - 14, widget->height() / 2);
        } else {
            continue;
        }
        QRect arrow(0, 0, 12, 12);
        arrow.moveCenter(centre);
        arrow &= widget->rect().adjusted(3, 3, -3, -3);
        // On the window's colour: a translucent button's grab holds its tints in alpha alone.
        QPixmap grab = widget->grab();
        if (qobject_cast<QPushButton*>(widget)) {
            // Its menu's chevron is drawn only as part of the window: looked at there, where in
            // sight (a button scrolled away is seen once scrolled to).
            QWidget* window = widget->window();
            QRect shown = widget->rect();
            for (QWidget* w = widget; w && w != window; w = w->parentWidget())
                shown &= w->parentWidget()->rect().translated(-widget->mapTo(w->parentWidget(), QPoint()));
            if (shown != widget->rect()) continue;
            grab = window->grab(QRect(widget->mapTo(window, QPoint()), widget->size()));
        }
        QImage image(grab.size(), QImage::Format_RGB32);
        image.setDevicePixelRatio(grab.devicePixelRatio());
        image.fill(widget->palette().color(QPalette::Window));
        QPainter(&image).drawPixmap(0, 0, grab);
        const double scale = grab.devicePixelRatio();
        const QRect pixels(QPoint(int(arrow.left() * scale), int(arrow.top() * scale)),
                           QPoint(int(arrow.right() * scale), int(arrow.bottom() * scale)));
        // The field's colour is the one most of the arrow's box has; the chevron is what differs.
        std::map<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x) ++counts[image.pixel(x, y)];
        if (counts.empty()) continue;
        const QRgb field = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first;
        // A disabled button's chevron is as faint as its text.
        const double apart = widget->isEnabled() ? 0.15 : 0.06;
        int ink = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (std::abs(QColor(image.pixel(x, y)).lightnessF() - QColor(field).lightnessF()) > apart)
                    ++ink;
        if (ink < int(4 * scale * scale))
            out << QStringLiteral(
                       "the pop-up button %1 has no arrow (%2 pixels apart from its field in %3x%4 at %5,%6)")
                       .arg(nameOf(widget))
                       .arg(ink)
                       .arg(pixels.width())
                       .arg(pixels.height())
                       .arg(pixels.left())
                       .arg(pixels.top());
    }
    return out;
}

QStringList crampedRows(QWidget* root) {
    QStringList out;
    const int padding = FormSection::kRowPadding;
    for (QWidget* card : root->findChildren<QWidget*>(QStringLiteral("formCard"))) {
        auto* section = qobject_cast<FormSection*>(card->parentWidget());
        if (!section || !card->isVisibleTo(root) || !card->layout()) continue;
        // Each visible row with its place on the card, where the separator above it runs.
        std::vector<std::pair<QWidget*, QRect>> rows;
        for (int i = 0; i < section->rowCount(); ++i)
            if (QWidget* row = section->rowAt(i); row && row->isVisibleTo(card))
                rows.emplace_back(row, card->layout()->itemAt(i)->geometry());
        for (size_t i = 0; i < rows.size(); ++i) {
            // The lines around the row: the separator at its top (the card's edge above the first)
            // and the next row's separator (the card's edge below the last).
            const int top = i == 0 ? 0 : rows[i].second.top();
            const int bottom = i + 1 == rows.size() ? card->height() : rows[i + 1].second.top();
            const QRect room(padding, top + padding, card->width() - 2 * padding, bottom - top - 2 * padding);
            // A row that is itself a text or a control counts with what it holds.
            QList<QWidget*> parts = rows[i].first->findChildren<QWidget*>();
            parts.prepend(rows[i].first);
            for (QWidget* part : parts) {
                if (!part->isVisibleTo(card) || part->width() <= 0 || insideScrolledView(part, card))
                    continue;
                QRect drawn = part->rect();
                if (auto* label = qobject_cast<TextLabel*>(part)) {
                    if (label->text().isEmpty()) continue;
                    // A label taller than its text keeps it in the middle: the text is what counts.
                    const QFontMetrics fm(label->font());
                    const int lines =
                        label->maxLines() == 1 ? fm.height() : label->heightForWidth(label->width());
                    if (lines < drawn.height())
                        drawn = QRect(0, (drawn.height() - lines) / 2, drawn.width(), lines);
                    const int advance = std::min(fm.horizontalAdvance(label->text()), drawn.width());
                    if (label->alignment() & Qt::AlignRight)
                        drawn.setLeft(drawn.right() - advance);
                    else if (label->alignment() & Qt::AlignHCenter)
                        drawn = QRect(drawn.left() + (drawn.width() - advance) / 2, drawn.top(), advance,
                                      drawn.height());
                    else
                        drawn.setWidth(advance);
                } else if (!qobject_cast<QAbstractButton*>(part) && !qobject_cast<QComboBox*>(part) &&
                           !qobject_cast<QLineEdit*>(part) && !qobject_cast<QAbstractSpinBox*>(part) &&
                           !qobject_cast<QSlider*>(part) && !qobject_cast<QAbstractScrollArea*>(part)) {
                    continue;  // a container: what it holds is looked at itself
                }
                const QRect onCard(part->mapTo(card, drawn.topLeft()), drawn.size());
                if (!room.contains(onCard))
                    out << QStringLiteral(
                               "%1 lies closer than %2 px to the line around its row (%3 of %4 in %5)")
                               .arg(nameOf(part))
                               .arg(padding)
                               .arg(QStringLiteral("%1,%2 %3x%4")
                                        .arg(onCard.x())
                                        .arg(onCard.y())
                                        .arg(onCard.width())
                                        .arg(onCard.height()),
                                    QStringLiteral("row %1").arg(i + 1),
                                    QStringLiteral("%1,%2 %3x%4")
                                        .arg(room.x())
                                        .arg(room.y())
                                        .arg(room.width())
                                        .arg(room.height()));
            }
        }
    }
    return out;
}

QStringList emptyBands(QWidget* root) {
    QStringList out;
    for (QWidget* body : root->findChildren<QWidget*>(QStringLiteral("formBody"))) {
        if (!body->isVisibleTo(root) || !body->layout()) continue;
        for (int i = 0; i < body->layout()->count(); ++i)
            if (QWidget* part = body->layout()->itemAt(i)->widget();
                part && part->isVisibleTo(root) && part->height() == 0)
                out << QStringLiteral("%1 is shown empty").arg(nameOf(part));
    }
    return out;
}

QStringList nestedScrolling(QWidget* root, const QStringList& allowed) {
    QStringList out;
    for (QAbstractScrollArea* inner : root->findChildren<QAbstractScrollArea*>()) {
        if (!inner->isVisibleTo(root) || inner->verticalScrollBar()->maximum() <= 0) continue;
        if (allowed.contains(inner->objectName())) continue;
        for (QWidget* w = inner->parentWidget(); w; w = w->parentWidget())
            if (auto* outer = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
                outer && outer->viewport() == w) {
                out << QStringLiteral("%1 scrolls inside %2, which scrolls itself")
                           .arg(nameOf(inner), nameOf(outer));
                break;
            }
    }
    return out;
}

QStringList needlessScrollBars(QWidget* root) {
    QStringList out;
    for (auto* area : root->findChildren<QScrollArea*>()) {
        QWidget* content = area->widget();
        const QScrollBar* bar = area->verticalScrollBar();
        if (!content || !area->isVisibleTo(root) || !bar->isVisibleTo(root) || bar->maximum() <= 0) continue;
        // The height the content asks for across the whole area, without the bar beside it.
        const int across = area->width() - 2 * area->frameWidth();
        const int needs =
            content->hasHeightForWidth() ? content->heightForWidth(across) : content->sizeHint().height();
        if (needs <= area->height() - 2 * area->frameWidth())
            out << QStringLiteral("%1 shows a scroll bar for content of %2 in %3 points")
                       .arg(nameOf(area))
                       .arg(needs)
                       .arg(area->height());
    }
    return out;
}

QStringList stockFrames(QWidget* root) {
    QStringList out;
    for (auto* bar : root->findChildren<QProgressBar*>()) {
        if (!bar->isVisibleTo(root) || bar->width() < 12 || bar->height() < 4 ||
            visiblePart(bar, root) != bar->rect())
            continue;
        // The design's track is one fill from its top edge to its middle; a stock bar draws a
        // frame round a field of another colour (where its chunk does not cover it): a third
        // colour, neither what it is drawn on (two points above it) nor its middle. Looked at in
        // three places: the rounded end of the design's chunk can lie at one of them.
        const auto [image, scale] = shownImage(bar, QRect(QPoint(0, -2), QPoint(0, 0)));
        const int top = int(2 * scale);
        int framed = 0;
        for (const double across : {1.0 / 3, 1.0 / 2, 2.0 / 3}) {
            const int x = int(bar->width() * across * scale);
            const double behind = lightnessAt(image, x, 0);
            const double middle = lightnessAt(image, x, top + (image.height() - top) / 2);
            for (int y = top; y < top + (image.height() - top) / 2; ++y) {
                const double l = lightnessAt(image, x, y);
                if (std::abs(l - middle) > 0.08 && std::abs(l - behind) > 0.08) {
                    ++framed;
                    break;
                }
            }
        }
        if (framed >= 2)
            out << QStringLiteral("the progress bar %1 is drawn with a frame round its track")
                       .arg(nameOf(bar));
    }
    for (auto* handle : root->findChildren<QSplitterHandle*>()) {
        if (!handle->isVisibleTo(root) || handle->width() < 2 || handle->height() < 2) continue;
        // The design's handle is clear or one even line along it; the stock one a row of dots.
        const QImage image = shownImage(handle).first;
        const bool across = handle->orientation() == Qt::Horizontal;  // a handle between columns
        const int length = across ? image.height() : image.width();
        const int breadth = across ? image.width() : image.height();
        const QColor behind = image.pixelColor(0, 0);
        for (int i = 0; i < breadth; ++i) {
            int ink = 0;
            for (int j = 0; j < length; ++j) {
                const QColor c = across ? image.pixelColor(i, j) : image.pixelColor(j, i);
                if (std::abs(c.lightnessF() - behind.lightnessF()) > 0.08) ++ink;
            }
            if (ink > 0 && ink < length / 2) {
                out << QStringLiteral("the splitter's handle %1 draws the stock grip").arg(nameOf(handle));
                break;
            }
        }
    }
    for (auto* edit : root->findChildren<QAbstractScrollArea*>()) {
        if (!qobject_cast<QPlainTextEdit*>(edit) && !qobject_cast<QTextEdit*>(edit)) continue;
        if (!edit->isVisibleTo(root) || edit->width() < 24 || edit->height() < 24 ||
            visiblePart(edit, root) != edit->rect() || edit->window() != root->window())
            continue;
        // The design's text views are open, on what they are drawn on; the stock one draws a line
        // round its box, apart both from what is outside it (two points off) and from its inside
        // (three points in). Sides seen so along nearly all their length are a frame.
        const auto [image, scale] = shownImage(edit, QRect(QPoint(-2, -2), QPoint(2, 2)));
        const int off = int(2 * scale), in = int(5 * scale);
        const int w = image.width(), h = image.height();
        // Each side: a point on the outside, on the box's edge and inside it, at `t` along the side.
        const auto side = [&](int which, double t) -> std::array<QPoint, 3> {
            const int x = int(off + (w - 2 * off) * t), y = int(off + (h - 2 * off) * t);
            switch (which) {
                case 0: return {QPoint(0, y), QPoint(off, y), QPoint(in, y)};
                case 1: return {QPoint(w - 1, y), QPoint(w - 1 - off, y), QPoint(w - 1 - in, y)};
                case 2: return {QPoint(x, 0), QPoint(x, off), QPoint(x, in)};
                default: return {QPoint(x, h - 1), QPoint(x, h - 1 - off), QPoint(x, h - 1 - in)};
            }
        };
        int framedSides = 0;
        for (int which = 0; which < 4; ++which) {
            int lined = 0, samples = 0;
            for (double t = 0.2; t <= 0.8; t += 0.05, ++samples) {
                const auto [outside, edge, inside] = side(which, t);
                const double l = lightnessAt(image, edge.x(), edge.y());
                if (std::abs(l - lightnessAt(image, outside.x(), outside.y())) > 0.05 &&
                    std::abs(l - lightnessAt(image, inside.x(), inside.y())) > 0.05)
                    ++lined;
            }
            if (lined * 10 >= samples * 8) ++framedSides;
        }
        if (framedSides >= 3)
            out << QStringLiteral("the text view %1 is drawn in the stock frame").arg(nameOf(edit));
    }
    for (auto* frame : root->findChildren<QFrame*>()) {
        const QFrame::Shape shape = frame->frameShape();
        if ((shape != QFrame::HLine && shape != QFrame::VLine) || !frame->isVisibleTo(root) ||
            visiblePart(frame, root) != frame->rect() || frame->window() != root->window())
            continue;
        const bool across = shape == QFrame::HLine;
        if ((across ? frame->width() : frame->height()) < 8) continue;
        // Beside the line, two points off its side, is what it is drawn on.
        const QRect margin = across ? QRect(QPoint(0, -2), QPoint(0, 0)) : QRect(QPoint(-2, 0), QPoint(0, 0));
        const auto [image, scale] = shownImage(frame, margin);
        const QPoint behind = across ? QPoint(image.width() / 2, 0) : QPoint(0, image.height() / 2);
        double darkest = 0;
        for (int i = int(2 * scale); i < (across ? image.height() : image.width()); ++i) {
            const QPoint at = across ? QPoint(behind.x(), i) : QPoint(i, behind.y());
            darkest = std::max(darkest, std::abs(lightnessAt(image, at.x(), at.y()) -
                                                 lightnessAt(image, behind.x(), behind.y())));
        }
        // A separator is a tenth of the ink over its background; the stock line is the full
        // shadow of the palette.
        if (darkest > 0.2)
            out << QStringLiteral("the line %1 is drawn %2 apart from its background, not as a separator")
                       .arg(nameOf(frame))
                       .arg(darkest, 0, 'f', 2);
    }
    return out;
}

QStringList faintTexts(QWidget* root) {
    QStringList out;
    for (auto* label : root->findChildren<QWidget*>()) {
        // Labels, and empty fields by their placeholder.
        QString text;
        if (auto* l = qobject_cast<QLabel*>(label); l && l->pixmap().isNull()) text = l->text();
        if (auto* field = qobject_cast<QLineEdit*>(label); field && field->text().isEmpty())
            text = field->placeholderText();
        // A button that is its icon alone, by its name.
        if (auto* button = qobject_cast<QAbstractButton*>(label);
            button && button->text().isEmpty() && !button->icon().isNull())
            text = QStringLiteral("the icon of ") + nameOf(button);
        if (text.trimmed().isEmpty() || !label->isEnabled() || !label->isVisibleTo(root) ||
            label->width() < 8 || label->height() < 8 || visiblePart(label, root) != label->rect() ||
            label->window() != root->window())
            continue;
        const auto [image, scale] = shownImage(label);
        // A focused field's caret, drawn in the text's ink, is not its placeholder.
        QRect caret;
        if (qobject_cast<QLineEdit*>(label) && label->hasFocus()) {
            const QRect r = label->inputMethodQuery(Qt::ImCursorRectangle).toRect().adjusted(-3, 0, 3, 0);
            caret = QRect(QPoint(int(r.left() * scale), 0), QPoint(int(r.right() * scale), image.height()));
        }
        // The background is the colour most of the label has; its ink is the colour farthest from it.
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!caret.contains(x, y)) ++counts[image.pixel(x, y)];
        const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                    return a.second < b.second;
                                })->first;
        double apart = 0;
        for (const auto& [colour, n] : counts)
            apart = std::max<double>(apart,
                                     std::abs(QColor(colour).lightnessF() - QColor(background).lightnessF()));
        // The faintest level of text the design draws (a hint in the tertiary ink) stands a quarter
        // apart from its background.
        // Nothing of it drawn at all is a label scrolled out of its view or faded out with the
        // chrome it belongs to: not text a person reads there.
        if (apart > 0.005 && apart < 0.15)
            out << QStringLiteral("%1 is hardly apart from its background (%2)")
                       .arg(text.startsWith(QStringLiteral("the icon of "))
                                ? text
                                : QStringLiteral("the text \"%1\"").arg(text.left(40)))
                       .arg(apart, 0, 'f', 2);
    }
    return out;
}

int colouredPixels(const QImage& image, const QRect& area, const QColor& background) {
    const bool tintedBehind = background.hsvSaturationF() > 0.2;
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128 || c.hsvSaturationF() < 0.35 || c.valueF() < 0.25) continue;
            if (tintedBehind) {
                const int apart = std::abs(c.hsvHue() - background.hsvHue());
                if (std::min(apart, 360 - apart) < 30) continue;
            }
            ++n;
        }
    return n;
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
