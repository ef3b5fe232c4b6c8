/*
 * Writes the systemd user unit and the launchd property list that start a launcher, and parses
 * both formats far enough to tell which program they name. Writers and readers mirror each other:
 * what systemdQuoted escapes, systemdWords undoes, and what xmlEscaped replaces, the XML reader
 * resolves. On the systemd side, systemdExecStart joins continued lines, picks the one command and
 * hands it to systemdWords; on the launchd side, propertyListPointsTo checks the tree that
 * readPropertyList builds. No state is kept between calls, and a reader answers with nothing or
 * false, not with a partial result, when the text does not parse.
 */
#include "PersonalRunnerServiceFiles.h"

#include <QDateTime>
#include <QList>
#include <QStringDecoder>
#include <QVariant>
#include <QXmlStreamReader>

namespace corvane::personalRunnerServiceFiles {

using namespace Qt::StringLiterals;

namespace {

// "%" is systemd's specifier sign in paths as well as in arguments.
QString escapedSpecifiers(const QString &text)
{
    QString escaped = text;
    return escaped.replace(u'%', u"%%"_s);
}

std::optional<QString> decodedUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error at once. Otherwise the decoder would
    // hold the half character back for a next call, and hasError() would let the word pass.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Adds the code point in UTF-8, so that it can stand among the raw bytes of a word: U+00E9 adds C3
// A9. The caller has to refuse surrogates and values above U+10FFFF first.
void appendCodePoint(QByteArray &bytes, char32_t codePoint)
{
    bytes += QString::fromUcs4(&codePoint, 1).toUtf8();
}

// Gives -1 for a character that is no hex digit; test for it before using the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One C escape after a backslash at `index`, as systemd reads it; moves
// `index` past it. False for an unknown escape or a NUL.
bool unescapeOne(const QByteArray &text, qsizetype &index, QByteArray &word)
{
    if (index >= text.size())
        return false;
    // The index now stands behind the letter, where the digits of a numeric escape begin. After a
    // false result it may stand inside the escape, so the caller has to give up the whole text.
    const char c = text.at(index++);
    switch (c) {
    case 'a': word += '\a'; return true;
    case 'b': word += '\b'; return true;
    case 'f': word += '\f'; return true;
    case 'n': word += '\n'; return true;
    case 'r': word += '\r'; return true;
    case 't': word += '\t'; return true;
    case 'v': word += '\v'; return true;
    case 's': word += ' '; return true;
    case '\\':
    case '"':
    case '\'':
        word += c;
        return true;
    case 'x':
    case 'u':
    case 'U': {
        // The number of digits is fixed: \x41 is "A", while \x4 at the end of the text fails.
        const int digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        if (index + digits > text.size())
            return false;
        char32_t value = 0;
        for (int i = 0; i < digits; ++i) {
            const int digit = hexValue(text.at(index + i));
            if (digit < 0)
                return false;
            value = value * 16 + char32_t(digit);
        }
        index += digits;
        if (value == 0)
            return false;
        // \x stands for one raw byte, not for a code point: \xC3\xA9 makes a single character out
        // of two escapes. Whether the bytes form valid UTF-8 can therefore only be tested on the
        // finished word, in systemdWords.
        if (c == 'x') {
            word += char(value);
        } else {
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                return false;
            appendCodePoint(word, value);
        }
        return true;
    }
    default:
        break;
    }
    // An octal escape has exactly three digits, the first of which is read already. \101 goes 1,
    // 8, 65 and gives "A"; \400 comes to 256, does not fit a byte and fails.
    if (c >= '0' && c <= '7') {
        if (index + 2 > text.size())
            return false;
        int value = c - '0';
        for (int i = 0; i < 2; ++i) {
            const char digit = text.at(index + i);
            if (digit < '0' || digit > '7')
                return false;
            value = value * 8 + (digit - '0');
        }
        index += 2;
        if (value == 0 || value > 255)
            return false;
        word += char(value);
        return true;
    }
    return false;
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "%%" is the only specifier whose value is known here.
std::optional<QString> resolvedSpecifiers(const QString &word)
{
    QString resolved;
    resolved.reserve(word.size());
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word.at(i) != u'%') {
            resolved += word.at(i);
            continue;
        }
        if (i + 1 < word.size() && word.at(i + 1) == u'%') {
            resolved += u'%';
            // Steps over the second sign of the pair, so that "%%h" becomes "%h" and is not taken
            // for a specifier. A single "%" at the end of the word gives no result either.
            ++i;
            continue;
        }
        return std::nullopt;
    }
    return resolved;
}

// Run before continues(), so that the carriage return of a CRLF line does not hide a backslash in
// front of it.
QByteArray withoutTrailingBlanks(QByteArray line)
{
    while (!line.isEmpty() && isSeparator(line.back()))
        line.chop(1);
    return line;
}

// A line that ends in an odd number of backslashes goes on in the next one.
bool continues(const QByteArray &line)
{
    // Two backslashes are one escaped backslash, so only an odd one out joins lines: two at the
    // end close the line, three carry it on.
    qsizetype backslashes = 0;
    for (qsizetype i = line.size() - 1; i >= 0 && line.at(i) == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// Goes over the input once, so the ampersand of an entity just added is not escaped again. Quotes
// stay as they are, because the text is put between tags and not into an attribute.
QString xmlEscaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += u"&amp;"_s;
        else if (c == u'<')
            escaped += u"&lt;"_s;
        else if (c == u'>')
            escaped += u"&gt;"_s;
        else
            escaped += c;
    }
    return escaped;
}

// One value of an XML property list: dictionaries as maps, arrays as lists,
// strings, Booleans, integers, reals, dates and data as their Qt kinds.
std::optional<QVariant> readValue(QXmlStreamReader &reader);

// Expects the reader on the opening tag and leaves it on the closing one. Keys and values have to
// alternate: a key without a value fails, since no further element opens before the dictionary
// closes. Of two equal keys the later one wins.
std::optional<QVariant> readDictionary(QXmlStreamReader &reader)
{
    QVariantMap entries;
    while (reader.readNextStartElement()) {
        if (reader.name() != u"key")
            return std::nullopt;
        const QString key = reader.readElementText();
        if (reader.hasError() || !reader.readNextStartElement())
            return std::nullopt;
        std::optional<QVariant> value = readValue(reader);
        if (!value)
            return std::nullopt;
        entries.insert(key, *value);
    }
    // The loop also ends on broken XML, so its end alone does not prove that the closing tag was
    // reached.
    if (reader.hasError())
        return std::nullopt;
    return QVariant(entries);
}

std::optional<QVariant> readArray(QXmlStreamReader &reader)
{
    QVariantList items;
    while (reader.readNextStartElement()) {
        std::optional<QVariant> value = readValue(reader);
        if (!value)
            return std::nullopt;
        items.append(*value);
    }
    if (reader.hasError())
        return std::nullopt;
    return QVariant(items);
}

// Reads the element whose opening tag the reader stands on and, on success, leaves it on the
// matching closing tag. The loops in readDictionary and readArray, which call back into this
// function for nested values, depend on that to find the next sibling. An unknown element gives no
// result.
std::optional<QVariant> readValue(QXmlStreamReader &reader)
{
    const QStringView name = reader.name();
    if (name == u"dict")
        return readDictionary(reader);
    if (name == u"array")
        return readArray(reader);
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        reader.skipCurrentElement();
        return reader.hasError() ? std::nullopt : std::optional<QVariant>(value);
    }
    if (name == u"string" || name == u"integer" || name == u"real" || name == u"date" || name == u"data") {
        // Copied, because the name is a view into the reader and does not outlast the next read.
        const QString kind = name.toString();
        const QString text = reader.readElementText();
        if (reader.hasError())
            return std::nullopt;
        if (kind == u"string")
            return QVariant(text);
        bool ok = false;
        if (kind == u"integer") {
            // Read as decimal; a number beyond 64 bits fails instead of wrapping round.
            const qlonglong number = text.trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(number) : std::nullopt;
        }
        if (kind == u"real") {
            const double number = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(number) : std::nullopt;
        }
        // fromBase64 skips characters outside its alphabet, so line breaks and indentation in the
        // element do no harm, and this kind is not refused for its content.
        if (kind == u"data")
            return QVariant(QByteArray::fromBase64(text.toLatin1()));
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QVariant> readPropertyList(const QByteArray &contents)
{
    QXmlStreamReader reader(contents);
    if (!reader.readNextStartElement() || reader.name() != u"plist")
        return std::nullopt;
    if (!reader.readNextStartElement())
        return std::nullopt;
    std::optional<QVariant> root = readValue(reader);
    if (!root)
        return std::nullopt;
    // Nothing but the closing tag may follow the one value.
    if (reader.readNextStartElement() || reader.hasError())
        return std::nullopt;
    // Reads on to the end of the document, so that broken markup behind the closing tag is found
    // as well.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return std::nullopt;
    return root;
}

} // namespace

// The result has to stay readable for systemdExecStart. A launcher at "/opt/a b" is written as
// ":/opt/a b" in double quotes; the reader takes off the quotes, then the colon, and is back at
// the path.
QByteArray systemdUnit(const QString &launcherPath, const QString &outputLog, const QString &errorLog)
{
    QString text;
    text += u"[Unit]\n"_s;
    text += u"Description=Corvane Personal Runner\n"_s;
    // A runner that keeps failing stops after five starts in five minutes
    // instead of restarting (and logging) for ever. systemd holds that limit
    // against a start by hand as well, until the unit's failed state is
    // reset: the app's Start resets it first.
    text += u"StartLimitIntervalSec="_s + QString::number(systemdStartLimitInterval.count()) + u'\n';
    text += u"StartLimitBurst="_s + QString::number(systemdStartLimitBurst) + u'\n';
    text += u"\n[Service]\n"_s;
    // ":" keeps systemd from expanding "$" in the command line (the path it
    // executes is taken literally anyway).
    text += u"ExecStart="_s + systemdQuoted(u':' + launcherPath) + u'\n';
    text += u"Restart=always\n"_s;
    // Works together with the start limit: a launcher that exits at once makes its fifth start
    // after about 40 seconds, well within the 300, and is not started a sixth time. With a delay
    // longer than the interval divided by the burst, the limit would never be reached.
    text += u"RestartSec=10\n"_s;
    // The log paths stand bare, without the quotes of ExecStart; only percent signs change, so
    // "/a/50%.log" is written as "/a/50%%.log".
    text += u"StandardOutput=append:"_s + escapedSpecifiers(outputLog) + u'\n';
    text += u"StandardError=append:"_s + escapedSpecifiers(errorLog) + u'\n';
    text += u"\n[Install]\n"_s;
    text += u"WantedBy=default.target\n"_s;
    return text.toUtf8();
}

QString systemdQuoted(const QString &word)
{
    QString quoted = u"\""_s;
    for (const QChar c : word) {
        const char16_t unit = c.unicode();
        if (unit == u'\\' || unit == u'"') {
            quoted += u'\\';
            quoted += c;
        } else if (unit == u'%') {
            quoted += u"%%"_s;
        } else if (unit < 0x20 || unit == 0x7F) {
            // Two digits even for small values, because unescapeOne reads exactly two: a line feed
            // becomes \x0a. Written raw, it would end the ExecStart line in the middle of the
            // path.
            quoted += u"\\x"_s + QString::number(unit, 16).rightJustified(2, u'0');
        } else {
            quoted += c;
        }
    }
    quoted += u'"';
    return quoted;
}

// Collects each word as bytes, then decodes it and resolves its percent signs. Quotes may open and
// close inside a word: a"b c"d is the single word "ab cd". Blank text gives an empty list, not a
// failure, and a pair of quotes with nothing between them gives one empty word.
std::optional<QStringList> systemdWords(const QByteArray &commandLine)
{
    QStringList words;
    qsizetype index = 0;
    const qsizetype size = commandLine.size();
    while (true) {
        while (index < size && isSeparator(commandLine.at(index)))
            ++index;
        if (index >= size)
            break;
        QByteArray word;
        char quote = 0;
        while (index < size) {
            const char c = commandLine.at(index);
            if (quote == 0 && isSeparator(c))
                break;
            ++index;
            // Tested before the quotes, so that an escaped quote is added to the word and does not
            // close it.
            if (c == '\\') {
                if (!unescapeOne(commandLine, index, word))
                    return std::nullopt;
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else {
                word += c;
            }
        }
        if (quote != 0)
            return std::nullopt;
        const std::optional<QString> text = decodedUtf8(word);
        if (!text)
            return std::nullopt;
        // Comes after the escapes are resolved, so \x25 counts as a percent sign too and needs a
        // second one beside it.
        const std::optional<QString> resolved = resolvedSpecifiers(*text);
        if (!resolved)
            return std::nullopt;
        words.append(*resolved);
    }
    return words;
}

std::optional<QStringList> systemdExecStart(const QByteArray &unit)
{
    QList<QByteArray> commands;
    QByteArray section;
    // The joined text of the lines so far whose last backslash carried them on.
    QByteArray pending;
    const QList<QByteArray> lines = unit.split('\n');
    for (const QByteArray &raw : lines) {
        QByteArray line = withoutTrailingBlanks(raw);
        if (pending.isEmpty()) {
            const QByteArray start = line.trimmed();
            if (start.isEmpty() || start.startsWith('#') || start.startsWith(';'))
                continue;
        }
        if (continues(line)) {
            // The backslash gives way to a space, so words on both sides of the line break stay
            // apart.
            line.chop(1);
            pending += line + ' ';
            continue;
        }
        line = (pending + line).trimmed();
        pending.clear();
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return std::nullopt;
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // The whole key is compared, so ExecStartPre does not count. Before the first header the
        // section is empty and matches nothing.
        if (section != "Service" || line.left(equals).trimmed() != "ExecStart")
            continue;
        const QByteArray value = line.mid(equals + 1).trimmed();
        // An empty assignment clears the commands given before it.
        if (value.isEmpty())
            commands.clear();
        else
            commands.append(value);
    }
    if (commands.size() != 1)
        return std::nullopt;
    std::optional<QStringList> words = systemdWords(commands.first());
    if (!words || words->isEmpty())
        return std::nullopt;
    QString &executable = words->first();
    qsizetype prefix = 0;
    while (prefix < executable.size() && QStringView(u"-:+!").contains(executable.at(prefix)))
        ++prefix;
    // Strips the colon that systemdUnit writes along with the other signs in the set; a different
    // leading sign stays and makes the word differ from the plain path. Only the first word is
    // changed. If it held nothing but prefixes, it is left empty and the list is still returned.
    executable.remove(0, prefix);
    return words;
}

QByteArray propertyList(const QString &label, const QString &launcherPath, const QString &outputLog,
                        const QString &errorLog)
{
    // Keys in the order the system's own serializer writes them.
    QString text;
    text += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"_s;
    text += u"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            u"\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"_s;
    text += u"<plist version=\"1.0\">\n<dict>\n"_s;
    text += u"\t<key>KeepAlive</key>\n\t<true/>\n"_s;
    text += u"\t<key>Label</key>\n\t<string>"_s + xmlEscaped(label) + u"</string>\n"_s;
    text += u"\t<key>ProgramArguments</key>\n\t<array>\n\t\t<string>"_s + xmlEscaped(launcherPath)
        + u"</string>\n\t</array>\n"_s;
    text += u"\t<key>RunAtLoad</key>\n\t<true/>\n"_s;
    // The key for errors sorts before the one for output, so the logs are written in the reverse
    // order of the parameters.
    text += u"\t<key>StandardErrorPath</key>\n\t<string>"_s + xmlEscaped(errorLog) + u"</string>\n"_s;
    text += u"\t<key>StandardOutPath</key>\n\t<string>"_s + xmlEscaped(outputLog) + u"</string>\n"_s;
    text += u"</dict>\n</plist>\n"_s;
    return text.toUtf8();
}

bool propertyListPointsTo(const QByteArray &contents, const QString &label, const QString &launcherPath)
{
    const std::optional<QVariant> root = readPropertyList(contents);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap entries = root->toMap();
    const QVariant storedLabel = entries.value(u"Label"_s);
    // The type is checked first because toString() would also turn an integer 5 into the text "5".
    // A missing key gives an invalid variant, which fails the same check.
    if (storedLabel.typeId() != QMetaType::QString || storedLabel.toString() != label)
        return false;
    const QVariant arguments = entries.value(u"ProgramArguments"_s);
    if (arguments.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList items = arguments.toList();
    // A second argument makes the list fail even if the first is the launcher.
    return items.size() == 1 && items.first().typeId() == QMetaType::QString
        && items.first().toString() == launcherPath;
}

} // namespace corvane::personalRunnerServiceFiles
