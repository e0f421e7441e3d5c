// The member import window through the main window: a file chosen in the
// scripted file dialog, checked, imported, cancelled, refused.
#include "core/database.h"
#include "import/importread.h"
#include "import/importwindow.h"
#include "shell/operatorsteps.h"
#include "tests/points/counterfixture.h"
#include "tests/support/input.h"
#include "tests/support/windows.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTest>

#include <xlsxwriter.h>

namespace {

// Each case starts with one member on file, OLD1 with 7 points in 会员卡, and the counter ready; the
// helpers open the import window with a file chosen and read back its grids, labels and database
// totals.
class ImportWindowTest : public CounterTest {
protected:
    void SetUp() override
    {
        CounterTest::SetUp();
        // A fatal failure in the base setup leaves no database to insert into, so the rest is
        // skipped.
        if (HasFatalFailure())
            return;
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分],[卡类别]) values ('OLD1','老会员',7,'会员卡')"));
        readyAtTheCounter();
    }
    void TearDown() override
    {
        // The progress observer is static, so it is reset here so that a callback set by one case
        // does not reach the next.
        imp::ImportWindow::setProgressObserver({});
        CounterTest::TearDown();
    }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    static void writeBytes(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // An ASSERT in a void helper returns only from the helper; the caller goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void click(QWidget *w, const char *button)
    {
        auto *b = windows::control<QPushButton>(w, button);
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The window, with `file` chosen in its file dialog.
    QWidget *openWith(const QString &file)
    {
        QWidget *w = windows::open(*mainWindow, "N59");
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        // The file answer is queued before the click, so the dialog BtnChooseFile opens returns
        // it.
        prompts.file(file);
        click(w, "BtnChooseFile");
        return w;
    }
    static QStringList column(QTableWidget *t, int c)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
    static QString counts(QWidget *w) { return windows::control<QLabel>(w, "LabelCounts")->text(); }
    // Everything an import writes, counted.
    QString written()
    {
        // Six table counts joined with '/', compared before and after to show whether an import
        // wrote anywhere.
        return scalar(QStringLiteral("select (select count(*) from 会员卡信息) || '/' || (select count(*) from 流水记录) || '/' || "
                                     "(select count(*) from 储值流水) || '/' || (select count(*) from 储值余额) || '/' || "
                                     "(select count(*) from 导入日志) || '/' || (select count(*) from 卡类别)"));
    }
};

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

} // namespace

// A GBK file with four bad rows: the guesses are shown, the check lists
// exactly those rows, and the import writes the rest with their opening
// points and stored value.
TEST_F(ImportWindowTest, AGbkFileIsCheckedAndItsGoodRowsImported)
{
    const QString file = path("会员.csv");
    writeBytes(file, gbk(QStringLiteral("会员卡号,会员姓名,性别,手机,卡类别,积分,储值余额\r\n"
                                        "M001,张三,男,13800138000,金卡,100,50.5\r\n"
                                        "M002,李四,女,,会员卡,20.5,\r\n"
                                        ",无卡,,,,,\r\n"
                                        "M003,王五,X,,,,\r\n"
                                        "M004,赵六,,,,abc,\r\n"
                                        "M005,孙七,,,,30,-1\r\n"
                                        "M006,周八,,,,,12\r\n")));
    const QString before = written();
    QWidget *w = openWith(file);
    ASSERT_TRUE(w);
    // Drops the file dialog entry so later counts of shown boxes start from empty.
    prompts.clear(); // the file dialog
    EXPECT_EQ(windows::control<QLabel>(w, "LabelKind")->text(), QStringLiteral("文本（csv）"));
    auto *encoding = windows::control<QComboBox>(w, "ComboEncoding");
    // The GBK bytes are detected under the Gb18030 name.
    EXPECT_EQ(encoding->currentText(), imp::encodingName(imp::Encoding::Gb18030));
    EXPECT_EQ(windows::control<QComboBox>(w, "ComboDelimiter")->currentText(), QStringLiteral("逗号"));
    auto *preview = windows::control<QTableWidget>(w, "GridPreview");
    // Seven data rows, with the title line used as the header.
    EXPECT_EQ(preview->rowCount(), 7);
    EXPECT_EQ(column(preview, 1).first(), QStringLiteral("张三"));
    EXPECT_EQ(preview->horizontalHeaderItem(1)->text(), QStringLiteral("会员姓名"));
    QStringList fields;
    for (const char *c : {"ComboField_A", "ComboField_C", "ComboField_G"})
        fields << windows::control<QComboBox>(w, c)->currentText();
    // Columns A, C and G are mapped by their titles.
    EXPECT_EQ(fields, (QStringList{"会员卡号", "性别", "储值余额"}));

    // Read as UTF-8 the file is refused with its reason; back to GBK it reads.
    encoding->setFocus();
    prompts.answer(ui::Ok);
    // Up moves one item up to UTF-8; the file is refused with a box answered Ok, and the preview
    // emptied.
    input::key(Qt::Key_Up);
    ASSERT_EQ(encoding->currentText(), imp::encodingName(imp::Encoding::Utf8));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("UTF-8"))) << prompts.shown[0].text.toStdString();
    EXPECT_EQ(preview->rowCount(), 0);
    input::key(Qt::Key_Down);
    ASSERT_EQ(preview->rowCount(), 7);
    EXPECT_EQ(column(preview, 1).first(), QStringLiteral("张三"));
    prompts.clear();

    auto *import = windows::control<QPushButton>(w, "BtnImport");
    // Import stays disabled until a check has run.
    EXPECT_FALSE(import->isEnabled());
    click(w, "BtnCheck");
    // M001, M002 and M006 are new and the four faulty rows are problems; no card matches OLD1, so
    // none is updated.
    EXPECT_EQ(counts(w), QStringLiteral("将新增 3，将更新 0，跳过 0，有问题 4"));
    auto *problems = windows::control<QTableWidget>(w, "GridProblems");
    // Problems give the file line number and the field at fault.
    EXPECT_EQ(column(problems, 0), (QStringList{"4", "5", "6", "7"}));
    EXPECT_EQ(column(problems, 2), (QStringList{"会员卡号", "性别", "积分", "储值余额"}));
    // A check writes nothing.
    EXPECT_EQ(written(), before);

    // The problems exported as CSV hold the same rows.
    const QString exported = path("问题.csv");
    // The save dialog returns this path with filter 2.
    prompts.save(exported, 2);
    prompts.expect(QStringLiteral("导出成功！"));
    click(w, "BtnExport");
    QFile out(exported);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    for (const char *value : {"abc", "-1", "X"})
        EXPECT_TRUE(bytes.contains(value)) << value;

    ASSERT_TRUE(import->isEnabled());
    prompts.clear();
    // The confirmation states the problem and good row counts; the completion box, shown second,
    // is answered by the default Ok.
    prompts.expect(QStringLiteral("有 4 行有问题，不会导入。确实导入其余的 3 行吗？"), ui::Ok);
    prompts.answer(ui::Ok);
    click(w, "BtnImport");
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].caption, QStringLiteral("导入完成"));
    EXPECT_TRUE(prompts.shown[1].text.contains(QStringLiteral("新增"))) << prompts.shown[1].text.toStdString();
    EXPECT_FALSE(import->isEnabled()); // a second import needs a check of its own

    QStringList members;
    // Only cards M001 to M006 appear in the file; the faulty M003 to M005 must be missing.
    for (const char *card : {"M001", "M002", "M003", "M004", "M005", "M006", "M007"}) {
        const QString m = scalar(QStringLiteral("select 会员卡号 || ':' || 会员姓名 || ':' || 卡类别 from 会员卡信息 "
                                                "where 会员卡号='%1'").arg(QLatin1String(card)));
        if (!m.isEmpty())
            members << m;
    }
    // M006 had no category and gets 积分卡, while 金卡 comes from the file.
    EXPECT_EQ(members.join(u' '), QStringLiteral("M001:张三:金卡 M002:李四:会员卡 M006:周八:积分卡"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 会员卡信息 where 会员卡号 like 'M%'")), QStringLiteral("3"));
    // Opening points 100 + 20.5 = 120.5, times 100 and rounded, give 12050.
    EXPECT_EQ(scalar(QStringLiteral("select round(sum(增减积分)*100) from 流水记录 where 增减原因='期初导入'")),
              QStringLiteral("12050"));
    // Stored value 50.5 + 12 = 62.5 shows as 6250, so 金额 holds hundredths; only M001 and M006 have
    // any, hence 2 rows.
    EXPECT_EQ(scalar(QStringLiteral("select sum(金额) || '/' || count(*) from 储值流水 where 类别='期初导入'")),
              QStringLiteral("6250/2"));
    // The log holds the file name without its folder, its type, 3 added and 4 skipped.
    EXPECT_EQ(scalar(QStringLiteral("select 文件 || '/' || 文件类型 || '/' || 新增 || '/' || 跳过 from 导入日志")),
              QStringLiteral("会员.csv/csv/3/4"));
    // The category the import made is one to choose from now.
    EXPECT_GE(windows::control<QComboBox>(w, "ComboCategory")->findText(QStringLiteral("金卡")), 0);
}

// A mapping changed by hand is what the check uses; saved under a name, it
// maps a file whose columns stand in another order the same way.
TEST_F(ImportWindowTest, AMappingChangedAndSavedIsUsedByTheCheck)
{
    const QString first = path("a.csv");
    // UTF-8 with LF line ends; the titles 卡号 and 姓名 are guessed as card and name.
    writeBytes(first, QStringLiteral("卡号,姓名,性别\nS1,甲,X\nS2,乙,男\n").toUtf8());
    QWidget *w = openWith(first);
    ASSERT_TRUE(w);
    // Split at tabs the file has one column; at commas again, three.
    auto *preview = windows::control<QTableWidget>(w, "GridPreview");
    auto *delimiter = windows::control<QComboBox>(w, "ComboDelimiter");
    delimiter->setFocus();
    // Down picks the tab delimiter, which splits nothing, so the file is one column; Up returns to
    // commas.
    input::key(Qt::Key_Down);
    ASSERT_EQ(delimiter->currentText(), QStringLiteral("制表符"));
    EXPECT_EQ(preview->columnCount(), 1);
    input::key(Qt::Key_Up);
    EXPECT_EQ(preview->columnCount(), 3);
    click(w, "BtnCheck");
    // S1, with sex X, is a problem; S2 is new.
    EXPECT_EQ(counts(w), QStringLiteral("将新增 1，将更新 0，跳过 0，有问题 1"));

    // 性别 is not imported: the check has nothing against S1 now.
    auto *sex = windows::control<QComboBox>(w, "ComboField_C");
    sex->setFocus();
    // Home selects the first item, 不导入.
    input::key(Qt::Key_Home);
    ASSERT_EQ(sex->currentText(), QStringLiteral("不导入"));
    // Changing the mapping voids the earlier check, so import is disabled again.
    EXPECT_FALSE(windows::control<QPushButton>(w, "BtnImport")->isEnabled());
    click(w, "BtnCheck");
    EXPECT_EQ(counts(w), QStringLiteral("将新增 2，将更新 0，跳过 0，有问题 0"));

    windows::typeInto(w, "EditMappingName", QStringLiteral("门店旧表"));
    prompts.expect(QStringLiteral("映射已保存！"));
    click(w, "BtnSaveMapping");

    const QString second = path("b.csv");
    writeBytes(second, QStringLiteral("性别,卡号,姓名\nX,S3,丙\n").toUtf8());
    prompts.file(second);
    // A new file in the same window; its first column, 性别, is guessed by title.
    click(w, "BtnChooseFile");
    EXPECT_EQ(windows::control<QComboBox>(w, "ComboField_A")->currentText(), QStringLiteral("性别"));
    auto *saved = windows::control<QComboBox>(w, "ComboSavedMapping");
    saved->setFocus();
    // The saved mapping goes by title, not position: column A, 性别, is not imported, and B and C
    // become card and name.
    input::key(Qt::Key_Down);
    ASSERT_EQ(saved->currentText(), QStringLiteral("门店旧表"));
    QStringList fields;
    for (const char *c : {"ComboField_A", "ComboField_B", "ComboField_C"})
        fields << windows::control<QComboBox>(w, c)->currentText();
    EXPECT_EQ(fields, (QStringList{"不导入", "会员卡号", "会员姓名"}));
    click(w, "BtnCheck");
    // S3's X is ignored, so it is new with no problem.
    EXPECT_EQ(counts(w), QStringLiteral("将新增 1，将更新 0，跳过 0，有问题 0"));
}

// A workbook: a cancel during the import writes nothing; the same check then
// imports in full, and a member on file is updated when so chosen.
TEST_F(ImportWindowTest, AWorkbookImportCancelledWritesNothing)
{
    const QString file = path("members.xlsx");
    {
        // Written with libxlsxwriter and closed before use: titles and four rows, the last with
        // OLD1's card.
        lxw_workbook *wb = workbook_new(file.toLocal8Bit().constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        const char *titles[] = {"卡号", "姓名", "积分", "余额"};
        for (int c = 0; c < 4; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), titles[c], nullptr);
        const struct { const char *card, *name; double points, money; } rows[] = {
            {"X1", "甲", 10, 1.5}, {"X2", "乙", 20.25, 0}, {"X3", "丙", 0, 30}, {"OLD1", "老会员改", 99, 99}};
        lxw_row_t r = 1;
        for (const auto &row : rows) {
            worksheet_write_string(ws, r, 0, row.card, nullptr);
            worksheet_write_string(ws, r, 1, row.name, nullptr);
            worksheet_write_number(ws, r, 2, row.points, nullptr);
            worksheet_write_number(ws, r, 3, row.money, nullptr);
            ++r;
        }
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    const QString before = written();
    QWidget *w = openWith(file);
    ASSERT_TRUE(w);
    EXPECT_EQ(windows::control<QLabel>(w, "LabelKind")->text(), QStringLiteral("xlsx"));
    EXPECT_FALSE(windows::control<QComboBox>(w, "ComboEncoding")->isEnabled());
    // With update chosen, OLD1 counts as an update.
    QTest::mouseClick(windows::control<QWidget>(w, "RadioUpdate"), Qt::LeftButton, {}, QPoint(5, 5));
    click(w, "BtnCheck");
    EXPECT_EQ(counts(w), QStringLiteral("将新增 3，将更新 1，跳过 0，有问题 0"));

    int steps = 0;
    imp::ImportWindow::setProgressObserver([&](QProgressDialog *d) {
        // The callback runs at each progress step; on the first it clicks the dialog's button to
        // cancel.
        if (++steps == 1) // after the first member is written
            QTest::mouseClick(d->findChild<QPushButton *>(), Qt::LeftButton);
    });
    prompts.expect(QStringLiteral("确实导入 4 行会员资料吗？"), ui::Ok);
    // After the cancel nothing is written, not even the first member.
    prompts.expect(QStringLiteral("导入已取消，没有写入任何数据。"));
    click(w, "BtnImport");
    EXPECT_GE(steps, 1);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(scalar(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号='OLD1'")), QStringLiteral("老会员"));

    // With no observer the same check imports in full; the completion box is answered by the
    // default.
    imp::ImportWindow::setProgressObserver({});
    prompts.expect(QStringLiteral("确实导入 4 行会员资料吗？"), ui::Ok);
    prompts.answer(ui::Ok);
    click(w, "BtnImport");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 会员卡信息 where 会员卡号 like 'X%'")), QStringLiteral("3"));
    // New members' points only: 10 + 20.25 + 0 = 30.25 gives 3025; OLD1's 99 adds nothing.
    EXPECT_EQ(scalar(QStringLiteral("select round(sum(增减积分)*100) from 流水记录 where 增减原因='期初导入'")),
              QStringLiteral("3025"));
    // 1.5 + 30 = 31.5 shows as 3150; OLD1's 99 is not among the opening amounts.
    EXPECT_EQ(scalar(QStringLiteral("select sum(金额) from 储值流水 where 类别='期初导入'")), QStringLiteral("3150"));
    // Updated: the particulars, not the points.
    EXPECT_EQ(scalar(QStringLiteral("select 会员姓名 || '/' || cast(积分 as integer) from 会员卡信息 where 会员卡号='OLD1'")),
              QStringLiteral("老会员改/7"));
    EXPECT_EQ(scalar(QStringLiteral("select 文件类型 || '/' || 新增 || '/' || 更新 from 导入日志")), QStringLiteral("xlsx/3/1"));
}

// A file that is no spreadsheet: its reason in an error box, no file taken,
// nothing to check, nothing written.
TEST_F(ImportWindowTest, AFileThatIsNoSpreadsheetIsRefused)
{
    const QString file = path("picture.xlsx");
    // The bytes begin like a PNG image though the name ends in .xlsx.
    writeBytes(file, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29));
    QString reason;
    // The reason comes from imp::detect itself, so the window's box is compared with the reader's
    // own text.
    try {
        imp::detect(file);
    } catch (const imp::ReadError &e) {
        reason = e.text();
    }
    ASSERT_FALSE(reason.isEmpty());
    const QString before = written();
    prompts.expect(reason);
    QWidget *w = openWith(file);
    ASSERT_TRUE(w);
    ASSERT_EQ(prompts.shown.size(), 2); // the file dialog, the box
    EXPECT_EQ(prompts.shown[1].icon, ui::Icon::Error);
    // A refused file is not taken into the file field, so Check asks for a file first.
    EXPECT_TRUE(windows::control<QLineEdit>(w, "EditFile")->text().isEmpty());
    prompts.expect(QStringLiteral("请先选择要导入的文件！"));
    click(w, "BtnCheck");
    EXPECT_FALSE(windows::control<QPushButton>(w, "BtnImport")->isEnabled());
    EXPECT_EQ(written(), before);
}

// The entry follows flag 36 like the others.
TEST_F(ImportWindowTest, TheEntryFollowsItsFlag)
{
    // Operator 0002 lacks flag 36 and 0003 has it; both get flag 9, so only flag 36 differs.
    for (const bool allowed : {false, true}) {
        const QString number = allowed ? QStringLiteral("0003") : QStringLiteral("0002");
        operators::Operator op{number, QStringLiteral("前台"), QString(), {}};
        op.flags[9 - 1] = true; // 会员查询
        op.flags[36 - 1] = allowed;
        {
            // The operator and its steps are added in one transaction, committed before the
            // restart.
            core::Transaction tx(dm->ADOConnection1);
            operators::addSteps(*dm, op);
            tx.commit();
        }
        // After restarting as that operator, N59 must be enabled exactly when flag 36 is set.
        ASSERT_TRUE(restartAs(number));
        EXPECT_EQ(mainWindow->entry(QStringLiteral("N59"))->isEnabled(), allowed) << allowed;
    }
}
