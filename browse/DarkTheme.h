#pragma once

#include <QColor>
#include <QString>

// The main window's style sheet. The accent-dependent values are written as
// #8A8AFF and rgba(138, 138, 255, ...) in the template and recoloured for the
// user's accent; everything else is fixed.
namespace DarkTheme {

// The template as written, in the built-in accent.
QString templateText();

// The template recoloured for `accent`. The colour goes in only as its
// serialised form (hex digits, decimal channels), so no setting text ever
// reaches the sheet. An invalid colour keeps the built-in accent.
QString styleSheet(const QColor& accent);

} // namespace DarkTheme
