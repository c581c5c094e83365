#pragma once
// The test binaries' precompiled header: the application's, plus the test
// frameworks every test file includes.
#include "pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>
