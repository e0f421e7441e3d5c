#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "members/memberlistwindows.h"
#include "tests/support/input.h"
#include "tests/support/printout.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"
#include "widgets/datagrid.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using ui::DataGrid;

namespace {

// The member list and the birthday list.
class MemberListTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }
    QWidget *open(const char *entry) { return windows::open(*mainWindow, entry); }
    template <typename T = QWidget>
    static T *find(QWidget *w, const char *name)
    {
        return windows::control<T>(w, name);
    }
    static DataGrid *gridOf(QWidget *w) { return w->findChild<DataGrid *>(); }
    static void click(QWidget *w, const char *button) { QTest::mouseClick(find<QPushButton>(w, button), Qt::LeftButton); }
    static int rows(DataGrid *g)
    {
        g->fetchAll();
        return g->rowCount();
    }
    static QStringList column(DataGrid *g, int c)
    {
        g->fetchAll(); // a big result may still be arriving
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r)
            out << g->text(r, c);
        return out;
    }
};

} // namespace

// Threshold: strictly more points; empty means -1; a text that is no number
// is refused with the list empty; the footer counts the rows shown.
TEST_F(MemberListTest, MemberListByPointsThreshold)
{
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values "
                        "('7001','a',0),('7002','b',100),('7003','c',100.5),('7004','d',null)"));
    QWidget *w = open("N31");
    ASSERT_TRUE(qobject_cast<members::Tquanbuhuiyuan *>(w));
    DataGrid *g = gridOf(w);
    click(w, "BitBtn4");
    EXPECT_EQ(g->footer()->cellText(1), QStringLiteral("4"));
    EXPECT_EQ(g->footer()->cellText(0), QStringLiteral("合计数量"));
    const struct { const char *typed, *shown; QStringList cards; } cases[] = {
        {"", "-1", {"7001", "7002", "7003"}},
        {"100", "100", {"7003"}},
    };
    for (const auto &c : cases) {
        windows::typeInto(w, "Edit1", QString::fromUtf8(c.typed));
        input::key(Qt::Key_Return);
        EXPECT_EQ(find<QLineEdit>(w, "Edit1")->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(column(g, 0), c.cards);
        EXPECT_EQ(g->footer()->cellText(1), QString::number(c.cards.size()));
    }
    windows::typeInto(w, "Edit1", QStringLiteral("1O0"));
    prompts.expect(QStringLiteral("'1O0' 不是有效的数值"));
    click(w, "BitBtn5");
    EXPECT_EQ(rows(g), 0);
}

// The roster prints with its header and "第N页 共M页" on every page.
TEST_F(MemberListTest, MemberListPrintsTwoNumberedPages)
{
    QStringList values;
    for (int i = 0; i < 70; ++i)
        values << QStringLiteral("('%1','会员%2',%3)").arg(8000 + i).arg(i).arg(i);
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ") + values.join(u','));
    QWidget *w = open("N31");
    click(w, "BitBtn4");
    prompts.preview();
    click(w, "BitBtn2");
    const QString pdf = dir.filePath(QStringLiteral("roster.pdf"));
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    const QStringList text = printout::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("会员档案")));
    EXPECT_TRUE(text.contains(QStringLiteral("第1页 共2页"))) << text.join(u'\n').toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第2页 共2页")));
    EXPECT_FALSE(text.contains(QStringLiteral("第3页 共2页")));
}

// Three and five days from today by the "m-d" text; the reminder switch is
// read on opening (ticked when absent) and written on closing.
TEST_F(MemberListTest, BirthdayListAndItsReminderSetting)
{
    const QDate today = QDate::currentDate();
    auto md = [](const QDate &d) { return QStringLiteral("%1-%2").arg(d.month()).arg(d.day()); };
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[生日]) values "
                        "('9000','今天',%1),('9002','后天',%2),('9004','四天后',%3),('9005','五天后',%4),('9009','零',%5)")
             .arg(core::q(md(today)), core::q(md(today.addDays(2))), core::q(md(today.addDays(4))),
                  core::q(md(today.addDays(5))), core::q(today.toString(QStringLiteral("MM-dd")))));
    writeSettings(QStringLiteral("[程序参数]\r\n店铺名称=青禾理发店\r\n"));
    QWidget *w = open("N42");
    ASSERT_TRUE(qobject_cast<members::Tshengri *>(w));
    DataGrid *g = gridOf(w);
    const bool leadingZero = today.month() >= 10 && today.day() >= 10; // "MM-dd" is then the "m-d" text too
    EXPECT_EQ(column(g, 0).size(), leadingZero ? 3 : 2);
    click(w, "BitBtn2");
    EXPECT_EQ(column(g, 0).size(), leadingZero ? 4 : 3);
    EXPECT_FALSE(column(g, 0).contains(QStringLiteral("9005")));
    auto *remind = find<QCheckBox>(w, "CheckBox1");
    EXPECT_TRUE(remind->isChecked());
    QTest::mouseClick(remind, Qt::LeftButton, {}, QPoint(6, remind->height() / 2));
    click(w, "BitBtn3");
    QFile ini(folder() + QStringLiteral("myini.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(ini.readAll()).contains(QStringLiteral("提醒=0")));
}

// The turn of the year: on 30 December the three days are 12-30, 12-31 and
// 1-1; 29 February counts only in a leap year; leading zeros never match.
TEST_F(MemberListTest, BirthdayDaysAcrossTheYearEnd)
{
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[生日]) values "
                        "('a','12-30'),('b','12-31'),('c','1-1'),('d','1-2'),('e','01-01'),('f','2-29'),('g','')"));
    const struct { QDate today; int days; QStringList cards; } cases[] = {
        {QDate(2026, 12, 30), 3, {"a", "b", "c"}},
        {QDate(2026, 12, 30), 5, {"a", "b", "c", "d"}},
        {QDate(2028, 2, 27), 3, {"f"}},
        {QDate(2027, 2, 27), 3, {}},
    };
    for (const auto &c : cases) {
        core::TDM1::select(dm->ADOall, members::birthdayStatement(c.today, c.days));
        QStringList cards;
        for (dm->ADOall.first(); !dm->ADOall.eof(); dm->ADOall.next())
            cards << dm->ADOall.asString(QStringLiteral("会员卡号"));
        cards.sort(); // the engine's order follows its index
        EXPECT_EQ(cards, c.cards) << c.today.toString(Qt::ISODate).toStdString() << " " << c.days;
    }
}

// The member list's "EXCEL" in each of the five kinds: the file gets the
// kind's extension, holds the titles and the rows, and the box follows.
TEST_F(MemberListTest, MemberListExportsEveryKind)
{
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('7001','王五',12.5)"));
    QWidget *w = open("N31");
    click(w, "BitBtn4");
    const struct { int filter; const char *ext; } kinds[] = {{1, "txt"}, {2, "csv"}, {3, "htm"}, {4, "rtf"}, {5, "xls"}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.ext);
        const QString base = dir.filePath(QStringLiteral("members"));
        prompts.save(base, k.filter);
        prompts.expect(QStringLiteral("导出数据成功！"));
        click(w, "BitBtn6");
        QFile f(base + u'.' + QString::fromLatin1(k.ext));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("提示"));
        if (QByteArray(k.ext) == "xls") {
            EXPECT_TRUE(bytes.startsWith("PK")); // a zipped workbook
        } else if (QByteArray(k.ext) == "rtf") {
            EXPECT_TRUE(bytes.contains("7001"));
        } else {
            const QString text = QString::fromUtf8(bytes);
            EXPECT_TRUE(text.contains(QStringLiteral("会员卡号"))) << k.ext;
            EXPECT_TRUE(text.contains(QStringLiteral("挂失标志"))) << k.ext;
            EXPECT_TRUE(text.contains(QStringLiteral("王五"))) << k.ext;
            EXPECT_TRUE(text.contains(QStringLiteral("12.5"))) << k.ext;
        }
    }
}
