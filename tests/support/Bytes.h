#pragma once

#include <QByteArray>
#include <initializer_list>

// Byte buffers written out in tables: bytes({ 0x80, 0x60 }).
inline QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray result;
    for (quint8 value : values)
        result.append(char(value));
    return result;
}
