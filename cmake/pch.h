#pragma once
#include <QtCore>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <QCoro/QCoroTask>
