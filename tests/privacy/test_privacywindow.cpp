// The personal data window through the main window: the member looked up,
// the export through the save dialog, the anonymisation behind its
// question, and the flag that grants the command.
#include "core/database.h"
#include "privacy/privacywindow.h"
#include "shell/mainwindow.h"
#include "shell/operatorsteps.h"
#include "tests/points/counterfixture.h"
#include "tests/support/input.h"
#include "tests/support/windows.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTest>

namespace {

class PrivacyWindowTest : public CounterTest {
protected:
    void SetUp() override
    {
        CounterTest::SetUp();
        if (HasFatalFailure())
            return;
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[手机],[积分],[口头挂失标志]) values "
                            "('5001','会员卡','赵个人','13700003333',12,false)"));
        exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[会员姓名],[增减积分]) values ('1','5001','赵个人',12)"));
        readyAtTheCounter();
    }
    QWidget *open() { return windows::open(*mainWindow, "N60"); }
    static void click(QWidget *w, const char *button)
    {
        QTest::mouseClick(windows::control<QPushButton>(w, button), Qt::LeftButton);
    }
    QString personal()
    {
        return scalar(QStringLiteral("select 会员姓名 || '/' || coalesce(手机,'') from 会员卡信息 where 会员卡号='5001'")) + u'/'
            + scalar(QStringLiteral("select 会员姓名 from 流水记录 where 编号='1'"));
    }
};

} // namespace

// The question names the member; cancelled, nothing changes; answered,
// the data goes, the log has its row, and the panel is cleared.
TEST_F(PrivacyWindowTest, AnonymisingAsksFirstAndACancelChangesNothing)
{
    QWidget *w = open();
    ASSERT_TRUE(qobject_cast<privacy::PrivacyWindow *>(w));
    EXPECT_FALSE(windows::control<QPushButton>(w, "BitBtn3")->isEnabled());
    windows::swipe(w, QStringLiteral("5001"));
    ASSERT_TRUE(windows::control<QPushButton>(w, "BitBtn3")->isEnabled());
    const QString question = QStringLiteral("确定要将会员 5001 赵个人 的个人信息匿名化吗？此操作不能撤销。");
    prompts.expect(question, ui::Cancel);
    click(w, "BitBtn3");
    EXPECT_EQ(personal(), QStringLiteral("赵个人/13700003333/赵个人"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 隐私日志")), QStringLiteral("0"));

    prompts.expect(question, ui::Ok);
    prompts.expect(QStringLiteral("会员 5001 的个人信息已匿名化。"));
    click(w, "BitBtn3");
    EXPECT_EQ(personal(), QStringLiteral("已匿名//已匿名"));
    EXPECT_EQ(scalar(QStringLiteral("select 操作 from 隐私日志 where 会员卡号='5001'")), QStringLiteral("匿名化"));
    EXPECT_FALSE(windows::control<QPushButton>(w, "BitBtn3")->isEnabled());
}

// The save dialog names the file; a cancel writes nothing, a name without
// the extension gets it, and the export is logged with the file's name.
TEST_F(PrivacyWindowTest, TheExportGoesWhereTheSaveDialogSays)
{
    QWidget *w = open();
    windows::swipe(w, QStringLiteral("5001"));
    prompts.save(QString(), 1);
    click(w, "BitBtn1");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 隐私日志")), QStringLiteral("0"));

    const QString path = dir.filePath(QStringLiteral("给赵个人"));
    prompts.save(path, 1);
    prompts.expect(QStringLiteral("个人信息已导出到 %1.xlsx").arg(path));
    click(w, "BitBtn1");
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".xlsx")));
    EXPECT_EQ(scalar(QStringLiteral("select 操作 || '/' || 文件 from 隐私日志 where 会员卡号='5001'")),
              QStringLiteral("导出/给赵个人.xlsx"));
}

// The command is under 会员卡管理 and needs flag 37.
TEST_F(PrivacyWindowTest, TheCommandNeedsItsFlag)
{
    for (const auto &[number, flag] : {std::pair{"0002", 37}, std::pair{"0003", 9}}) {
        operators::Operator op{QString::fromLatin1(number), QStringLiteral("店员"), QString(), {}};
        op.flags[flag - 1] = true;
        core::Transaction tx(dm->ADOConnection1);
        operators::addSteps(*dm, op);
        tx.commit();
    }
    ASSERT_TRUE(restartAs(QStringLiteral("0003")));
    EXPECT_FALSE(mainWindow->entry(QStringLiteral("N60"))->isEnabled());
    ASSERT_TRUE(restartAs(QStringLiteral("0002")));
    EXPECT_TRUE(mainWindow->entry(QStringLiteral("N60"))->isEnabled());
}
