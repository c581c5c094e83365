#pragma once

#include "Features/Clipboard/ClipAnalysis.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/ClipboardViews.h"

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

/// A short table of labelled values; facts without a value are left out.
QWidget* makeFacts(const std::vector<std::pair<QString, std::optional<QString>>>& facts,
                   QWidget* parent = nullptr);

/// One clip in full beside the picker's list: a header naming its kind, origin
/// and age, and a preview chosen by kind.
class ClipPreviewPane : public QWidget {
    Q_OBJECT
public:
    ClipPreviewPane(ClipContext context, const ClipItem& item, QWidget* parent = nullptr);
    static QString kindTitle(const ClipItem& item, const ClipInfo& info);
    QString headerTitle() const { return m_title; }

private:
    QString m_title;
};

/// The text of a clip (at most 60,000 characters drawn) with its counts.
class TextPreview : public QWidget {
    Q_OBJECT
public:
    TextPreview(const QString& text, bool monospaced, QWidget* parent = nullptr);
    static QString countsLine(const ClipAnalysis::TextStats& stats);
    static constexpr int kMaxDrawn = 60000;
};

/// A link with its site, title, tracking notice and "Open Link".
class LinkPreview : public QWidget {
    Q_OBJECT
public:
    LinkPreview(ClipContext context, const QString& link, QWidget* parent = nullptr);
};

/// A colour: a swatch and its written forms with copy buttons.
class ColorPreview : public QWidget {
    Q_OBJECT
public:
    ColorPreview(ClipContext context, const ClipColor& color, QWidget* parent = nullptr);
    /// The label and value of each row, in order.
    static std::vector<std::pair<QString, QString>> formats(const ClipColor& color);
};

/// One file's thumbnail and facts, or a list of several files.
class FilesPreview : public QWidget {
    Q_OBJECT
public:
    explicit FilesPreview(const QStringList& paths, QWidget* parent = nullptr);
};

}  // namespace quillmar
