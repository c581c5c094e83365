#pragma once

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

/// Reading the kernel's small proc and sys files, for the host's hardware readers.
namespace quillmar::Platform::KernelFiles {

/// Reads a small kernel file in one go; kernel files report no useful size.
std::optional<QByteArray> readFile(const QByteArray& path, int limit = 256 * 1024);
/// The file's whole text as an integer.
std::optional<int64_t> readInteger(const QByteArray& path);
/// The file's text without surrounding white space; empty when it cannot be read.
QByteArray readWord(const QByteArray& path);
bool exists(const QByteArray& path);
/// The folders in a folder, by name.
QStringList folderNames(const QByteArray& path);
/// Where a symbolic link points, as the link says; nothing when it is not a readable link.
std::optional<QByteArray> linkTarget(const QByteArray& path);
/// One open descriptor of a process: its number's name in "fd" and what it names.
struct Descriptor {
    QByteArray name;
    QByteArray target;
};
/// The open descriptors of the process whose proc folder this is; empty when they
/// cannot be read (another user's process, or one that has ended).
std::vector<Descriptor> descriptors(const QByteArray& processFolder);
/// The numbers N of files named <prefix>N<suffix> in a folder, ascending.
std::vector<int> numbered(const QByteArray& folder, const QString& prefix, const QString& suffix);
/// An integer file's value divided by `scale`.
std::optional<double> readDouble(const QByteArray& path, double scale);
/// A file's value read as a hexadecimal number.
std::optional<int> readHex(const QByteArray& path);

}  // namespace quillmar::Platform::KernelFiles
