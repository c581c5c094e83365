#pragma once

#include <QIcon>
#include <QWidget>

namespace quillmar {

/// An application icon in a square; a neutral application glyph when there is none,
/// so a row never shows an empty gap where its icon belongs.
class AppIconView : public QWidget {
    Q_OBJECT
public:
    AppIconView(const QIcon& icon, double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setIcon(const QIcon& icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    double m_size;
};

}  // namespace quillmar
