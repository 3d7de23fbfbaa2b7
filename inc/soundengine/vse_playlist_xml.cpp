// The XML playlist formats XSPF, ASX and WPL. Readers take only the addresses; writers write the
// addresses exactly as the playlist holds them (no file URIs, nothing made relative).
#include "soundengine/vse_playlist_formats.h"

#include "iodevices.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace playlistformat {

namespace {

// Where a format keeps its addresses: inside every `container` element, in each `element` at any
// depth, as the text of that element (`attribute` empty) or as the value of `attribute`. Names
// are local names, so namespaces and prefixes do not matter; `names` says whether their case does.
struct EntryPlace
{
    QLatin1String container;
    QLatin1String element;
    QLatin1String attribute;
    Qt::CaseSensitivity names;
};

// XSPF is XML with names of fixed case. ASX and WPL files come from programs that write the names
// in any case (most ASX files in the wild are in capitals), so theirs are compared without it.
const EntryPlace kXspfPlace{QLatin1String("track"), QLatin1String("location"), QLatin1String(), Qt::CaseSensitive};
const EntryPlace kAsxPlace{QLatin1String("entry"), QLatin1String("ref"), QLatin1String("href"), Qt::CaseInsensitive};
const EntryPlace kWplPlace{QLatin1String("seq"), QLatin1String("media"), QLatin1String("src"), Qt::CaseInsensitive};

bool isNamed(const QStringRef& name, QLatin1String wanted, Qt::CaseSensitivity sensitivity)
{
    return name.compare(wanted, sensitivity) == 0;
}

// False for a document that is not well-formed; the entries met before the fault were given.
bool readEntries(QIODevice& device, const EntrySink& take, const EntryPlace& place)
{
    QXmlStreamReader xml(&device);
    bool taking = true;
    while (taking && !xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || !isNamed(xml.name(), place.container, place.names))
            continue;
        while (taking && !xml.atEnd() && !xml.hasError()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && isNamed(xml.name(), place.container, place.names))
                break;
            if (token != QXmlStreamReader::StartElement || !isNamed(xml.name(), place.element, place.names))
                continue;
            if (place.attribute.size() == 0) {
                // Child elements inside the text are an error of the reader, not skipped.
                const QString text = xml.readElementText();
                if (!xml.hasError())
                    taking = take(text.trimmed());
            } else {
                // The first attribute of that name counts, as QXmlStreamAttributes::value gives it.
                const QXmlStreamAttributes attributes = xml.attributes();
                for (const QXmlStreamAttribute& attribute : attributes) {
                    if (isNamed(attribute.name(), place.attribute, place.names)) {
                        taking = take(attribute.value().trimmed().toString());
                        break;
                    }
                }
            }
        }
    }
    return !xml.hasError();
}

} // namespace

bool readXSPF(QIODevice& device, const EntrySink& take)
{
    return readEntries(device, take, kXspfPlace);
}

bool readASX(QIODevice& device, const EntrySink& take)
{
    return readEntries(device, take, kAsxPlace);
}

bool readWPL(QIODevice& device, const EntrySink& take)
{
    return readEntries(device, take, kWplPlace);
}

// Each writer checks the writer's error state after every step and stops at the first error,
// leaving what was written.
bool writeXSPF(QIODevice& device, const EntrySource& entries)
{
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    if (xml.hasError())
        return false;
    xml.writeStartElement(QStringLiteral("playlist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://xspf.org/ns/0/"));
    if (xml.hasError())
        return false;
    xml.writeStartElement(QStringLiteral("trackList"));
    if (xml.hasError())
        return false;
    QString entry;
    for (int k = 0; k < entries.count(); ++k) {
        entries.entry(k, entry);
        xml.writeStartElement(QStringLiteral("track"));
        xml.writeTextElement(QStringLiteral("location"), entry);
        xml.writeEndElement();
        if (xml.hasError())
            return false;
    }
    xml.writeEndDocument();
    return !xml.hasError();
}

bool writeASX(QIODevice& device, const EntrySource& entries)
{
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    if (xml.hasError())
        return false;
    xml.writeStartElement(QStringLiteral("asx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("3.0"));
    if (xml.hasError())
        return false;
    QString entry;
    for (int k = 0; k < entries.count(); ++k) {
        entries.entry(k, entry);
        xml.writeStartElement(QStringLiteral("entry"));
        xml.writeEmptyElement(QStringLiteral("ref"));
        xml.writeAttribute(QStringLiteral("href"), entry);
        xml.writeEndElement();
        if (xml.hasError())
            return false;
    }
    xml.writeEndDocument();
    return !xml.hasError();
}

bool writeWPL(QIODevice& device, const EntrySource& entries)
{
    // WPL opens with its own processing instruction in place of an XML declaration.
    if (!LineIO::writeLineUtf8(device, QStringLiteral("<?wpl version=\"1.0\" encoding=\"UTF-8\"?>")))
        return false;
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("smil"));
    xml.writeStartElement(QStringLiteral("body"));
    xml.writeStartElement(QStringLiteral("seq"));
    if (xml.hasError())
        return false;
    QString entry;
    for (int k = 0; k < entries.count(); ++k) {
        entries.entry(k, entry);
        xml.writeEmptyElement(QStringLiteral("media"));
        xml.writeAttribute(QStringLiteral("src"), entry);
        if (xml.hasError())
            return false;
    }
    xml.writeEndDocument();
    return !xml.hasError();
}

} // namespace playlistformat
