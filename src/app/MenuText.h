#pragma once

#include <QString>

// Where a menu's texts end up: drawn by a QMenu widget, where "&" marks a
// mnemonic, or exported over D-Bus (com.canonical.dbusmenu), where "_" does
// and Qt turns the first "&" that is not the last character into "_".
enum class MenuKind { widget, exported };

// The action text that shows the camera name exactly as typed in a menu of the kind.
QString menuActionText(const QString &name, MenuKind kind);
