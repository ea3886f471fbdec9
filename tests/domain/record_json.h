#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include <string>

// A JSON object in one line, for SCOPED_TRACE of the record tests.
inline std::string compactJson(const QJsonObject &json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}
