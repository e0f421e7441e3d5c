/*
 * Edits the store and receipt settings. load fills the form from core::Settings. save writes the
 * store name and footer to the table 小票 and every field to the settings file. printTestPage sends
 * a test receipt, built from the saved values, to the saved port. save writes the file while the
 * transaction is still open and commits only after writeAll returns. On success it emits the new
 * caption with the store name, and the start-page flag, for the main window.
 */
#include "settings/storesettingswindow.h"

#include "settings/settingsteps.h"

#include "core/database.h"
#include "core/inifile.h"
#include "core/tdm1.h"
#include "printing/receipt.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace settings {

namespace setting = core::setting;

namespace {
const QString kSavedCaptionSuffix = QStringLiteral("zovidodiV5.0");
}

Tdayinshezhi::Tdayinshezhi(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("dayinshezhi"));
    setProperty("childPosition", QPoint(330, 0));

    m_store = ui::lineEdit("Edit1", this);
    m_picture = ui::lineEdit("Edit2", this);
    auto *browse = ui::button(QStringLiteral("..."), "SpeedButton1", this);
    browse->setAccessibleName(QStringLiteral("选择背景图片"));
    m_slogan = ui::lineEdit("Edit3", this);
    m_footer = new QPlainTextEdit(this);
    m_footer->setObjectName(QStringLiteral("Memo1"));
    m_footer->setTabChangesFocus(true);
    // Tall enough for four lines of the current font plus 12 pixels of frame.
    m_footer->setFixedHeight(QFontMetrics(m_footer->font()).lineSpacing() * 4 + 12);

    auto *printerKind = new QGroupBox(QStringLiteral("打印机类型"), this);
    printerKind->setObjectName(QStringLiteral("RadioGroup1"));
    m_pos = new QRadioButton(QStringLiteral("POS58打印机"), printerKind);
    m_pos->setObjectName(QStringLiteral("RadioButton1"));
    m_ordinary = new QRadioButton(QStringLiteral("普通打印机"), printerKind);
    m_ordinary->setObjectName(QStringLiteral("RadioButton2"));
    auto *kinds = new QHBoxLayout(printerKind);
    kinds->addWidget(m_pos);
    kinds->addWidget(m_ordinary);
    kinds->addStretch();

    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("ComboBox1"));
    m_port->setEditable(true); // any other port name may be typed
    // With NoInsert, a typed port is used as text but never added to the list.
    m_port->setInsertPolicy(QComboBox::NoInsert);
    m_print = new QCheckBox(QStringLiteral("打印小票"), this);
    m_print->setObjectName(QStringLiteral("CheckBox1"));
    m_showHidden = new QCheckBox(QStringLiteral("显示隐藏的功能（下次启动生效）"), this);
    m_showHidden->setObjectName(QStringLiteral("CheckBox2"));
    m_startPage = new QCheckBox(QStringLiteral("主窗口显示今日概况"), this);
    m_startPage->setObjectName(QStringLiteral("CheckBox3"));

    auto *grid = new QGridLayout;
    ui::putLabelled(grid, 0, 0, QStringLiteral("店铺名称"), m_store);
    ui::putLabelled(grid, 1, 0, QStringLiteral("背景图片"), m_picture, 1, browse);
    ui::putLabelled(grid, 2, 0, QStringLiteral("滚动字幕"), m_slogan);
    ui::putLabelled(grid, 3, 0, QStringLiteral("小票结尾"), m_footer);
    grid->addWidget(printerKind, 4, 0, 1, 2);
    auto *portLine = new QHBoxLayout;
    ui::addLabelled(portLine, QStringLiteral("POS打印机端口"), m_port, 1);
    portLine->addWidget(m_print);
    grid->addLayout(portLine, 5, 0, 1, 2);
    grid->addWidget(m_showHidden, 6, 0, 1, 2);
    grid->addWidget(m_startPage, 7, 0, 1, 2);

    auto *saveButton = ui::button(QStringLiteral("保存"), "BitBtn1", this);
    auto *testButton = ui::button(QStringLiteral("POS打印测试"), "BitBtn2", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn3", this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(testButton);
    buttons->addWidget(quit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &Tdayinshezhi::pickPicture);
    connect(saveButton, &QPushButton::clicked, this, &Tdayinshezhi::save);
    connect(testButton, &QPushButton::clicked, this, &Tdayinshezhi::printTestPage);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });

    load();
}

void Tdayinshezhi::load()
{
    m_store->clear();
    m_footer->clear();
    m_port->clear();
    // The four parallel ports are always offered. A saved value not among them is set as edit text
    // below.
    m_port->addItems({QStringLiteral("lpt1"), QStringLiteral("lpt2"), QStringLiteral("lpt3"), QStringLiteral("lpt4")});

    const core::Settings ini;
    m_store->setText(ini.onScreen(setting::StoreName));
    m_slogan->setText(ini.onScreen(setting::Slogan));
    m_picture->setText(ini.onScreen(setting::Background));
    m_port->setCurrentText(ini.onScreen(setting::Port));
    m_footer->setPlainText(ini.onScreen(setting::Footer));
    m_print->setChecked(ini.flag(setting::PrintReceipts));
    // Only "0" is the POS printer; any other text is the ordinary one.
    const bool pos = ini.onScreen(setting::Printer) == QLatin1String("0");
    m_pos->setChecked(pos);
    m_ordinary->setChecked(!pos);
    m_showHidden->setChecked(ini.flag(setting::ShowHiddenCommands));
    m_startPage->setChecked(ini.flag(StartPage));
}

QString Tdayinshezhi::footerOneLine() const
{
    // Lines are joined with nothing between them: a first line A and a second line B become "AB".
    // This form goes to the settings file.
    return m_footer->toPlainText().split(u'\n').join(QString());
}

void Tdayinshezhi::pickPicture()
{
    const QString chosen =
        ui::prompts().openFileName(this, QStringLiteral("背景图片"), QString(), QStringLiteral("所有文件|*.*"));
    // A cancelled dialog returns an empty name and keeps the old path.
    if (!chosen.isEmpty())
        m_picture->setText(chosen);
}

void Tdayinshezhi::save()
{
    const QString port = m_port->currentText();
    // The port is the only required field; an empty store name or footer is saved as it is.
    if (port.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("信息不完整！"));
        return;
    }
    const QString store = m_store->text();
    // Flags are written as "1" or "0".
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    try {
        // The table first, inside its transaction; the file, written whole
        // beside the old one, before the commit: a failure of either leaves
        // both as they were.
        const QString footer = m_footer->toPlainText().split(u'\n').join(QStringLiteral("\r\n"));
        core::Transaction tx(m_dm.ADOConnection1);
        settings::receiptRowSteps(m_dm, store, footer);
        m_dm.ADOConnection1.changes(); // on the server, sends the update: its refusal comes here
        core::Settings().writeAll({
            {core::keyOf(setting::Port), port},
            {core::keyOf(setting::StoreName), store},
            {core::keyOf(setting::Slogan), m_slogan->text()},
            {core::keyOf(setting::Background), m_picture->text()},
            {core::keyOf(setting::PrintReceipts), flag(m_print->isChecked())},
            {core::keyOf(setting::Footer), footerOneLine()},
            {core::keyOf(setting::Printer), m_pos->isChecked() ? QStringLiteral("0") : QStringLiteral("1")},
            {core::keyOf(setting::ShowHiddenCommands), flag(m_showHidden->isChecked())},
            {core::keyOf(StartPage), flag(m_startPage->isChecked())},
        });
        tx.commit();
    } catch (...) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("保存失败！"));
        return;
    }
    ui::information(this, QStringLiteral("提示"), QStringLiteral("保存成功！修改后的信息在重新启动软件后体现！"));
    ui::closeWindow(this);
    // The caption is the store name with kSavedCaptionSuffix appended.
    emit storeNameSaved(store + kSavedCaptionSuffix, store);
    emit startPageSaved(m_startPage->isChecked());
}

void Tdayinshezhi::printTestPage()
{
    // What is saved is tested, not what the boxes show.
    const core::Settings ini;
    // The port, store name and footer sent to the printer are read with onReceipt, not onScreen.
    printing::writeToPort(ini.onReceipt(setting::Port),
                        printing::testPageBytes(ini.onReceipt(setting::StoreName), ini.onReceipt(setting::Footer)));
}

} // namespace settings
