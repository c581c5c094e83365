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
/// The numbers N of files named <prefix>N<suffix> in a folder, ascending.
std::vector<int> numbered(const QByteArray& folder, const QString& prefix, const QString& suffix);
/// An integer file's value divided by `scale`.
std::optional<double> readDouble(const QByteArray& path, double scale);
/// A file's value read as a hexadecimal number.
std::optional<int> readHex(const QByteArray& path);

}  // namespace quillmar::Platform::KernelFiles
