/*
 * Builds SlipAgentRow values in two ways: from the named columns of a query through
 * SlipAgentReader, and from one packed text of "length:text" fields, given as a QString or as
 * UTF-8 bytes. Both packed walkers feed one unpack template, which reads ten fields in a fixed
 * order. Any malformed length, short text or leftover text throws DbError. The UTF-8 form can send
 * the location, dropping point, route and drop code through SharedTexts, which caches decoded
 * strings by their bytes so that a repeated text is decoded once.
 */
#include "slip/SlipAgentRow.h"

#include "session/Numbers.h"
#include "db/DbError.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// agent_mal_slip 1 is a Malayalam slip, as the server compares it.
bool isMalayalam(const QVariant &malSlip)
{
    if (malSlip.isNull())
        return false;
    bool ok = false;
    // Both "1" and "1.0" count as 1; a non-numeric value fails the conversion and gives false.
    const double v = malSlip.toDouble(&ok);
    return ok && v == 1.0;
}

// Walks the "length:text" fields of a packed row. Lengths count characters
// as the server does, so a character outside the 16-bit plane is two units.
class PackedFields
{
public:
    explicit PackedFields(const QString &text) : m_text(text) {}

    QString next()
    {
        qsizetype colon = m_text.indexOf(u':', m_pos);
        // At least one digit must stand before the colon; an empty length fails.
        bool ok = colon > m_pos;
        const qint64 length = ok ? QStringView(m_text).sliced(m_pos, colon - m_pos).toLongLong(&ok) : -1;
        if (!ok || length < 0)
            fail();
        qsizetype end = colon + 1;
        for (qint64 i = 0; i < length; ++i) {
            if (end >= m_text.size())
                fail();
            // A surrogate pair is one character but two units, so a length of 2 over a pair and a
            // letter moves end by 3.
            end += m_text.at(end).isHighSurrogate() && end + 1 < m_text.size() && m_text.at(end + 1).isLowSurrogate()
                     ? 2
                     : 1;
        }
        const QString field = m_text.sliced(colon + 1, end - colon - 1);
        m_pos = end;
        return field;
    }
    // The QString form has no cache: shared fields decode like any other.
    QString nextShared() { return next(); }
    bool atEnd() const { return m_pos == m_text.size(); }
    [[noreturn]] void fail() const
    {
        throw DbError(QStringLiteral("the server returned an agent row that cannot be read: ") + m_text.left(200));
    }

private:
    // A reference: the walked QString must outlive the walker, as the caller's argument does in
    // unpackAgentRow.
    const QString &m_text;
    qsizetype m_pos = 0;
};

// The same fields in the server's UTF-8: a length counts characters, each
// one to four bytes.
class PackedUtf8Fields
{
public:
    PackedUtf8Fields(QByteArrayView text, SharedTexts *shared) : m_text(text), m_shared(shared) {}

    QString next() { return QString::fromUtf8(nextBytes()); }
    // Without a SharedTexts, the field is decoded plainly.
    QString nextShared() { return m_shared ? m_shared->text(nextBytes()) : next(); }
    QByteArrayView nextBytes()
    {
        const qsizetype colon = m_text.indexOf(':', m_pos);
        bool ok = colon > m_pos;
        const qint64 length = ok ? m_text.sliced(m_pos, colon - m_pos).toLongLong(&ok) : -1;
        if (!ok || length < 0)
            fail();
        qsizetype end = colon + 1;
        for (qint64 i = 0; i < length; ++i) {
            if (end >= m_text.size())
                fail();
            const uchar lead = uchar(m_text.at(end));
            // The lead byte sets the sequence length: below 0x80 one byte, 0xF0 and up four, 0xE0
            // and up three, otherwise two.
            end += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        }
        // A sequence cut at the text's end can push end past the size, which the loop's own check
        // does not catch.
        if (end > m_text.size())
            fail();
        // A view into the caller's bytes; nothing is copied until decoding.
        const QByteArrayView field = m_text.sliced(colon + 1, end - colon - 1);
        m_pos = end;
        return field;
    }
    bool atEnd() const { return m_pos == m_text.size(); }
    [[noreturn]] void fail() const
    {
        throw DbError(QStringLiteral("the server returned an agent row that cannot be read: ")
                      + QString::fromUtf8(m_text.first(qMin<qsizetype>(200, m_text.size()))));
    }

private:
    QByteArrayView m_text;
    SharedTexts *m_shared;
    qsizetype m_pos = 0;
};

template<typename Fields>
SlipAgentRow unpack(Fields &f)
{
    SlipAgentRow a;
    a.agentCode = f.next();
    a.agentSerialNo = f.next();
    a.name = f.next();
    a.location = f.nextShared();
    a.droppingPoint = f.nextShared();
    a.route = f.nextShared();
    a.dropCode = f.nextShared();
    // Only the exact text "1" marks a Malayalam slip here, so "1.0" does not.
    a.malayalam = f.next() == QLatin1String("1");
    // A non-numeric text gives 0.
    a.agentCopy = f.next().toDouble();
    // As GetScalar's text is read: its leading number.
    a.qualifyingCopies = numericValue(f.next());
    // Text left after the tenth field fails the whole row.
    if (!f.atEnd())
        f.fail();
    return a;
}
} // namespace

// Column positions are looked up once; a missing column gives -1, and its values read as empty.
SlipAgentReader::SlipAgentReader(QSqlQuery &query) : m_query(query)
{
    const QSqlRecord r = query.record();
    m_code = r.indexOf(QStringLiteral("agent_code"));
    m_serial = r.indexOf(QStringLiteral("agent_serialno"));
    m_name = r.indexOf(QStringLiteral("agent_name"));
    m_location = r.indexOf(QStringLiteral("agent_location"));
    m_dropName = r.indexOf(QStringLiteral("drop_name"));
    m_dropMal = r.indexOf(QStringLiteral("drop_mal_drop_point"));
    m_malName = r.indexOf(QStringLiteral("agent_mal_name"));
    m_malLoc = r.indexOf(QStringLiteral("agent_mal_loc"));
    m_malSlip = r.indexOf(QStringLiteral("agent_mal_slip"));
    m_dropCode = r.indexOf(QStringLiteral("agent_drop_code"));
    m_edition = r.indexOf(QStringLiteral("edition_name"));
    m_copy = r.indexOf(QStringLiteral("agent_copy"));
}

SlipAgentRow SlipAgentReader::current() const
{
    SlipAgentRow a;
    a.agentCode = m_query.value(m_code).toString();
    a.agentSerialNo = m_query.value(m_serial).toString();
    // Decided first because it chooses between the Malayalam and plain name, location and drop
    // columns.
    a.malayalam = isMalayalam(m_query.value(m_malSlip));
    a.name = m_query.value(a.malayalam ? m_malName : m_name).toString();
    a.location = m_query.value(a.malayalam ? m_malLoc : m_location).toString();
    a.droppingPoint = m_query.value(a.malayalam ? m_dropMal : m_dropName).toString();
    a.route = m_query.value(m_edition).toString();
    a.dropCode = m_query.value(m_dropCode).toString();
    a.agentCopy = m_query.value(m_copy).toDouble();
    return a;
}

SlipAgentRow unpackAgentRow(const QString &text)
{
    PackedFields f(text);
    return unpack(f);
}

SlipAgentRow unpackAgentRow(QByteArrayView utf8, SharedTexts *shared)
{
    PackedUtf8Fields f(utf8, shared);
    return unpack(f);
}

QString SharedTexts::text(QByteArrayView utf8)
{
    const auto found = m_texts.constFind(utf8);
    if (found != m_texts.constEnd())
        return *found;
    // insert returns the new entry, so the first decode is both stored and returned.
    return *m_texts.insert(utf8, QString::fromUtf8(utf8));
}
