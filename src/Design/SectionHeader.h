#pragma once

#include <QWidget>

namespace quillmar {

class TextLabel;

/// A section caption: the title on the left and an optional accessory on the
/// right (set in the caption font, secondary), with 4 points of side padding.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* accessory = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    /// Replaces the accessory (the header takes ownership; nullptr removes it).
    void setAccessory(QWidget* accessory);
    /// A text accessory, for example a count.
    void setAccessoryText(const QString& text);
    QWidget* accessory() const { return m_accessory; }

private:
    TextLabel* m_title;
    QWidget* m_accessory = nullptr;
};

/// A separator line half a point tall, inset on the leading edge only.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(double inset = 0, QWidget* parent = nullptr);
    void setInset(double inset);
    double inset() const { return m_inset; }
    QSize sizeHint() const override { return QSize(40, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_inset;
};

}  // namespace quillmar
