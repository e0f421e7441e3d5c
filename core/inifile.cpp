/*
 * Reads and writes a sectioned key=value text file without keeping any of it in memory. Each read
 * runs readLines and scans for the key, and each write reads all lines, edits them with setEntry
 * once per key and replaces the whole file through QSaveFile. Section and key names match
 * regardless of case. Values are unquoted on reading and, where needed, quoted by storedForm on
 * writing, so a round trip returns the same text except for dropped line breaks. Settings ties one
 * IniFile to the settings path and one fixed section.
 */
#include "core/inifile.h"

#include "core/paths.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

namespace core {

namespace {

// The file as lines. UTF-8 is what we write; an older file in the GBK code
// page is still read.
QStringList readLines(const QString &path, bool *exists = nullptr)
{
    QFile f(path);
    if (exists)
        *exists = f.exists();
    // A missing or unreadable file yields no lines, so every read falls back to its default.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    // The byte-order mark is removed so that a section header on the first line is still
    // recognised.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // The stateless decoder records invalid sequences; the whole file is then decoded as GBK when
    // that codec exists, and otherwise the UTF-8 text with replacement characters is kept.
    if (utf8.hasError()) {
        QStringDecoder gbk("GBK");
        if (gbk.isValid())
            text = gbk.decode(bytes);
    }
    // CRLF is replaced first so that it becomes one line break rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line break leaves an empty last piece; dropping it keeps each write, which adds its
    // own final CRLF, from growing the file by a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSection(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    // "[]" passes with an empty name, while a lone "[" does not.
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// key=value, or false for comments and other lines.
bool splitEntry(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';'))
        return false;
    const int eq = t.indexOf(u'=');
    // A line with no '=', or one whose key would be empty, is not an entry.
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    QString v = t.mid(eq + 1).trimmed();
    // Only one matching pair of quotes is removed, and mixed ends such as 'a" are kept.
    if (v.size() >= 2 && ((v.startsWith(u'"') && v.endsWith(u'"')) || (v.startsWith(u'\'') && v.endsWith(u'\''))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

} // namespace

IniFile::IniFile(const QString &path)
    : m_path(path)
{
}

bool IniFile::find(const QString &section, const QString &key, QString *value) const
{
    const QStringList lines = readLines(m_path);
    bool inSection = false;
    for (const QString &line : lines) {
        QString name;
        if (isSection(line, &name)) {
            // A later header with the same name turns matching back on, so keys in a repeated
            // section are found; the first match in file order wins.
            inSection = sameName(name, section);
            continue;
        }
        QString k, v;
        if (inSection && splitEntry(line, &k, &v) && sameName(k, key)) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    QString v;
    return find(section, key, &v);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    QString v;
    return find(section, key, &v) ? v : def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    QString v;
    if (!find(section, key, &v))
        return def;
    bool ok = false;
    int n = 0;
    // "$1F" and "0x1F" both read as 31; any other text is decimal, and text that does not parse or
    // is out of int range gives the default.
    if (v.startsWith(u'$'))
        n = v.mid(1).toInt(&ok, 16);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    else
        n = v.toInt(&ok, 10);
    return ok ? n : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any non-zero integer is true; text that is no integer gives the default.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

namespace {

// A value that reading would change (blanks at either end, or quotes around
// it, are taken off) is written inside one more pair of quotes.
QString storedForm(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n'); // a value is one line
    const bool quoted = value.size() >= 2
                        && ((value.startsWith(u'"') && value.endsWith(u'"'))
                            || (value.startsWith(u'\'') && value.endsWith(u'\'')));
    // For example, "  a" is stored as "\"  a\"", and reading trims the line, then strips the outer
    // quotes and returns "  a" again.
    if (quoted || value != value.trimmed())
        return u'"' + value + u'"';
    return value;
}

void setEntry(QStringList &lines, const QString &section, const QString &key, const QString &value)
{
    int sectionLine = -1;
    int lastInSection = -1;
    int keyLine = -1;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSection(lines[i], &name)) {
            inSection = sameName(name, section);
            // Only the first header is recorded, but lastInSection keeps moving through every
            // later block of the same name.
            if (inSection && sectionLine < 0) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        QString k, v;
        if (splitEntry(lines[i], &k, &v)) {
            lastInSection = i;
            // Only the first matching key is replaced, the same one that find reads.
            if (keyLine < 0 && sameName(k, key))
                keyLine = i;
        } else if (!lines[i].trimmed().isEmpty()) {
            lastInSection = i;
        }
    }
    const QString entry = key + u'=' + storedForm(value);
    if (keyLine >= 0)
        lines[keyLine] = entry;
    else if (sectionLine >= 0)
        lines.insert(lastInSection + 1, entry);
    else
        lines << (u'[' + section + u']') << entry;
}

} // namespace

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const QString &section, const Entries &entries)
{
    // A file that is there but cannot be read is not replaced by the new keys alone.
    if (QFile::exists(m_path)) {
        QFile old(m_path);
        if (!old.open(QIODevice::ReadOnly))
            throw IniWriteError(old.errorString().toStdString());
    }
    QStringList lines = readLines(m_path);
    for (const auto &[key, value] : entries)
        setEntry(lines, section, key, value);
    // Never written in place: a full disk or a folder without rights fails
    // before the old file is touched.
    QSaveFile f(m_path);
    // Unbuffered: a short write (a full disk) shows here, where a buffered
    // one could be committed cut off.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw IniWriteError(f.errorString().toStdString());
    // Lines are joined with CRLF, with one after the last line, and written as UTF-8 without a
    // byte-order mark.
    const QByteArray bytes = (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
    if (f.write(bytes) != bytes.size()) {
        const std::string why = f.errorString().toStdString();
        // Discarding the temporary file leaves the old file untouched.
        f.cancelWriting();
        throw IniWriteError(why);
    }
    if (!f.commit())
        throw IniWriteError(f.errorString().toStdString());
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeInteger(section, key, value ? 1 : 0);
}

Settings::Settings()
    : m_ini(settingsPath())
{
}

QString Settings::section()
{
    // The section name is written to and matched in the file as Unicode text, stored in UTF-8.
    return QStringLiteral("程序参数");
}

} // namespace core
