// The custom widgets of the window and the logo picture.
#pragma once

#include <QPixmap>
#include <QString>

namespace widgets {

// The logo as a sharp picture of at most size x size logical pixels on the
// primary screen: "icon.png", else "icon.ico" from the program's folder,
// else the drawn play icon in the accent colour. Read anew on every call.
QPixmap logo_pixmap(int size = 132);
// The same, with the icon files looked up in `folder` and an explicit device
// pixel ratio (non-finite or non-positive ratios count as 1.0).
QPixmap logo_pixmap(int size, const QString &folder, double ratio);

}  // namespace widgets
