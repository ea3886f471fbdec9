#pragma once

// Avatar pictures answered on loopback, for the call views' avatar tests.
#include "fake_http_server.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

struct AvatarHost
{
    FakeHttpServer http;

    // Answers `path` with a small picture of one colour; returns its address.
    QString serve(const QString &path, QColor color)
    {
        QImage picture(40, 40, QImage::Format_RGB32);
        picture.fill(color);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        http.route(path, FakeHttpServer::Response::bytes(png).withHeader("Content-Type", "image/png"));
        return http.url(path).toString();
    }
};
