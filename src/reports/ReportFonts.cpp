#include "reports/ReportFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace ReportFonts {

namespace {
QFont make(const QStringList &families, int size, bool bold)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(size);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

QString latinFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString &f : {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")})
            if (installed.contains(f))
                return f;
        return QStringLiteral("Sans Serif");
    }();
    return family;
}
} // namespace

QString malayalamFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families(QFontDatabase::Malayalam);
        for (const QString &f : {QStringLiteral("Manjari"), QStringLiteral("Noto Sans Malayalam")})
            if (installed.contains(f))
                return f;
        return QString();
    }();
    return family;
}

QFont latin(int size, bool bold)
{
    // A Malayalam word in English text still gets a face that can shape it.
    QStringList families{latinFamily()};
    if (!malayalamFamily().isEmpty())
        families << malayalamFamily();
    return make(families, size, bold);
}

QFont malayalam(int size, bool bold)
{
    QStringList families;
    if (!malayalamFamily().isEmpty())
        families << malayalamFamily();
    families << latinFamily();
    return make(families, size, bold);
}

QFont forText(const QString &text, int size, bool bold)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0D00 && c.unicode() <= 0x0D7F)
            return malayalam(size, bold);
    return latin(size, bold);
}

} // namespace ReportFonts
