#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillmar::test {

/// The window side of a drag source that writes its file only once dropped: it owns
/// the drag's selection and offers a file name on its window, as such sources do, and
/// reads back where the drop target told it to write. Needs an X display.
class PromisingDragSource {
public:
    PromisingDragSource();
    ~PromisingDragSource();
    PromisingDragSource(const PromisingDragSource&) = delete;
    PromisingDragSource& operator=(const PromisingDragSource&) = delete;

    /// Whether there is an X display to be a source on.
    bool isAvailable() const;
    /// Offers `name` for the file it would write.
    void offer(const QByteArray& name);
    /// What the window holds now: the offered name, or where the target said to write.
    QString toldPlace() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace quillmar::test
