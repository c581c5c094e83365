#pragma once

#include <QString>

namespace quillmar {

/// Where the application keeps its files. Everything sits in one folder per
/// kind, named after the application, created private (0700) on first use.
/// Tests point the root at a temporary folder with `setRootForTesting`.
class AppPaths {
public:
    /// Documents and stores ("Application Support").
    static QString applicationSupport();
    /// Re-creatable data.
    static QString caches();
    /// The user-defaults property list.
    static QString preferencesFile();
    /// A private scratch folder for temporary work (never a shared fixed name).
    static QString temporary();
    /// The helper program `name` built beside the application (one folder up for the test
    /// binaries); where none is found, the path it would have beside the application.
    static QString helperProgram(const QString& name);

    /// Redirects every path below `root` (empty restores the real locations).
    static void setRootForTesting(const QString& root);
};

}  // namespace quillmar
