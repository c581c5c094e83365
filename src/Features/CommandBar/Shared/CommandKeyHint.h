#pragma once

#include <QWidget>

namespace quillmar {

/// A key hint: the keys on a small key cap, then what they do in 11-point text.
class CommandKeyHint : public QWidget {
public:
    CommandKeyHint(const QString& keys, const QString& label, QWidget* parent = nullptr);
    const QString& keys() const { return m_keys; }
    const QString& label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_keys;
    QString m_label;
};

}  // namespace quillmar
