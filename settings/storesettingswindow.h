#pragma once

#include "core/settingkeys.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace core { class TDM1; }

namespace settings {

// Whether the main window's background shows the day at a glance (today's
// figures and the last 30 days' sales). Off when missing.
inline constexpr core::FlagSetting StartPage{u"今日概况", false};

// The store name, slogan, background picture and how receipts print: kept in
// the settings file, the name and footer also in the table 小票 for the
// receipt template. Sends a test page to the receipt printer.
class Tdayinshezhi : public QWidget {
    Q_OBJECT
public:
    explicit Tdayinshezhi(core::TDM1 &dm, QWidget *parent = nullptr);

    void save();          // "保存"
    void printTestPage(); // "POS打印测试", from the saved settings
    void pickPicture();   // "..."

signals:
    // After a save: the main window's caption and its title label.
    void storeNameSaved(const QString &caption, const QString &storeName);
    // After a save: whether the background shows the day at a glance.
    void startPageSaved(bool on);

private:
    void load();
    QString footerOneLine() const;

    core::TDM1 &m_dm;
    QLineEdit *m_store;        // Edit1
    QLineEdit *m_picture;      // Edit2
    QLineEdit *m_slogan;       // Edit3
    QPlainTextEdit *m_footer;  // Memo1
    QRadioButton *m_pos;       // RadioButton1, "POS58打印机"
    QRadioButton *m_ordinary;  // RadioButton2, "普通打印机"
    QComboBox *m_port;         // ComboBox1
    QCheckBox *m_print;        // CheckBox1
    QCheckBox *m_showHidden;   // CheckBox2
    QCheckBox *m_startPage;    // CheckBox3
};

} // namespace settings
