#pragma once

#include <QIcon>

// The program's icon: a folded newspaper, drawn rather than shipped as a file.
QIcon appIcon();
// The same picture at one size, for the pictures inside the windows.
QPixmap newspaperPicture(int size);
