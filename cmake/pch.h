#pragma once
// The headers nearly every file of the application includes. Kept small on
// purpose: every translation unit loads the whole precompiled header, so a
// header used by only a few files costs more here than it saves.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QHBoxLayout>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
