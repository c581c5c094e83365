#pragma once

#include "Features/Island/Services/IslandClock.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <QBuffer>
#include <QImage>

#include <map>
#include <ostream>

/// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace quillmar::test {

/// A clock that only moves when the test says so; due work runs in time order.
class ManualClock : public IslandClock {
public:
    QDateTime now() const override { return m_now; }

    quint64 after(int ms, std::function<void()> work) override {
        const quint64 ticket = ++m_next;
        m_tasks[ticket] = {m_now.addMSecs(ms), std::move(work)};
        return ticket;
    }

    void cancel(quint64 ticket) override { m_tasks.erase(ticket); }

    /// Moves time forward by `ms`, running every task that falls due on the way.
    void advance(int ms) {
        const QDateTime target = m_now.addMSecs(ms);
        for (;;) {
            auto due = m_tasks.end();
            for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
                if (it->second.first <= target &&
                    (due == m_tasks.end() || it->second.first < due->second.first))
                    due = it;
            if (due == m_tasks.end()) break;
            m_now = due->second.first;
            auto work = std::move(due->second.second);
            m_tasks.erase(due);
            work();
        }
        m_now = target;
    }

    /// Unix seconds of the current time, for readings.
    double unixSeconds() const { return m_now.toMSecsSinceEpoch() / 1000.0; }

private:
    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    std::map<quint64, std::pair<QDateTime, std::function<void()>>> m_tasks;
    quint64 m_next = 0;
};

/// PNG bytes of a plain image of one colour.
inline QByteArray pngOf(QColor colour, QSize size = {64, 64}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// Saves a page as the island shows it (on black) for a person to look at.
inline void renderIslandPage(QWidget& page, const QString& name) {
    using namespace Qt::StringLiterals;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The height the island gives a page: its height for the width, where it has one.
    const int natural =
        page.hasHeightForWidth() ? page.heightForWidth(page.width()) : page.sizeHint().height();
    page.resize(page.width(), natural);
    QImage image(page.size() + QSize(40, 24), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    page.render(&painter, QPoint(20, 12), QRegion(), QWidget::DrawChildren);
    painter.end();
    image.save(outputDirectory() + u"/island-"_s + name + u".png"_s);
}

}  // namespace quillmar::test
