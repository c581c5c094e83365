#pragma once

#include <QString>

namespace quillmar::test {

/// A folder whose file system can be made full, for the stores' full-disk
/// tests. Where this test process may mount (the test main gives each test
/// process a private mount namespace when it runs as root), the folder is a
/// small tmpfs that `fill()` fills to the last page, so writes fail in the
/// kernel with ENOSPC. Elsewhere (`QUILLMAR_TEST_NO_MOUNTS=1`, or no
/// privilege) the file layer's write faults fail every write of file content
/// under the folder with ENOSPC. Either way a store's own save runs through
/// the same code as on a real full disk.
class FullDisk {
public:
    /// Makes `folder` (created when missing) a file system of `bytes` with room.
    explicit FullDisk(QString folder, qint64 bytes = qint64(1) << 20);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const QString& path() const { return m_folder; }
    /// Whether the folder is a real tmpfs (else the write faults stand in).
    bool isMounted() const { return m_mounted; }
    /// No further byte of file content fits.
    void fill();
    /// Room again.
    void free();

private:
    QString m_folder;
    bool m_mounted = false;
};

/// Called by the test main before anything else starts a thread: gives the
/// process a mount namespace of its own when it may, so tests can mount.
void enterPrivateMountNamespace();

}  // namespace quillmar::test
