#include "reports/ReportFonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

namespace ReportFonts {

namespace {
QFont make(const QStringList &families, const QFont &sized)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(sized.pixelSize() > 0 ? sized.pixelSize() : 10);
    f.setBold(sized.bold());
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

bool isMalayalamLetter(QChar c)
{
    return c.unicode() >= 0x0D00 && c.unicode() <= 0x0D7F;
}

// Joiners and the blanks and signs that may stand inside a Malayalam name.
bool joinsMalayalam(QChar c)
{
    return c.unicode() == 0x200C || c.unicode() == 0x200D || c.isSpace() || c.isPunct();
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

QFont font(int size, bool bold)
{
    QFont f;
    f.setPixelSize(size);
    f.setBold(bold);
    return latin(f);
}

namespace {
// A report sets thousands of texts in a handful of sizes: each face and size
// is made once.
const QFont &cached(bool malayalamFace, const QFont &sized)
{
    thread_local QHash<int, QFont> fonts;
    const int key = (sized.pixelSize() << 2) | (sized.bold() ? 2 : 0) | (malayalamFace ? 1 : 0);
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        // Without a Malayalam face the Latin one falls back on whatever the
        // system has.
        QStringList families;
        if (malayalamFace && !malayalamFamily().isEmpty())
            families << malayalamFamily();
        families << latinFamily();
        it = fonts.insert(key, make(families, sized));
    }
    return *it;
}
} // namespace

QFont latin(const QFont &sized)
{
    return cached(false, sized);
}

QFont malayalam(const QFont &sized)
{
    return cached(true, sized);
}

QList<Run> scriptRuns(const QString &text)
{
    QList<Run> runs;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        if (!isMalayalamLetter(text.at(i))) {
            const int start = i;
            while (i < n && !isMalayalamLetter(text.at(i)))
                ++i;
            runs.append({start, i - start, false});
            continue;
        }
        // A Malayalam run reaches to its last Malayalam letter (and the
        // joiners right after it), across blanks and signs.
        const int start = i;
        int end = i + 1;
        for (int k = i + 1; k < n; ++k) {
            const QChar c = text.at(k);
            if (isMalayalamLetter(c) || c.unicode() == 0x200C || c.unicode() == 0x200D)
                end = k + 1;
            else if (!joinsMalayalam(c))
                break;
        }
        runs.append({start, end - start, true});
        i = end;
    }
    return runs;
}

} // namespace ReportFonts
