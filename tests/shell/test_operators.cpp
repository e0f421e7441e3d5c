#include "core/passwords.h"
#include "shell/operatorwindows.h"
#include "shell/operatorlistwindow.h"
#include "core/sqlquote.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using shell::Tcaozuorenyuan;
using shell::Txinzengcaozuorenyuan;

namespace {

const QString kAdded = QStringLiteral("新增操作人员成功！");
const QString kChanged = QStringLiteral("修改操作人员成功！请牢记编号和密码！");
const QString kMismatch = QStringLiteral("两次密码不一致！");
const QString kTaken = QStringLiteral("此编号已经存在！");
const QString kDeleteQuestion = QStringLiteral("确实删除记录？该操作不可恢复！");

class OperatorsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }

    Tcaozuorenyuan *openList()
    {
        auto *w = qobject_cast<Tcaozuorenyuan *>(windows::open(*mainWindow, "N2"));
        EXPECT_TRUE(w);
        if (w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("操作人员设置"));
        }
        return w;
    }
    QWidget *openAddWindow(Tcaozuorenyuan *list)
    {
        QTest::mouseClick(windows::control<QPushButton>(list, "BitBtn1"), Qt::LeftButton);
        QMdiSubWindow *sub = mainWindow->mdiArea()->activeSubWindow();
        EXPECT_TRUE(sub && qobject_cast<Txinzengcaozuorenyuan *>(sub->widget()));
        EXPECT_EQ(sub ? sub->windowTitle() : QString(), QStringLiteral("新增操作人员"));
        return sub ? sub->widget() : nullptr;
    }
    static QTableWidget *grid(QWidget *list) { return windows::control<QTableWidget>(list, "StringGrid1"); }
    static QStringList numbers(QWidget *list)
    {
        QStringList out;
        for (int r = 0; r < grid(list)->rowCount(); ++r)
            out << grid(list)->item(r, 0)->text();
        return out;
    }
    static void click(QWidget *window, const char *name)
    {
        QTest::mouseClick(windows::control<QAbstractButton>(window, name), Qt::LeftButton);
    }
    // Space on the focused box: two quick clicks in a row would make a double click.
    static void tick(QWidget *window, int flag)
    {
        windows::control<QCheckBox>(window, QStringLiteral("CheckBox%1").arg(flag))->setFocus();
        input::key(Qt::Key_Space);
    }
    static QList<int> ticked(QWidget *window)
    {
        QList<int> out;
        for (int flag = 1; flag <= 26; ++flag)
            if (windows::control<QCheckBox>(window, QStringLiteral("CheckBox%1").arg(flag))->isChecked())
                out << flag;
        return out;
    }
    // The stored flags of an operator, as the numbers that are yes.
    QList<int> storedFlags(const QString &number)
    {
        QList<int> out;
        for (int flag = 1; flag <= 26; ++flag)
            if (scalar(QStringLiteral("select [%1] from 操作员 where 操作员='%2'").arg(flag).arg(number)) == u"-1")
                out << flag;
        return out;
    }
    QString storedPassword(const QString &number)
    {
        return scalar(QStringLiteral("select 密码 from 操作员 where 操作员='%1'").arg(number));
    }
    // The stored password is a hash of exactly `plain`.
    ::testing::AssertionResult storedAsHashOf(const QString &number, const QString &plain)
    {
        const QString stored = storedPassword(number);
        if (!core::passwords::isHashed(stored))
            return ::testing::AssertionFailure() << "not a hash: \"" << stored.toStdString() << '"';
        if (!core::passwords::verifyExact(plain, stored))
            return ::testing::AssertionFailure() << "a hash of something other than \"" << plain.toStdString() << '"';
        return ::testing::AssertionSuccess();
    }
    // Types the four boxes of an editor the way a person does, Enter after each.
    static void fill(QWidget *editor, const QString &number, const QString &name, const QString &pw, const QString &repeat)
    {
        windows::control(editor, "Edit1")->setFocus();
        for (const QString &text : {number, name, pw, repeat}) {
            input::retype(text);
            input::key(Qt::Key_Return);
        }
    }
};

QList<int> allFlags()
{
    QList<int> all;
    for (int flag = 1; flag <= 26; ++flag)
        all << flag;
    return all;
}

} // namespace

// Add an operator with two flags, change its password, log in with it: only
// its commands are enabled.
TEST_F(OperatorsTest, AddedOperatorLogsInWithItsOwnFlags)
{
    Tcaozuorenyuan *list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(numbers(list), QStringList{QStringLiteral("0001")});
    QWidget *add = openAddWindow(list);
    ASSERT_TRUE(add);
    EXPECT_EQ(input::focused(), windows::control(add, "Edit1"));
    fill(add, QStringLiteral("0002"), QStringLiteral("收银"), QStringLiteral("pw"), QStringLiteral("pw"));
    EXPECT_EQ(input::focused(), windows::control<QWidget>(add, "BitBtn1"));
    tick(add, 13);
    tick(add, 9);
    prompts.expect(kAdded);
    click(add, "BitBtn1");
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Information);
    EXPECT_EQ(storedFlags(QStringLiteral("0002")), (QList<int>{9, 13}));
    EXPECT_EQ(scalar(QStringLiteral("select 姓名 from 操作员 where 操作员='0002'")), QStringLiteral("收银"));
    EXPECT_TRUE(storedAsHashOf(QStringLiteral("0002"), QStringLiteral("pw")));
    // Ready for the next one.
    EXPECT_TRUE(windows::control(add, "Edit1")->text().isEmpty());
    EXPECT_TRUE(windows::control(add, "Edit3")->text().isEmpty());
    EXPECT_TRUE(ticked(add).isEmpty());

    // Back on the list: the new operator is there.
    mainWindow->ShowChildWindow(QStringLiteral("操作人员设置"));
    EXPECT_EQ(numbers(list), (QStringList{QStringLiteral("0001"), QStringLiteral("0002")}));

    prompts.expect(QStringLiteral("对不起！系统管理员的信息不能修改！如要修改密码，请点击“密码修改”！"));
    click(list, "BitBtn2");
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);

    // The second row's flags on a double click; its change window.
    input::doubleClick(grid(list), grid(list)->model()->index(1, 0));
    EXPECT_EQ(ticked(list), (QList<int>{9, 13}));
    prompts.dialog([&](QDialog *dlg) {
        dlg->show();
        QApplication::setActiveWindow(dlg);
        EXPECT_EQ(windows::control(dlg, "Edit1")->text(), QStringLiteral("0002"));
        EXPECT_TRUE(windows::control(dlg, "Edit1")->isReadOnly());
        EXPECT_EQ(windows::control(dlg, "Edit2")->text(), QStringLiteral("收银"));
        EXPECT_TRUE(windows::control(dlg, "Edit4")->text().isEmpty());
        EXPECT_EQ(ticked(dlg), (QList<int>{9, 13}));
        tick(dlg, 9);  // taken away
        tick(dlg, 20); // given
        windows::typeInto(dlg, "Edit3", QStringLiteral("new"));
        input::key(Qt::Key_Return);
        input::type(QStringLiteral("new"));
        prompts.expect(kChanged);
        click(dlg, "BitBtn1");
        EXPECT_FALSE(dlg->isVisible());
        return dlg->result();
    });
    click(list, "BitBtn2");
    EXPECT_TRUE(storedAsHashOf(QStringLiteral("0002"), QStringLiteral("new")));
    EXPECT_EQ(storedFlags(QStringLiteral("0002")), (QList<int>{13, 20}));
    // Both changes are in the action log, by the administrator, with the flags named.
    core::TDM1::select(dm->ADOall, QStringLiteral("select 操作员,操作,对象,详情 from 操作日志 where 操作 like '%操作员' order by 编号"));
    QStringList logged;
    for (dm->ADOall.first(); !dm->ADOall.eof(); dm->ADOall.next())
        logged << QStringList{dm->ADOall.asString(QStringLiteral("操作员")), dm->ADOall.asString(QStringLiteral("操作")),
                              dm->ADOall.asString(QStringLiteral("对象")), dm->ADOall.asString(QStringLiteral("详情"))}
                      .join(u'|');
    using ::operators::flagCaption;
    EXPECT_EQ(logged, (QStringList{QStringLiteral("0001|新增操作员|0002|姓名 收银，权限：") + flagCaption(9) + QStringLiteral("、") + flagCaption(13),
                                   QStringLiteral("0001|修改操作员|0002|姓名 收银，增加权限：") + flagCaption(20)
                                       + QStringLiteral("，取消权限：") + flagCaption(9)}));
    // The list was read again: the first operator is chosen.
    EXPECT_EQ(grid(list)->currentRow(), 0);

    mainWindow->quitWithoutQuestion();
    mainWindow.reset();
    dm.reset();
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0002"), QStringLiteral("new")));
    // Flags 13 and 20 are the purchase and the points reset; every other
    // command behind a flag stays disabled, the member query (9) too.
    for (const char *entry : {"N35", "N5"})
        EXPECT_TRUE(mainWindow->entry(QString::fromLatin1(entry))->isEnabled()) << entry;
    for (const char *entry : {"N30", "N2", "N7", "N3", "N12", "N6", "N4", "N10", "N29", "N31", "N32", "N33", "N37", "N36",
                              "N39", "N40", "N41", "N42", "N43", "N46", "N44", "N13", "N16", "N17"})
        EXPECT_FALSE(mainWindow->entry(QString::fromLatin1(entry))->isEnabled()) << entry;
}

// Nothing is written while a check fails; "全选" covers the hidden flags too.
TEST_F(OperatorsTest, AddWindowChecksBeforeWriting)
{
    QWidget *add = openAddWindow(openList());
    ASSERT_TRUE(add);
    const struct {
        const char *number;
        const char *pw;
        const char *repeat;
        QString text;
        bool numberCleared;
        bool passwordsCleared;
    } refused[] = {
        {"", "a", "a", QStringLiteral("编号不能为空！"), true, false},
        {"0001", "a", "a", kTaken, true, false},
        {"ab", "a", "A", kMismatch, false, true}, // exact comparison
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.text.toStdString());
        fill(add, QString::fromLatin1(c.number), QStringLiteral("名"), QString::fromLatin1(c.pw), QString::fromLatin1(c.repeat));
        prompts.expect(c.text);
        click(add, "BitBtn1");
        EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("提示"));
        EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
        EXPECT_EQ(windows::control(add, "Edit1")->text().isEmpty(), c.numberCleared);
        EXPECT_EQ(windows::control(add, "Edit3")->text().isEmpty() && windows::control(add, "Edit4")->text().isEmpty(),
                  c.passwordsCleared);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员")), QStringLiteral("1"));
    }

    // All 26 flags, an empty password, a quote in the name.
    fill(add, QStringLiteral("ab"), QStringLiteral("O'Neil"), {}, {});
    click(add, "Button1");
    EXPECT_EQ(windows::control<QPushButton>(add, "Button1")->text(), QStringLiteral("全清"));
    EXPECT_TRUE(windows::control<QCheckBox>(add, "CheckBox7")->isHidden());
    prompts.expect(kAdded);
    click(add, "BitBtn1");
    EXPECT_EQ(storedFlags(QStringLiteral("ab")), allFlags());
    EXPECT_EQ(scalar(QStringLiteral("select 姓名 from 操作员 where 操作员='ab'")), QStringLiteral("O'Neil"));
    EXPECT_TRUE(storedAsHashOf(QStringLiteral("ab"), QString()));
    click(add, "Button1");
    EXPECT_EQ(windows::control<QPushButton>(add, "Button1")->text(), QStringLiteral("全选"));
    EXPECT_TRUE(ticked(add).isEmpty());

    // Numbers compare without case, as at login.
    fill(add, QStringLiteral("AB"), {}, {}, {});
    prompts.expect(kTaken);
    click(add, "BitBtn1");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员")), QStringLiteral("2"));
}

// The one change window keeps its state between uses; it writes nothing
// without the password typed twice, and reports an operator deleted meanwhile.
TEST_F(OperatorsTest, ChangeWindowChecksAndKeepsItsState)
{
    exec(QStringLiteral("insert into 操作员([操作员],[姓名],[密码],[13]) values ('0002','收银','pw','-1')"));
    Tcaozuorenyuan *list = openList();
    ASSERT_TRUE(list);
    input::click(grid(list), grid(list)->model()->index(1, 0));
    QDialog *first = nullptr;
    prompts.dialog([&](QDialog *dlg) {
        first = dlg;
        dlg->show();
        QApplication::setActiveWindow(dlg);
        prompts.expect(kMismatch);
        click(dlg, "BitBtn1"); // at once: the repeat box is empty
        EXPECT_TRUE(dlg->isVisible());
        click(dlg, "Button1");
        EXPECT_EQ(ticked(dlg), allFlags());
        click(dlg, "BitBtn3");
        return dlg->result();
    });
    click(list, "BitBtn2");
    EXPECT_EQ(storedFlags(QStringLiteral("0002")), QList<int>{13});

    // Deleted at another counter while the window is open.
    input::click(grid(list), grid(list)->model()->index(1, 0));
    prompts.dialog([&](QDialog *dlg) {
        EXPECT_EQ(dlg, first);
        dlg->show();
        QApplication::setActiveWindow(dlg);
        EXPECT_EQ(windows::control<QPushButton>(dlg, "Button1")->text(), QStringLiteral("全清"));
        EXPECT_EQ(ticked(dlg), QList<int>{13}); // refilled from the row
        exec(QStringLiteral("delete from 操作员 where 操作员='0002'"));
        windows::typeInto(dlg, "Edit4", QStringLiteral("pw"));
        prompts.expect(QStringLiteral("此操作员已经不存在，没有修改！"));
        click(dlg, "BitBtn1");
        EXPECT_TRUE(dlg->isVisible());
        click(dlg, "BitBtn3");
        return dlg->result();
    });
    click(list, "BitBtn2");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员")), QStringLiteral("1"));
    EXPECT_EQ(numbers(list), QStringList{QStringLiteral("0001")});
}

TEST_F(OperatorsTest, DeleteGuardsTheAdministratorByName)
{
    exec(QStringLiteral("insert into 操作员([操作员],[姓名]) values ('0002','甲'),('0003','乙')"));
    Tcaozuorenyuan *list = openList();
    ASSERT_TRUE(list);
    prompts.expect(QStringLiteral("对不起！系统管理员不能删除！"));
    click(list, "BitBtn3");

    input::click(grid(list), grid(list)->model()->index(2, 0));
    prompts.expect(kDeleteQuestion, ui::Cancel);
    click(list, "BitBtn3");
    EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("删除记录"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员")), QStringLiteral("3"));

    input::click(grid(list), grid(list)->model()->index(2, 0));
    prompts.expect(kDeleteQuestion, ui::Ok);
    prompts.expect(QStringLiteral("删除操作人员成功！"));
    click(list, "BitBtn3");
    EXPECT_EQ(numbers(list), (QStringList{QStringLiteral("0001"), QStringLiteral("0002")}));
    EXPECT_EQ(grid(list)->currentRow(), 0);

    // Renamed, the administrator can go, though it still cannot be changed.
    exec(QStringLiteral("update 操作员 set 姓名='老板' where 操作员='0001'"));
    mainWindow->ShowChildWindow(QStringLiteral("操作人员设置"));
    list->reload();
    // Picked by its number: the server may list a changed row last.
    const int admin = int(numbers(list).indexOf(QStringLiteral("0001")));
    ASSERT_GE(admin, 0);
    input::click(grid(list), grid(list)->model()->index(admin, 0));
    prompts.expect(QStringLiteral("对不起！系统管理员的信息不能修改！如要修改密码，请点击“密码修改”！"));
    click(list, "BitBtn2");
    prompts.expect(kDeleteQuestion, ui::Ok);
    prompts.expect(QStringLiteral("删除操作人员成功！"));
    click(list, "BitBtn3");
    prompts.expect(kDeleteQuestion, ui::Ok);
    prompts.expect(QStringLiteral("删除操作人员成功！"));
    click(list, "BitBtn3");
    EXPECT_TRUE(numbers(list).isEmpty());

    // An empty list: the question, then nothing deleted and no success.
    prompts.expect(kDeleteQuestion, ui::Ok);
    click(list, "BitBtn3");
    EXPECT_EQ(prompts.shown.last().text, kDeleteQuestion);
}

// A Ctrl+click clears the highlight while the keyboard's row stays: no
// operator is chosen then, and "删除" and "修改" do what they do on an
// empty list.
TEST_F(OperatorsTest, CommandsTakeOnlyTheHighlightedOperator)
{
    exec(QStringLiteral("insert into 操作员([操作员],[姓名],[密码],[13]) values ('0002','收银','pw','-1')"));
    Tcaozuorenyuan *list = openList();
    ASSERT_TRUE(list);
    QTableWidget *g = grid(list);
    const auto unhighlightSecond = [&] {
        const QModelIndex second = g->model()->index(1, 0);
        input::click(g, second);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier, g->visualRect(second).center());
        ASSERT_EQ(g->currentRow(), 1);
        ASSERT_TRUE(g->selectionModel()->selectedIndexes().isEmpty());
    };

    // "删除": the question, then nothing deleted and no success.
    unhighlightSecond();
    prompts.expect(kDeleteQuestion, ui::Ok);
    click(list, "BitBtn3");
    EXPECT_EQ(numbers(list), (QStringList{QStringLiteral("0001"), QStringLiteral("0002")}));

    // "修改": the change window holds no operator; saving it writes nothing.
    unhighlightSecond();
    prompts.dialog([&](QDialog *dlg) {
        dlg->show();
        QApplication::setActiveWindow(dlg);
        EXPECT_TRUE(windows::control(dlg, "Edit1")->text().isEmpty());
        EXPECT_TRUE(windows::control(dlg, "Edit2")->text().isEmpty());
        prompts.expect(QStringLiteral("编号不能为空！"));
        click(dlg, "BitBtn1");
        click(dlg, "BitBtn3");
        return dlg->result();
    });
    click(list, "BitBtn2");
    EXPECT_EQ(scalar(QStringLiteral("select 姓名||'/'||密码 from 操作员 where 操作员='0002'")), QStringLiteral("收银/pw"));
    EXPECT_EQ(storedFlags(QStringLiteral("0002")), QList<int>{13});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员")), QStringLiteral("2"));
}

// The change window cannot show a stored hash: a stand-in holds its place,
// and the repeat box must then hold the operator's password itself, which
// stays as it was. A new password typed twice replaces it.
TEST_F(OperatorsTest, ChangeWindowKeepsOrReplacesAHashedPassword)
{
    exec(QStringLiteral("insert into 操作员([操作员],[姓名],[密码],[13]) values ('0002','收银',%1,'-1')")
             .arg(core::q(core::passwords::hash(QStringLiteral("Pw9")))));
    const QString before = storedPassword(QStringLiteral("0002"));
    Tcaozuorenyuan *list = openList();
    ASSERT_TRUE(list);
    const struct {
        const char *what;
        const char *password; // typed into Edit3 first; nullptr leaves the stand-in
        const char *repeat;
        bool saved;
        const char *after; // the password stored then
    } cases[] = {
        {"nothing typed", nullptr, "", false, "Pw9"},
        {"the stand-in itself", nullptr, "********", false, "Pw9"},
        {"in another case", nullptr, "pw9", false, "Pw9"},
        {"the password, flags changed", nullptr, "Pw9", true, "Pw9"},
        {"a new one twice", "New'1", "New'1", true, "New'1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        input::click(grid(list), grid(list)->model()->index(1, 0));
        prompts.dialog([&](QDialog *dlg) {
            dlg->show();
            QApplication::setActiveWindow(dlg);
            const QString shown = windows::control(dlg, "Edit3")->text();
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_FALSE(shown.contains(QStringLiteral("argon")) || shown.contains(QStringLiteral("Pw9")));
            if (c.password)
                windows::typeInto(dlg, "Edit3", QString::fromUtf8(c.password));
            windows::typeInto(dlg, "Edit4", QString::fromUtf8(c.repeat));
            tick(dlg, 14);
            prompts.expect(c.saved ? kChanged : kMismatch);
            click(dlg, "BitBtn1");
            if (dlg->isVisible())
                click(dlg, "BitBtn3");
            return dlg->result();
        });
        click(list, "BitBtn2");
        EXPECT_TRUE(storedAsHashOf(QStringLiteral("0002"), QString::fromUtf8(c.after)));
        if (!c.saved) {
            EXPECT_EQ(storedPassword(QStringLiteral("0002")), before);
        }
        EXPECT_EQ(storedFlags(QStringLiteral("0002")).contains(14), c.saved);
        if (c.saved)
            exec(QStringLiteral("update 操作员 set [14]=0 where 操作员='0002'"));
    }
}

// Where the store shows the hidden commands, their flag boxes show too.
TEST_F(ProgramTest, HiddenFlagBoxesFollowTheStoreSetting)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n显示隐藏功能=%1\r\n").arg(shown ? 1 : 0));
        ASSERT_TRUE(startAndLogIn());
        QWidget *list = windows::open(*mainWindow, "N2");
        ASSERT_TRUE(list);
        for (int flag = 1; flag <= 26; ++flag) {
            const bool hiddenCommand = flag == 7 || flag == 15 || flag == 24 || flag == 25;
            EXPECT_EQ(windows::control<QCheckBox>(list, QStringLiteral("CheckBox%1").arg(flag))->isVisible(),
                      shown || !hiddenCommand)
                << flag;
        }
        mainWindow->quitWithoutQuestion();
        mainWindow.reset();
        dm.reset();
    }
}
