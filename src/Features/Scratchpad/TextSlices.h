#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>

namespace quillmar::Markdown {

/// Many short strings written into one allocation: each piece is a QString of its own that
/// shares the buffer and keeps it alive, instead of a heap block per string. A piece ends with
/// '\0' like any QString, and one changed while others share the buffer is copied first, as
/// any shared string is.
/// Reading a note makes tens of thousands of such strings; allocating each on its own was a
/// fifth of the reading's time.
class TextSlices {
public:
    /// Room for `chars` characters and the terminators of the pieces; when it runs out, pieces
    /// are strings of their own.
    explicit TextSlices(qsizetype chars) {
        if (chars > 0) m_buffer = QString(chars, Qt::Uninitialized);
    }

    /// A copy of `text`.
    QString take(QStringView text) {
        if (text.isEmpty() || !fits(text.size())) return text.toString();
        QChar* at = write();
        std::copy_n(text.data(), text.size(), at);
        return finish(text.size());
    }

    /// A string of `size` characters that `fill` writes, given where they start.
    template <typename Fill>
    QString make(qsizetype size, Fill fill) {
        if (size > 0 && fits(size)) {
            fill(write());
            return finish(size);
        }
        QString own(size, Qt::Uninitialized);
        if (size > 0) fill(own.data());
        return own;
    }

    /// `lines` joined by line feeds.
    template <typename Lines>
    QString joined(const Lines& lines) {
        if (lines.empty()) return {};
        qsizetype total = qsizetype(lines.size()) - 1;
        for (QStringView line : lines) total += line.size();
        return make(total, [&](QChar* at) {
            bool first = true;
            for (QStringView line : lines) {
                if (!first) *at++ = u'\n';
                first = false;
                at = std::copy_n(line.data(), line.size(), at);
            }
        });
    }

private:
    bool fits(qsizetype size) const { return !m_buffer.isNull() && m_used + size + 1 <= m_buffer.size(); }
    // The pieces share the buffer, so it is written through its raw pointer, past every piece
    // made so far: no piece sees those characters.
    QChar* write() { return reinterpret_cast<QChar*>(m_buffer.data_ptr().data()) + m_used; }
    // A QString's characters may start anywhere in its data block (Qt itself leaves room before
    // them); a piece is the buffer's block, one more reference to it, starting at the piece.
    QString finish(qsizetype size) {
        QString::DataPointer& all = m_buffer.data_ptr();
        char16_t* start = all.data() + m_used;
        start[size] = u'\0';
        m_used += size + 1;
        all.d_ptr()->ref();
        return QString(QString::DataPointer(all.d_ptr(), start, size));
    }

    QString m_buffer;
    qsizetype m_used = 0;
};

}  // namespace quillmar::Markdown
