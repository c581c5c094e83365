#include "Features/Ports/PortsWindow.h"

#include "Base/Shell.h"
#include "Design/Theme.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace quillmar {

QString PortsView::shellLine(const QStringList& arguments) { return Shell::quotedLine(arguments); }

std::optional<QString> PortsView::copiedCommandLine(const PortsStore::Listener& listener) {
    if (!listener.commandLine) return std::nullopt;
    if (listener.arguments.isEmpty()) return listener.commandLine;
    return shellLine(listener.arguments);
}

// ---- PortCommandText

PortCommandText::PortCommandText(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Theme::font(11).pointSizeF());
    setFont(mono);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyPalette();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &PortCommandText::applyPalette);
    setText(text);
}

void PortCommandText::applyPalette() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Theme::secondaryLabel());
    p.setColor(QPalette::Text, Theme::secondaryLabel());
    setPalette(p);
}

void PortCommandText::setMaxLines(int lines) {
    if (lines == m_maxLines) return;
    m_maxLines = lines;
    m_laidOutWidth = -1;
    relayout();
}

PortCommandText::Fit PortCommandText::fit(const QString& command, const QFont& font, int width,
                                          int maxLines) {
    // Arguments may hold line breaks (a script given inline): shown as spaces, so that the lines
    // are the label's own. One character for one keeps the positions of the real text.
    QString text = command;
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    if (width <= 0 || maxLines < 1) return {{text}};
    const auto wrap = [&](const QString& t,
                          QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere) {
        QTextLayout layout(t, font);
        QTextOption option;
        option.setWrapMode(mode);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << t.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        return lines;
    };
    if (QStringList whole = wrap(text); whole.size() <= maxLines) return {whole};
    // Breaking inside words shows all of a command that word breaks leave one line short of
    // room: an "…" there would stand for a character or two and read as one lost at the wrap.
    if (QStringList whole = wrap(text, QTextOption::WrapAnywhere); whole.size() <= maxLines) return {whole};
    // The most characters that fit with the cut: half from the start, half from the end.
    const auto cut = [&](qsizetype keep) { return text.left(keep - keep / 2) + u'…' + text.right(keep / 2); };
    qsizetype low = 0, high = text.size() - 1;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (wrap(cut(mid)).size() <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    return {wrap(cut(low)), low - low / 2, low / 2};
}

QString PortCommandText::original(const QString& command, const Fit& fit, qsizetype start, qsizetype length) {
    // Shown position -> the range of the command it stands for; a wrap's line break stands for
    // nothing.
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype line = 0, at = 0; line < fit.lines.size(); ++line) {
        if (line > 0) ranges.push_back({-1, -1});
        for (qsizetype i = 0; i < fit.lines[line].size(); ++i, ++at) {
            if (fit.head < 0 || at < fit.head) {
                ranges.push_back({at, at + 1});
            } else if (at == fit.head) {
                ranges.push_back({fit.head, command.size() - fit.tail});
            } else {
                const qsizetype o = command.size() - fit.tail + (at - fit.head - 1);
                ranges.push_back({o, o + 1});
            }
        }
    }
    qsizetype from = -1, to = -1;
    for (qsizetype i = std::max<qsizetype>(start, 0); i < std::min<qsizetype>(start + length, ranges.size());
         ++i) {
        if (ranges[size_t(i)].first < 0) continue;
        if (from < 0) from = ranges[size_t(i)].first;
        to = ranges[size_t(i)].second;
    }
    return from < 0 ? QString() : command.mid(from, to - from);
}

QString PortCommandText::selectedOriginal() const {
    if (!hasSelectedText()) return {};
    return original(m_full, m_fit, selectionStart(), selectedText().size());
}

void PortCommandText::relayout() {
    const int w = contentsRect().width();
    if (w == m_laidOutWidth) return;
    m_laidOutWidth = w;
    m_fit = fit(m_full, font(), w, m_maxLines);
    const QString shown = m_fit.lines.join(u'\n');
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
}

void PortCommandText::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The label offers what it shows, with the wrap's breaks and "…": what the selection
    // stands for is offered instead.
    auto* clipboard = QGuiApplication::clipboard();
    if (const QString real = selectedOriginal(); !real.isEmpty() && clipboard->supportsSelection())
        clipboard->setText(real, QClipboard::Selection);
}

void PortCommandText::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedOriginal());
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

QSize PortCommandText::sizeHint() const { return {40, QLabel::sizeHint().height()}; }

QSize PortCommandText::minimumSizeHint() const { return {20, QLabel::minimumSizeHint().height()}; }

void PortCommandText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

}  // namespace quillmar
