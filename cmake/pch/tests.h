#pragma once
// Every test binary: the widget set plus GoogleTest and QtTest.
#include "widgets.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
