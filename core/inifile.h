#pragma once

#include "core/settingkeys.h"

#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

namespace core {

class IniWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A sectioned key=value text file in UTF-8 that holds section and key names
// as they are (Chinese included). Every call opens the file, reads or writes
// and closes it again: nothing is cached, so a write is seen by the next read.
class IniFile {
public:
    explicit IniFile(const QString &path);

    QString readString(const QString &section, const QString &key, const QString &def) const;
    // The value taken as an integer; a missing key or a value that is no
    // integer gives the default.
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;
    bool hasKey(const QString &section, const QString &key) const;

    // Creates the file, section or key when missing. Throws IniWriteError.
    // The whole file is written beside the old one and then takes its name,
    // so a failed write leaves the old file as it was.
    void writeString(const QString &section, const QString &key, const QString &value);
    // Several keys in one write, all or none; new keys are added in the given order.
    using Entries = QList<QPair<QString, QString>>;
    void writeStrings(const QString &section, const Entries &entries);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    QString path() const { return m_path; }

private:
    bool find(const QString &section, const QString &key, QString *value) const;
    QString m_path;
};

// The program's settings: section "程序参数" of myini.ini in the program folder.
class Settings {
public:
    Settings();
    static QString section();

    QString readString(const QString &key, const QString &def) const { return m_ini.readString(section(), key, def); }
    // A declared key with the default of the screen or of receipt printing.
    QString onScreen(const TextSetting &s) const { return readString(keyOf(s), screenDefault(s)); }
    QString onReceipt(const TextSetting &s) const { return readString(keyOf(s), receiptDefault(s)); }
    bool flag(const FlagSetting &s) const { return readBool(keyOf(s), s.byDefault); }
    bool readBool(const QString &key, bool def) const { return m_ini.readBool(section(), key, def); }
    void writeString(const QString &key, const QString &value) { m_ini.writeString(section(), key, value); }
    void writeBool(const QString &key, bool value) { m_ini.writeBool(section(), key, value); }
    void writeAll(const IniFile::Entries &entries) { m_ini.writeStrings(section(), entries); }

private:
    IniFile m_ini;
};

} // namespace core
